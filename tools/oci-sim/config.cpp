/*
 * Turns the text of a server configuration file into a ServerConfig and answers lookups on it.
 * LoadServerConfig finds the file through an environment variable and hands its content to
 * ParseServerConfig, which cuts each line into words and passes them to one Parser. The parser is
 * stateful: a table, view, synonym or query line opens a result set that the column and row lines
 * after it fill, columns first. Users are gathered separately under a normalized key and reach the
 * config in Finish, which therefore has to run after the last line. The first bad line ends
 * parsing with a message and no config; the Find and Fault lookups normalize names as the parser
 * did when it stored them.
 */
#include "config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ocisim {

std::string Upper(std::string text) {
    // The cast to unsigned char comes first because std::toupper is undefined for negative values,
    // which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// Builds a column whose size fits its type: the types with a case of their own get a fixed size
// and the size argument is ignored for them. For example, kNumber with size 5 still gets 22, while
// a type handled by the default branch keeps the 5.
Column MakeColumn(const std::string& name, std::uint16_t type, std::uint16_t size) {
    Column c;
    c.name = name;
    c.type = type;
    switch (type) {
        case kNumber: c.size = 22; break;
        case kDate: c.size = 7; break;
        case kLong:
        case kLongRaw: c.size = 0; break;
        case kRowid: c.size = 10; break;
        default: c.size = size; break;
    }
    return c;
}

namespace {

// User names are compared as Oracle compares an identifier given with or without double quotes.
std::string UserKey(const std::string& name) {
    // The outer quotes are dropped and both forms are upper-cased, so scott, SCOTT and "scott"
    // share the key SCOTT. The length test keeps a lone quote character from counting as both the
    // opening and the closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return Upper(name.substr(1, name.size() - 2));
    return Upper(name);
}

constexpr std::size_t kMaxWordBytes = 64u << 20;  // a repeated value stays below 64 MiB

// One word of a line with its quotes already removed. The quoted flag survives because an unquoted
// NULL means no value where the quoted text "NULL" is ordinary text.
struct Word {
    std::string text;
    bool quoted = false;
};

// Splits a line into words: blanks separate, "..." quotes (a doubled quote inside stands for one), and a
// quoted word directly followed by *N is repeated N times.
bool SplitLine(const std::string& line, std::vector<Word>* words, std::string* problem) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // Reaching the end here is the normal way out; a line of blanks alone succeeds without
        // adding a word.
        if (i >= n) return true;
        Word w;
        if (line[i] == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '"') {
                    // A doubled quote has to be tested before the closing one, or "a""b" would end
                    // after the a instead of giving a"b.
                    if (i + 1 < n && line[i + 1] == '"') {
                        w.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                w.text += line[i++];
            }
            if (!closed) {
                *problem = "unterminated quoted text";
                return false;
            }
            if (i < n && line[i] == '*') {
                char* end = nullptr;
                long count = std::strtol(line.c_str() + i + 1, &end, 10);
                // An unmoved end pointer means that nothing numeric followed the star. The upper
                // bound limits the loop below even for an empty piece, which the size check skips.
                if (end == line.c_str() + i + 1 || count < 0 || count > 10000000) {
                    *problem = "bad repetition count";
                    return false;
                }
                // Scanning resumes right behind the count, so "ab"*3 becomes ababab and whatever
                // follows the digits starts a new word. A count of 0 gives an empty word that
                // still counts as a value.
                i = static_cast<std::size_t>(end - line.c_str());
                std::string piece = w.text;
                // Dividing the limit instead of multiplying count by length avoids overflow, and
                // the test on empty avoids division by zero. A piece of 10 bytes may be repeated
                // at most 6710886 times (67108864 / 10).
                if (!piece.empty() && static_cast<std::size_t>(count) > kMaxWordBytes / piece.size()) {
                    *problem = "repeated text too long";
                    return false;
                }
                w.text.clear();
                for (long k = 0; k < count; ++k) w.text += piece;
            }
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.text += line[i++];
        }
        words->push_back(w);
    }
}

// Maps a type word of a column line to its type code; sized tells whether the line must also give
// a size.
struct TypeName {
    const char* name;
    std::uint16_t type;
    bool sized;
};

const TypeName kTypeNames[] = {
    {"VARCHAR2", kVarchar2, true}, {"VARCHAR", kVarchar2, true}, {"CHAR", kChar, true},
    {"NUMBER", kNumber, false},    {"DATE", kDate, false},       {"LONG", kLong, false},
    {"RAW", kRaw, true},           {"LONGRAW", kLongRaw, false}, {"ROWID", kRowid, false},
    {"UROWID", kUrowid, true},
};

// Accepts text only when the whole of it is a decimal number: 12 passes, 12x and the empty text do
// not. On failure *out is left as it was, so callers keep their defaults.
bool ParseLong(const std::string& text, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end) return false;
    *out = v;
    return true;
}

// Takes a code with or without its prefix, in either case: ORA-01017 and 1017 both give 1017, as
// the base is fixed at 10 and a leading zero does not mean octal. Results lie in 1 to 99999, which
// leaves 0 free to mean no fault in the lookups.
bool ParseOraCode(std::string text, int* out) {
    if (text.size() > 4 && Upper(text.substr(0, 4)) == "ORA-") text = text.substr(4);
    long v = 0;
    if (!ParseLong(text, &v) || v <= 0 || v > 99999) return false;
    *out = static_cast<int>(v);
    return true;
}

// Reads two hex digits per byte, so 0A1F gives the two bytes 0x0A and 0x1F. An odd length is
// refused and an empty text gives an empty value.
bool ParseHex(const std::string& text, std::string* out) {
    if (text.size() % 2 != 0) return false;
    out->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        if (*end) return false;
        *out += static_cast<char>(v);
    }
    return true;
}

// Converts one word of a row line according to the type of its column. Returns false when the text
// does not parse as that type; RowLine then reports the word and the column.
bool ParseCell(const Word& word, const Column& column, Value* out) {
    if (!word.quoted && word.text == "NULL") {
        *out = Value();
        return true;
    }
    switch (column.type) {
        case kNumber: {
            Decimal d;
            if (!ParseDecimal(word.text, &d)) return false;
            *out = Value::Number(d);
            return true;
        }
        case kDate: {
            DateParts d;
            if (!ParseDate(word.text, &d)) return false;
            *out = Value::Date(d);
            return true;
        }
        case kRaw:
        case kLongRaw: {
            std::string bytes;
            if (!ParseHex(word.text, &bytes)) return false;
            *out = Value::Raw(bytes);
            return true;
        }
        // Types without a case above take the word as text unchanged, and this branch cannot fail.
        default: *out = Value::Text(word.text); return true;
    }
}

// Holds the state that spans lines: the result set being filled and the users collected so far. It
// writes into a config it does not own, which must outlive it.
class Parser {
public:
    Parser(ServerConfig* config, std::string baseDir) : config_(config), baseDir_(std::move(baseDir)) {}

    // Handles one line, whose word list must not be empty because w[0] is read at once. Keywords
    // match in either case. On false, problem holds the reason and the config may already contain
    // entries from earlier lines.
    bool Line(const std::vector<Word>& w, std::string* problem) {
        const std::string key = Lower(w[0].text);
        const std::size_t n = w.size();
        // The bounds count the values after the keyword, hence n - 1: need(2, 3) accepts lines of
        // three or four words.
        auto need = [&](std::size_t least, std::size_t most) {
            if (n - 1 < least || n - 1 > most) {
                *problem = "wrong number of values for '" + key + "'";
                return false;
            }
            return true;
        };
        if (key == "user") {
            if (!need(2, 3)) return false;
            UserEntry u;
            u.name = w[1].text;
            u.password = w[2].text;
            // Without a third value the user gets "*", which KnowsConnectString treats as matching
            // every connect string.
            u.connect = n > 3 ? w[3].text : "*";
            // The slot may already exist from an earlier role or privilege line, so the fields are
            // set one by one and the collected grants stay. A second line for the same user
            // replaces name, password and connect string in the same way.
            UserEntry& slot = Grants(u.name);
            slot.name = u.name;
            slot.password = u.password;
            slot.connect = u.connect;
            declared_[UserKey(u.name)] = true;
            return true;
        }
        if (key == "role" || key == "privilege") {
            if (!need(2, 2)) return false;
            // The user need not be declared yet; Finish checks that a user line turned up
            // somewhere in the file.
            UserEntry& u = Grants(w[1].text);
            (key == "role" ? u.roles : u.privileges).push_back(w[2].text);
            return true;
        }
        if (key == "component") {
            if (!need(3, 3)) return false;
            config_->components.push_back({w[1].text, w[2].text, w[3].text});
            return true;
        }
        if (key == "banner") {
            if (!need(1, 1)) return false;
            config_->banners.push_back(w[1].text);
            return true;
        }
        if (key == "parameter") {
            if (!need(1, 2)) return false;
            Parameter p;
            p.name = w[1].text;
            // With no second value, or with an unquoted NULL, the parameter keeps its default
            // value; a quoted "NULL" is stored as text.
            if (n > 2 && !(w[2].text == "NULL" && !w[2].quoted)) p.value = Value::Text(w[2].text);
            config_->parameters.push_back(p);
            return true;
        }
        if (key == "database" || key == "host") {
            if (!need(1, 1)) return false;
            (key == "database" ? config_->databaseName : config_->hostName) = Value::Text(w[1].text);
            return true;
        }
        if (key == "session") {
            if (!need(3, 3)) return false;
            SessionRow s;
            if (!ParseLong(w[1].text, &s.sid) || !ParseLong(w[2].text, &s.serial)) {
                *problem = "SID and SERIAL# must be numbers";
                return false;
            }
            s.spid = w[3].text;
            config_->sessions.push_back(s);
            return true;
        }
        if (key == "directory") {
            if (!need(2, 2)) return false;
            std::string local = w[2].text;
            // A relative path is taken from the directory of the configuration file: data with
            // base /etc/sim becomes /etc/sim/data. Paths starting with a slash stay as given.
            if (!local.empty() && local[0] != '/' && !baseDir_.empty()) local = baseDir_ + "/" + local;
            config_->directories.push_back({w[1].text, local});
            return true;
        }
        if (key == "filenames") {
            if (!need(1, 1)) return false;
            std::string v = Lower(w[1].text);
            if (v != "nocase" && v != "exact") {
                *problem = "filenames is 'nocase' or 'exact'";
                return false;
            }
            config_->fileNamesIgnoreCase = v == "nocase";
            return true;
        }
        if (key == "package") {
            if (!need(1, 1)) return false;
            std::string v = Lower(w[1].text);
            if (v != "present" && v != "absent") {
                *problem = "package is 'present' or 'absent'";
                return false;
            }
            config_->packagePresent = v == "present";
            return true;
        }
        if (key == "table" || key == "view" || key == "synonym") {
            if (!need(1, 2)) return false;
            ObjectDef o;
            o.name = w[1].text;
            o.schema = n > 2 ? w[2].text : "";
            o.ptype = key == "table" ? 1 : key == "view" ? 2 : 7;
            config_->objects.push_back(o);
            // This points into the vector's storage and stays valid while later objects are
            // appended only because ParseServerConfig reserved enough room beforehand.
            current_ = &config_->objects.back().data;
            currentStatement_ = nullptr;
            return true;
        }
        if (key == "query" || key == "statement") {
            if (!need(2, 2)) return false;
            StatementDef s;
            s.name = Lower(w[1].text);
            s.text = w[2].text;
            s.query = key == "query";
            config_->statements.push_back(s);
            currentStatement_ = &config_->statements.back();
            // A plain statement has no result set; the null pointer makes column and row lines
            // after it fail instead of landing in the previous block.
            current_ = s.query ? &currentStatement_->data : nullptr;
            return true;
        }
        if (key == "column") return ColumnLine(w, problem);
        if (key == "row") return RowLine(w, problem);
        if (key == "fault") return FaultLine(w, problem);
        *problem = "unknown keyword '" + w[0].text + "'";
        return false;
    }

    // Moves the collected users into the config once the whole file has been read, which is what
    // lets role lines come before their user line. The users end up in the order of their keys,
    // not of the file.
    bool Finish(std::string* problem) {
        for (auto& entry : grants_) {
            if (!declared_[entry.first]) {
                *problem = "role or privilege for undeclared user '" + entry.second.name + "'";
                return false;
            }
            config_->users.push_back(entry.second);
        }
        return true;
    }

private:
    // Returns the entry for a user, creating it on first mention, so that different spellings of
    // one name share an entry. The reference stays valid as more users are added, since map
    // elements do not move.
    UserEntry& Grants(const std::string& name) {
        auto it = grants_.find(UserKey(name));
        if (it == grants_.end()) {
            it = grants_.emplace(UserKey(name), UserEntry()).first;
            it->second.name = name;
        }
        return it->second;
    }

    bool ColumnLine(const std::vector<Word>& w, std::string* problem) {
        if (!current_) {
            *problem = "'column' outside a table, view or query";
            return false;
        }
        // Rows are checked against the columns known when they are read, so a column added later
        // would leave earlier rows one value short.
        if (!current_->rows.empty()) {
            *problem = "'column' after the first 'row'";
            return false;
        }
        if (w.size() < 3 || w.size() > 4) {
            *problem = "column NAME TYPE [SIZE]";
            return false;
        }
        std::uint16_t type = 0;
        bool sized = true;
        for (const TypeName& t : kTypeNames) {
            if (Upper(w[2].text) == t.name) {
                type = t.type;
                sized = t.sized;
            }
        }
        long number = 0;
        // No type name matched, so the word is read as a numeric type code. Here sized is still
        // true, which means that a column typed by number always needs a size.
        if (type == 0) {
            if (!ParseLong(w[2].text, &number) || number <= 0 || number > 65535) {
                *problem = "unknown column type '" + w[2].text + "'";
                return false;
            }
            type = static_cast<std::uint16_t>(number);
        }
        long size = 0;
        if (w.size() == 4 && (!ParseLong(w[3].text, &size) || size < 0 || size > 65535)) {
            *problem = "bad column size";
            return false;
        }
        if (sized && w.size() != 4) {
            *problem = "column type '" + w[2].text + "' needs a size";
            return false;
        }
        current_->columns.push_back(MakeColumn(w[1].text, type, static_cast<std::uint16_t>(size)));
        return true;
    }

    bool RowLine(const std::vector<Word>& w, std::string* problem) {
        if (!current_ || current_->columns.empty()) {
            *problem = "'row' without columns before it";
            return false;
        }
        // Together with the ban on columns after the first row, this keeps every row as long as
        // the column list, so value i always belongs to column i.
        if (w.size() - 1 != current_->columns.size()) {
            *problem = "'row' needs one value per column";
            return false;
        }
        std::vector<Value> row;
        for (std::size_t i = 1; i < w.size(); ++i) {
            Value v;
            if (!ParseCell(w[i], current_->columns[i - 1], &v)) {
                *problem = "value '" + w[i].text + "' does not suit column " + current_->columns[i - 1].name;
                return false;
            }
            row.push_back(v);
        }
        current_->rows.push_back(row);
        return true;
    }

    // Records an error that the simulated server is to raise at logon, for a named statement or
    // while reading lines. A known kind with the wrong number of words falls through to the usage
    // message at the end.
    bool FaultLine(const std::vector<Word>& w, std::string* problem) {
        const std::string kind = w.size() > 1 ? Lower(w[1].text) : "";
        int code = 0;
        if (kind == "logon" && (w.size() == 3 || w.size() == 4)) {
            // Used when the line names no code: ORA-01017, the error for a wrong user name or
            // password.
            code = 1017;
            if (w.size() == 4 && !ParseOraCode(w[3].text, &code)) {
                *problem = "bad ORA code";
                return false;
            }
            // A star stands for every user without an entry of their own. Other names are stored
            // under the same key that LogonFault looks up, and a later line for the same user
            // replaces the earlier code.
            config_->logonFaults[w[2].text == "*" ? "*" : UserKey(w[2].text)] = code;
            return true;
        }
        if (kind == "statement" && w.size() == 4) {
            if (!ParseOraCode(w[3].text, &code)) {
                *problem = "bad ORA code";
                return false;
            }
            config_->statementFaults[Lower(w[2].text)] = code;
            return true;
        }
        if (kind == "read_line" && (w.size() == 4 || w.size() == 5)) {
            ReadLineFault& f = config_->readLineFault;
            if (!ParseLong(w[2].text, &f.afterLines) || f.afterLines < 0) {
                *problem = "bad line count";
                return false;
            }
            if (w.size() == 5) {
                // The five-word form gives a result value in place of an ORA code, as in fault
                // read_line 3 result -1. The word result is required, and 0 is refused.
                if (Lower(w[3].text) != "result" || !ParseLong(w[4].text, &f.result) || f.result == 0) {
                    *problem = "fault read_line N result R (R not 0)";
                    return false;
                }
            } else if (!ParseOraCode(w[3].text, &f.oraCode)) {
                *problem = "bad ORA code";
                return false;
            }
            // Set last, after the line has passed its checks.
            f.active = true;
            return true;
        }
        *problem = "fault logon USER [CODE] | fault statement NAME CODE | fault read_line N CODE|result R";
        return false;
    }

    ServerConfig* config_;
    // The result set that column and row lines add to; null before the first block and after a
    // plain statement.
    ResultSet* current_ = nullptr;
    StatementDef* currentStatement_ = nullptr;
    // Users by UserKey, including those so far known from role or privilege lines alone; declared_
    // marks the keys that had a user line.
    std::map<std::string, UserEntry> grants_;
    std::map<std::string, bool> declared_;
    std::string baseDir_;
};

}  // namespace

const UserEntry* ServerConfig::FindUser(const std::string& name) const {
    const std::string key = UserKey(name);
    for (const UserEntry& u : users)
        if (UserKey(u.name) == key) return &u;
    return nullptr;
}

// True when at least one user accepts the connect string, whichever user that is; with no users it
// is false.
bool ServerConfig::KnowsConnectString(const std::string& connect) const {
    for (const UserEntry& u : users)
        if (u.connect == "*" || EqualNoCase(u.connect, connect)) return true;
    return false;
}

// Returns the first match in file order. An empty schema matches objects of any schema, so of two
// tables T in A and B the one listed first is found; a given schema must match as well.
const ObjectDef* ServerConfig::FindObject(const std::string& schema, const std::string& name) const {
    for (const ObjectDef& o : objects) {
        if (!EqualNoCase(o.name, name)) continue;
        if (!schema.empty() && !EqualNoCase(o.schema, schema)) continue;
        return &o;
    }
    return nullptr;
}

// An entry for the user wins over the star entry, and 0 means that no fault applies.
int ServerConfig::LogonFault(const std::string& user) const {
    auto it = logonFaults.find(UserKey(user));
    if (it == logonFaults.end()) it = logonFaults.find("*");
    return it == logonFaults.end() ? 0 : it->second;
}

// Names are lower-cased here as they were when the fault was stored; 0 means no fault, which no
// stored code can be.
int ServerConfig::StatementFault(const std::string& name) const {
    auto it = statementFaults.find(Lower(name));
    return it == statementFaults.end() ? 0 : it->second;
}

std::shared_ptr<const ServerConfig> ParseServerConfig(const std::string& content, const std::string& baseDir,
                                                      std::string* problem) {
    auto config = std::make_shared<ServerConfig>();
    // statements and objects are referred to by pointer while parsing: reserve so they never move
    std::size_t blocks = 0;
    {
        std::istringstream scan(content);
        std::string line;
        while (std::getline(scan, line)) ++blocks;
    }
    // A line adds at most one object or statement, so the line count is an upper bound for both
    // vectors and push_back never reallocates while the parser holds pointers into them.
    config->objects.reserve(blocks);
    config->statements.reserve(blocks);
    Parser parser(config.get(), baseDir);
    std::istringstream in(content);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in the file.
        ++number;
        std::size_t first = line.find_first_not_of(" \t\r");
        // A # starts a comment only as the first non-blank character; further on it is part of a
        // word. Skipping blank lines also guarantees Line at least one word.
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<Word> words;
        std::string why;
        if (!SplitLine(line, &words, &why) || !parser.Line(words, &why)) {
            *problem = "line " + std::to_string(number) + ": " + why;
            return nullptr;
        }
    }
    std::string why;
    if (!parser.Finish(&why)) {
        *problem = why;
        return nullptr;
    }
    return config;
}

// Returns null and fills error when the variable is unset or empty, the file cannot be opened or
// its content is refused. On success error is not touched.
std::shared_ptr<const ServerConfig> LoadServerConfig(OraError* error) {
    const char* path = std::getenv(kConfigVariable);
    std::string problem;
    std::shared_ptr<const ServerConfig> config;
    if (!path || !*path) {
        problem = std::string(kConfigVariable) + " is not set";
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            problem = std::string("cannot read ") + path;
        } else {
            std::stringstream content;
            content << file.rdbuf();
            std::string file_path = path;
            std::size_t slash = file_path.rfind('/');
            // For a path without a slash the base is the current directory, so relative directory
            // entries resolve beside the file in that case too.
            std::string base = slash == std::string::npos ? "." : file_path.substr(0, slash);
            config = ParseServerConfig(content.str(), base, &problem);
            if (!config) problem = std::string(path) + ": " + problem;
        }
    }
    if (!config) {
        // Each of these failures reaches the client as ORA-12541, the error for a missing
        // listener, with the actual reason appended in brackets.
        error->code = 12541;
        error->text = ErrorLine(12541) + " (simulated server: " + problem + ")\n";
    }
    return config;
}

}  // namespace ocisim
