#pragma once
// The registry of this platform: a tree of keys under HKEY_CLASSES_ROOT kept in a text file of our
// own, and the interpreter of registration scripts that write to it.
//
// File format (UTF-8, one item a line):
//     ; comment
//     [HKEY_CLASSES_ROOT\CLSID\{...}]      a key (every key is listed, parents included)
//     @="text"                             its default value
//     "Name"="text"                        a named value
// Inside quotes a backslash escapes '\', '"', and writes a line feed as \n and a carriage return as \r.
// Key paths are relative to HKEY_CLASSES_ROOT with '\' between components; keys and value names
// compare without regard to ASCII case and keep the case they were created with.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/types.h"

namespace automation {

class RegistryTree {
public:
    // Creates the key and any missing parent. Throws std::invalid_argument for an empty component,
    // a control character in the path, a component over 255 characters or more than 512 levels.
    void CreateKey(const std::string& path);
    bool KeyExists(const std::string& path) const;
    // Removes the key and every key below it; an absent key is not an error.
    void DeleteTree(const std::string& path);
    // name "" is the default value. Creates the key when needed.
    void SetValue(const std::string& path, const std::string& name, const std::string& data);
    std::optional<std::string> GetValue(const std::string& path, const std::string& name) const;
    // Every key path, in case-insensitive order (parents before children).
    std::vector<std::string> Keys() const;
    bool Empty() const { return keys_.empty(); }

    std::string Serialize() const;
    // nullopt for text that is not in the format above.
    static std::optional<RegistryTree> Parse(const std::string& text);

private:
    struct Key {
        std::string path;  // as created
        std::map<std::string, std::pair<std::string, std::string>> values;  // folded name -> (name, data)
    };
    std::map<std::string, Key> keys_;  // folded path -> key
};

// Where the registry lives and how it is read and written.
class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    virtual HRESULT Load(RegistryTree& tree) = 0;
    virtual HRESULT Save(const RegistryTree& tree) = 0;
    // Load, change, save, with no other writer in between; change's failure saves nothing.
    virtual HRESULT Update(const std::function<HRESULT(RegistryTree&)>& change);
};

// The registry file. A missing file is an empty registry. Saving writes a new version of the file
// (platform::ReplacingFile), so a reader or a crash never sees a half-written file; an existing
// file keeps its permission bits, a new one gets 0600.
class RegistryFile : public RegistryStore {
public:
    static constexpr size_t kMaxFileSize = 16u << 20;
    explicit RegistryFile(std::string path) : path_(std::move(path)) {}
    // $KORVU_REGISTRY if set and not empty; else $XDG_CONFIG_HOME/korvutrace/registry; else
    // $HOME/.config/korvutrace/registry.
    static std::string DefaultPath();
    const std::string& path() const { return path_; }
    // REGDB_E_READREGDB when the file cannot be read, is not a regular file (opening it never
    // waits), is larger than kMaxFileSize or is malformed.
    HRESULT Load(RegistryTree& tree) override;
    // REGDB_E_WRITEREGDB when the directory cannot be created or the file cannot be written.
    HRESULT Save(const RegistryTree& tree) override;
    // Holds an exclusive lock on the registry's directory from the load to the save, so two
    // processes registering at once do not lose each other's entries.
    HRESULT Update(const std::function<HRESULT(RegistryTree&)>& change) override;

private:
    std::string path_;
};

// One line of a registration script. Keys are created in order with their parents; `valueName`
// null means the line names the key alone, "" its default value. %NAME% in key and value is
// replaced by the script's variables ("%%" is a single '%').
enum class KeyFlag { None, NoRemove, ForceRemove };
struct ScriptEntry {
    const char* key;
    KeyFlag flag;
    const char* valueName;
    const char* value;
};
struct ScriptVariable {
    std::string name;
    std::string value;
};

class RegistryScript {
public:
    RegistryScript(const ScriptEntry* entries, size_t count, std::vector<ScriptVariable> variables)
        : entries_(entries), count_(count), variables_(std::move(variables)) {}
    // Load, apply, save: one step that either lands whole or leaves the store as it was.
    // Registering deletes a ForceRemove key with its subtree where it first appears, then writes.
    HRESULT Register(RegistryStore& store) const;
    // Unregistering deletes, last entry first, every key the script names (with its subtree)
    // except those marked NoRemove. Keys already gone are fine.
    HRESULT Unregister(RegistryStore& store) const;

    // The key path or value with the variables replaced; throws std::invalid_argument for an
    // unknown variable.
    std::string Expand(const char* text) const;

private:
    const ScriptEntry* entries_;
    size_t count_;
    std::vector<ScriptVariable> variables_;
};

}  // namespace automation
