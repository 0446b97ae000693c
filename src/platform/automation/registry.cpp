/*
 * Keeps a registry of keys and named string values in memory, stores it as a text file, and
 * applies registration scripts to it. A script runs as a change function inside Update, which
 * loads the tree, lets the function edit it and saves it only if both steps succeeded; the file
 * store holds a directory lock around all three. Lookups use case-folded names while the stored
 * spelling is kept for output. Bad paths and bad script variables raise std::invalid_argument,
 * which parsing and script runs turn into a failure result.
 */
#include "platform/automation/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/replacing_file.h"

namespace automation {

namespace {

// Serialize writes this root and Parse demands it, but the paths held in the tree do not include
// it.
constexpr const char* kRoot = "HKEY_CLASSES_ROOT";

// Folds ASCII letters only, so the bytes of a UTF-8 character stay intact and names differing in
// the case of an accented letter are different keys.
std::string Fold(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The registry's own limits on a key path; they also bound the work of reading a damaged file.
constexpr size_t kMaxKeyNameLength = 255;
// CreateKey recurses once per level, after CheckPath, so this also limits its stack use.
constexpr size_t kMaxKeyDepth = 512;

// Guarantees that no component is empty, which Parent and the recursion in CreateKey rely on.
// Lengths are counted in bytes.
void CheckPath(const std::string& path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string::npos) {
        throw std::invalid_argument("bad registry key path: " + path);
    }
    size_t depth = 1;
    size_t componentLength = 0;
    for (char c : path) {
        // Serialize writes paths unescaped between brackets on one line, so a line break or
        // bracket in a path would corrupt the file.
        if (static_cast<unsigned char>(c) < 0x20 || c == '[' || c == ']') {
            throw std::invalid_argument("bad character in registry key path");
        }
        if (c == '\\') {
            ++depth;
            componentLength = 0;
        } else {
            ++componentLength;
        }
        if (depth > kMaxKeyDepth || componentLength > kMaxKeyNameLength) {
            throw std::invalid_argument("registry key path beyond the registry's limits");
        }
    }
}

// Line breaks are escaped because Parse splits the file at each newline before it looks at quotes,
// and strips a carriage return at a line's end.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted text starting at pos (which holds the opening quote); pos ends after the closing one.
bool Unquote(const std::string& line, size_t& pos, std::string& out) {
    // On failure pos and out may already have changed, so callers must drop both.
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') { out += c; continue; }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            // An unknown escape fails the text instead of being kept literally.
            default: return false;
        }
    }
    return false;
}

// "A\B\C" gives "A\B"; a top-level name gives "", which ends the recursion in CreateKey.
std::string Parent(const std::string& path) {
    size_t cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

void RegistryTree::CreateKey(const std::string& path) {
    CheckPath(path);
    std::string parent = Parent(path);
    // Ancestors are created first, so a key never stands in the tree without its parents. An
    // existing key keeps its values and its first spelling.
    if (!parent.empty()) CreateKey(parent);
    std::string folded = Fold(path);
    if (keys_.find(folded) == keys_.end()) keys_[folded].path = path;
}

bool RegistryTree::KeyExists(const std::string& path) const { return keys_.count(Fold(path)) != 0; }

void RegistryTree::DeleteTree(const std::string& path) {
    std::string folded = Fold(path);
    // The added backslash confines the match to real descendants: deleting "abc" removes "abc\x"
    // but leaves "abcd". A path that does not exist changes nothing.
    std::string below = folded + "\\";
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (it->first == folded || it->first.compare(0, below.size(), below) == 0) {
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
}

void RegistryTree::SetValue(const std::string& path, const std::string& name, const std::string& data) {
    CreateKey(path);
    // Replaces a value whose name differs only in case, and the new spelling wins. The empty name
    // is the key's default value, written as "@".
    keys_[Fold(path)].values[Fold(name)] = {name, data};
}

// A missing key and a missing value both give nullopt; a value holding empty text gives "".
std::optional<std::string> RegistryTree::GetValue(const std::string& path, const std::string& name) const {
    auto key = keys_.find(Fold(path));
    if (key == keys_.end()) return std::nullopt;
    auto value = key->second.values.find(Fold(name));
    if (value == key->second.values.end()) return std::nullopt;
    return value->second.second;
}

std::vector<std::string> RegistryTree::Keys() const {
    std::vector<std::string> out;
    for (const auto& k : keys_) out.push_back(k.second.path);
    return out;
}

std::string RegistryTree::Serialize() const {
    std::string out = "; korvutrace registry: keys under HKEY_CLASSES_ROOT\n";
    // A key without values still gets its heading line, so it survives being saved and loaded.
    for (const auto& k : keys_) {
        out += "[";
        out += kRoot;
        out += "\\" + k.second.path + "]\n";
        for (const auto& v : k.second.values) {
            const std::string& name = v.second.first;
            out += name.empty() ? std::string("@") : Quote(name);
            out += "=" + Quote(v.second.second) + "\n";
        }
    }
    return out;
}

// One malformed line rejects the whole text, so a damaged file is never half loaded and then saved
// back with entries lost.
std::optional<RegistryTree> RegistryTree::Parse(const std::string& text) {
    RegistryTree tree;
    std::string current;
    const std::string prefix = std::string("[") + kRoot + "\\";
    size_t start = 0;
    try {
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                if (line.size() <= prefix.size() || line.compare(0, prefix.size(), prefix) != 0 ||
                    line.back() != ']') {
                    return std::nullopt;
                }
                // A heading with nothing after the root's backslash leaves an empty path here;
                // CreateKey throws on it, and the handler below returns nullopt.
                current = line.substr(prefix.size(), line.size() - prefix.size() - 1);
                tree.CreateKey(current);
                continue;
            }
            // Only true before the first heading, as CreateKey has refused empty paths: a value
            // needs a key to belong to.
            if (current.empty()) return std::nullopt;
            std::string name;
            size_t pos = 0;
            if (line[0] == '@') {
                pos = 1;
            } else if (!Unquote(line, pos, name)) {
                return std::nullopt;
            }
            std::string data;
            if (pos >= line.size() || line[pos] != '=') return std::nullopt;
            ++pos;
            // Text after the closing quote is an error too, even a space.
            if (!Unquote(line, pos, data) || pos != line.size()) return std::nullopt;
            tree.SetValue(current, name, data);
        }
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return tree;
}

// A variable set to empty text counts as unset. KORVU_REGISTRY names the file itself, the other
// two a base directory.
std::string RegistryFile::DefaultPath() {
    const char* explicitPath = std::getenv("KORVU_REGISTRY");
    if (explicitPath && *explicitPath) return explicitPath;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/korvutrace/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/korvutrace/registry";
}

namespace {

// One owner of a POSIX file descriptor.
class Fd {
public:
    // Takes a negative descriptor as well, so the result of open can be wrapped before it is
    // checked.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool MakeDirectories(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.rfind('/');
    // Creates parents first: for "/a/b", "/a" is made and then "/a/b". The test slash > 0 stops at
    // the root.
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) return false;
    // EEXIST counts as success because another process may create the directory between stat and
    // mkdir.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

HRESULT RegistryFile::Load(RegistryTree& tree) {
    // Without waiting, and only a regular file: a FIFO under the name would block for ever.
    Fd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            // A missing file is an empty registry, so a first registration needs no preparation.
            // On failure the caller's tree is left as it was.
            tree = RegistryTree();
            return S_OK;
        }
        return REGDB_E_READREGDB;
    }
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the file tested is the file read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return REGDB_E_READREGDB;
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return REGDB_E_READREGDB;
        }
        if (n == 0) break;
        if (text.size() + static_cast<size_t>(n) > kMaxFileSize) return REGDB_E_READREGDB;
        text.append(buffer, static_cast<size_t>(n));
    }
    std::optional<RegistryTree> parsed = RegistryTree::Parse(text);
    if (!parsed) return REGDB_E_READREGDB;
    tree = std::move(*parsed);
    return S_OK;
}

HRESULT RegistryFile::Save(const RegistryTree& tree) {
    size_t slash = path_.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash);
    if (!MakeDirectories(dir)) return REGDB_E_WRITEREGDB;
    // An existing file keeps its mode (a user may have opened it to a group); a new one is private.
    const std::string bytes = tree.Serialize();
    platform::ReplacingFile file;
    if (!file.Open(path_, platform::ReplacingFile::Mode::KeepExisting) || !file.Write(bytes.data(), bytes.size()) ||
        !file.Commit()) {
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

// Replaces %NAME% with the variable's value and %% with one percent sign. With NAME set to x,
// "a%NAME%b%%" gives "axb%". Names are case-sensitive, the first match wins, and percent signs
// inside a value are not expanded again.
std::string RegistryScript::Expand(const char* text) const {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') { out += *p; continue; }
        const char* close = p + 1;
        while (*close && *close != '%') ++close;
        if (!*close) throw std::invalid_argument("unterminated variable in registration script");
        std::string name(p + 1, close);
        if (name.empty()) {
            out += '%';
        } else {
            bool found = false;
            for (const auto& v : variables_) {
                if (v.name == name) { out += v.value; found = true; break; }
            }
            if (!found) throw std::invalid_argument("unknown variable in registration script: " + name);
        }
        p = close;
    }
    return out;
}

HRESULT RegistryStore::Update(const std::function<HRESULT(RegistryTree&)>& change) {
    RegistryTree tree;
    HRESULT hr = Load(tree);
    // A failed change skips Save, so edits made before the failure do not reach the file.
    if (SUCCEEDED(hr)) hr = change(tree);
    if (SUCCEEDED(hr)) hr = Save(tree);
    return hr;
}

HRESULT RegistryFile::Update(const std::function<HRESULT(RegistryTree&)>& change) {
    size_t slash = path_.rfind('/');
    std::string dir = ".";
    if (slash != std::string::npos) dir = slash == 0 ? std::string("/") : path_.substr(0, slash);
    if (!MakeDirectories(dir)) return REGDB_E_WRITEREGDB;
    // The directory is locked because it exists even before the first save, when there is no
    // registry file yet. The lock is advisory and spans load, change and save, so two processes
    // updating at once cannot lose each other's entries; calling Load or Save directly takes no
    // lock.
    Fd lock(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.get() < 0) return REGDB_E_WRITEREGDB;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return REGDB_E_WRITEREGDB;
    }
    return RegistryStore::Update(change);  // the lock ends when the descriptor closes
}

HRESULT RegistryScript::Register(RegistryStore& store) const {
    return store.Update([this](RegistryTree& tree) {
        try {
            for (size_t i = 0; i < count_; ++i) {
                const ScriptEntry& e = entries_[i];
                std::string key = Expand(e.key);
                // Wipes what earlier entries put under this key, so a ForceRemove entry must
                // precede the entries for its subkeys and values.
                if (e.flag == KeyFlag::ForceRemove) tree.DeleteTree(key);
                tree.CreateKey(key);
                // A null valueName means the entry only creates the key; otherwise value must not
                // be null, since Expand reads it at once.
                if (e.valueName) tree.SetValue(key, Expand(e.valueName), Expand(e.value));
            }
        } catch (const std::invalid_argument&) {
            return E_INVALIDARG;
        }
        return S_OK;
    });
}

HRESULT RegistryScript::Unregister(RegistryStore& store) const {
    return store.Update([this](RegistryTree& tree) {
        try {
            std::vector<std::string> kept;
            for (size_t i = 0; i < count_; ++i) {
                // Collected before any deletion because several entries may name the same key, and
                // one NoRemove among them is enough to keep it.
                if (entries_[i].flag == KeyFlag::NoRemove) kept.push_back(Fold(Expand(entries_[i].key)));
            }
            // Runs backwards, so keys listed after their parents go first. Deleting a key takes
            // its whole subtree, even a NoRemove key below it, so the ancestors of a kept key need
            // that flag too.
            for (size_t i = count_; i-- > 0;) {
                std::string key = Expand(entries_[i].key);
                bool keep = false;
                for (const auto& k : kept) keep = keep || k == Fold(key);
                if (!keep) tree.DeleteTree(key);
            }
        } catch (const std::invalid_argument&) {
            return E_INVALIDARG;
        }
        return S_OK;
    });
}

}  // namespace automation
