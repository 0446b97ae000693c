/*
 * Tests the file-backed registry from the bottom up: GUID text, the in-memory RegistryTree with
 * its text form, RegistryFile, which loads and saves a tree, and RegistryScript, which applies a
 * table of keys to a store. A change follows one path throughout: load a tree, alter it, and save
 * it if the alteration succeeded. The file tests work in temporary directories and the script
 * tests in an in-memory store, while the path test sets environment variables for a scope and
 * restores them.
 */
#include "platform/automation/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>

#include "platform/automation/guid.h"
#include "support/test_support.h"

using automation::KeyFlag;
using automation::RegistryFile;
using automation::RegistryScript;
using automation::RegistryTree;
using automation::ScriptEntry;

namespace {

// Gives 0 for a directory that cannot be opened as well as for an empty one, so callers should
// expect a count above 0.
size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    }
    closedir(d);
    return n;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope. The old text is copied because the pointer
    // from getenv may become invalid once setenv runs.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    }

private:
    // Kept as a pointer and used again in the destructor, so the name must outlive the object;
    // string literals do.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(Guid, TextRoundTrip) {
    // The eight trailing bytes are split in the text: the first two form the fourth group, 8293,
    // and the other six the last one. Output is in upper case, while parsing takes lower case too.
    const GUID g = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    EXPECT_EQ(automation::GuidToString(g), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(automation::ParseGuid("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), g);
    // In turn: no braces, one digit short, an underscore in place of a dash, and G, which is not a
    // hex digit.
    for (const char* bad : {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",
                            "{0A1B2C3D-4E5F-6071-8293_A4B5C6D7E8F9}", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}"}) {
        EXPECT_FALSE(automation::ParseGuid(bad).has_value()) << bad;
    }
}

TEST(RegistryTree, KeysAndValuesIgnoreCaseAndDeleteWholeSubtrees) {
    RegistryTree t;
    t.SetValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", "apartment");
    // Shares its leading characters with CLSID\{A} but is a sibling, not a child. A DeleteTree
    // that matched by plain string prefix would remove it as well.
    t.SetValue("CLSID\\{A}x", "", "sibling");
    EXPECT_TRUE(t.KeyExists("clsid"));
    EXPECT_TRUE(t.KeyExists("CLSID\\{a}"));
    EXPECT_EQ(t.GetValue("clsid\\{A}\\inprocserver32", "threadingmodel"), "apartment");
    // The key exists as a parent created on the way to InprocServer32, but has no default value,
    // which is different from an empty one.
    EXPECT_FALSE(t.GetValue("CLSID\\{A}", "").has_value());
    t.SetValue("Clsid\\{a}\\INPROCSERVER32", "THREADINGMODEL", "both");
    EXPECT_EQ(t.GetValue("CLSID\\{A}\\InprocServer32", "ThreadingModel"), "both");

    t.DeleteTree("clsid\\{a}");
    EXPECT_FALSE(t.KeyExists("CLSID\\{A}\\InprocServer32"));
    EXPECT_FALSE(t.KeyExists("CLSID\\{A}"));
    EXPECT_EQ(t.GetValue("CLSID\\{A}x", ""), "sibling");
    t.DeleteTree("Nothing\\There");
    // Keys come back in the spelling of their first use: CLSID, although Clsid was written later.
    // Deleting a path that does not exist changes nothing.
    EXPECT_EQ(t.Keys(), (std::vector<std::string>{"CLSID", "CLSID\\{A}x"}));
    // The first four have an empty component; a line break or a closing bracket would break the
    // bracketed line that holds the key in the text form.
    for (const char* bad : {"", "\\A", "A\\", "A\\\\B", "A\nB", "A]B"}) {
        EXPECT_THROW(t.CreateKey(bad), std::invalid_argument) << bad;
    }
}

TEST(RegistryTree, TextRoundTripAndMalformedText) {
    RegistryTree t;
    t.SetValue("A\\B", "", "C:\\dir with \"quotes\"\nand a line");
    t.SetValue("A\\B", "Name", "");
    t.CreateKey("Empty");
    std::string text = t.Serialize();
    // The default value is written as @, and backslash, quote and line break are escaped, so a
    // value stays on one line.
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\A\\B]\n@=\"C:\\\\dir with \\\"quotes\\\"\\nand a line\"\n"),
              std::string::npos);
    auto back = RegistryTree::Parse(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Serialize(), text);
    EXPECT_EQ(back->GetValue("A\\B", ""), "C:\\dir with \"quotes\"\nand a line");
    EXPECT_TRUE(back->KeyExists("Empty"));
    EXPECT_TRUE(RegistryTree::Parse("; nothing\r\n\r\n").has_value());

    // One malformed line is enough to reject the whole text: a value without a key, another root,
    // an unclosed bracket or quote, a missing quote or equals sign, an unknown escape, text after
    // the value, or an empty key name.
    for (const char* bad : {"@=\"value before any key\"\n", "[HKEY_LOCAL_MACHINE\\X]\n", "[HKEY_CLASSES_ROOT\\X\n",
                            "[HKEY_CLASSES_ROOT\\X]\n@=unquoted\n", "[HKEY_CLASSES_ROOT\\X]\n@=\"open\n",
                            "[HKEY_CLASSES_ROOT\\X]\n@=\"bad \\q escape\"\n", "[HKEY_CLASSES_ROOT\\X]\n\"n\" \"v\"\n",
                            "[HKEY_CLASSES_ROOT\\X]\n@=\"v\" trailing\n", "[HKEY_CLASSES_ROOT\\]\n"}) {
        EXPECT_FALSE(RegistryTree::Parse(bad).has_value()) << bad;
    }
}

TEST(RegistryFile, SavesAtomicallyAndReportsFailures) {
    testing_support::TempDir dir;
    RegistryFile file(dir.file("sub/dir/registry"));
    RegistryTree t;
    EXPECT_EQ(file.Load(t), S_OK);  // not there yet: empty
    EXPECT_TRUE(t.Empty());
    t.SetValue("K", "", "v");
    ASSERT_EQ(file.Save(t), S_OK);  // creates the directories
    t.SetValue("K", "", "w");
    ASSERT_EQ(file.Save(t), S_OK);
    EXPECT_EQ(EntriesIn(dir.file("sub/dir")), 1u);  // no temporary file left behind
    RegistryTree back;
    ASSERT_EQ(file.Load(back), S_OK);
    EXPECT_EQ(back.GetValue("K", ""), "w");

    testing_support::WriteFile(dir.file("corrupt"), "[HKEY_CLASSES_ROOT\\K]\ngarbage\n");
    // An unreadable file is an error, unlike a missing one, which loads as an empty tree.
    EXPECT_EQ(RegistryFile(dir.file("corrupt")).Load(back), REGDB_E_READREGDB);
    EXPECT_EQ(RegistryFile(dir.path()).Load(back), REGDB_E_READREGDB);  // a directory
    // A regular file stands where a directory is needed, so neither the file nor a deeper
    // directory can be created, even when the tests run with full rights.
    testing_support::WriteFile(dir.file("plain"), "");
    EXPECT_EQ(RegistryFile(dir.file("plain/registry")).Save(t), REGDB_E_WRITEREGDB);
    EXPECT_EQ(RegistryFile(dir.file("plain/deeper/registry")).Save(t), REGDB_E_WRITEREGDB);
}

TEST(RegistryFile, UpdateSavesOnlyAChangeThatSucceeded) {
    testing_support::TempDir dir;
    RegistryFile file(dir.file("new/registry"));
    EXPECT_EQ(file.Update([](RegistryTree& t) {
        t.SetValue("K", "", "v");
        return S_OK;
    }),
              S_OK);
    // The callback has already changed its tree when it fails. Its result is passed on and L must
    // not reach the file, which the keys loaded below confirm.
    EXPECT_EQ(file.Update([](RegistryTree& t) {
        t.SetValue("L", "", "w");
        return E_FAIL;
    }),
              E_FAIL);
    RegistryTree back;
    ASSERT_EQ(file.Load(back), S_OK);
    EXPECT_EQ(back.Keys(), std::vector<std::string>{"K"});
    testing_support::WriteFile(dir.file("plain"), "");
    // Here the callback succeeds and the save fails, so Update must report the write error in
    // place of S_OK.
    EXPECT_EQ(RegistryFile(dir.file("plain/registry")).Update([](RegistryTree&) { return S_OK; }), REGDB_E_WRITEREGDB);
}

TEST(RegistryFile, DefaultPathPrefersTheVariableThenXdgThenHome) {
    ScopedEnv home("HOME", "/home/u");
    {
        ScopedEnv reg("KORVU_REGISTRY", "/tmp/r");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryFile::DefaultPath(), "/tmp/r");
    }
    {
        // An empty variable counts as not set, so the choice falls through to XDG_CONFIG_HOME.
        ScopedEnv reg("KORVU_REGISTRY", "");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryFile::DefaultPath(), "/cfg/korvutrace/registry");
    }
    {
        ScopedEnv reg("KORVU_REGISTRY", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(RegistryFile::DefaultPath(), "/home/u/.config/korvutrace/registry");
    }
}

namespace {

// Load and Save copy the whole tree, so a script's changes show up here only after Save, and the
// counter reveals how often that happened.
class TreeStore : public automation::RegistryStore {
public:
    HRESULT Load(RegistryTree& t) override { t = tree; return S_OK; }
    HRESULT Save(const RegistryTree& t) override { tree = t; ++saves; return S_OK; }
    RegistryTree tree;
    int saves = 0;
};

// A null value name creates just the key, and an empty one sets its default value. Names between
// percent signs are replaced in paths and values, and a doubled percent sign gives a single one:
// with NAME = Thing the second row yields "100% Thing".
const ScriptEntry kScript[] = {
    {"Root", KeyFlag::NoRemove, nullptr, nullptr},
    {"Root\\%NAME%", KeyFlag::ForceRemove, "", "100%% %NAME%"},
    {"Root\\%NAME%\\Sub", KeyFlag::None, "Path", "%PATH%"},
    {"Other", KeyFlag::None, nullptr, nullptr},
};

}  // namespace

TEST(RegistryScript, ForceRemoveNoRemoveAndVariables) {
    TreeStore store;
    store.tree.SetValue("Root\\Thing\\Old", "", "stale");
    store.tree.SetValue("Root\\Neighbour", "", "kept");
    store.tree.SetValue("Other\\Below", "", "goes with Other");
    // The count must match the length of kScript. The percent sign inside PATH checks that a
    // substituted value is not expanded a second time.
    RegistryScript script(kScript, 4, {{"NAME", "Thing"}, {"PATH", "/a%b"}});
    ASSERT_EQ(script.Register(store), S_OK);
    EXPECT_EQ(store.saves, 1);
    // ForceRemove deletes the existing key with its subtree before creating it anew, so old
    // entries do not survive a registration.
    EXPECT_FALSE(store.tree.KeyExists("Root\\Thing\\Old"));
    EXPECT_EQ(store.tree.GetValue("Root\\Thing", ""), "100% Thing");
    EXPECT_EQ(store.tree.GetValue("Root\\Thing\\Sub", "Path"), "/a%b");

    ASSERT_EQ(script.Unregister(store), S_OK);
    // NoRemove keeps Root and with it the neighbour the script knows nothing about. Other goes as
    // a whole, including the subkey Below that the script did not create.
    EXPECT_EQ(store.tree.Keys(), (std::vector<std::string>{"Root", "Root\\Neighbour"}));

    TreeStore untouched;
    RegistryScript unknown(kScript, 4, {{"NAME", "Thing"}});  // %PATH% missing
    EXPECT_EQ(unknown.Register(untouched), E_INVALIDARG);
    EXPECT_EQ(untouched.saves, 0);
}

// A damaged or hostile registry file must not make loading run without bound: key paths are held
// to the registry's own limits (components of at most 255 characters, at most 512 levels).
TEST(RegistryTree, KeyPathsBeyondTheRegistryLimitsAreMalformed) {
    std::string deep = "[HKEY_CLASSES_ROOT\\k";
    for (int i = 1; i < 5000; ++i) deep += "\\k";
    EXPECT_FALSE(RegistryTree::Parse(deep + "]\n").has_value());
    EXPECT_FALSE(RegistryTree::Parse("[HKEY_CLASSES_ROOT\\" + std::string(256, 'n') + "]\n").has_value());
    RegistryTree t;
    // 19 is the length of the opening bracket, the root name and a backslash, which leaves the
    // bare path of 5000 components.
    EXPECT_THROW(t.CreateKey(deep.substr(19)), std::invalid_argument);

    // Builds exactly 512 levels, so the checks below sit on both sides of the limit: 513 levels
    // fail and 512 pass, just as a name of 256 characters fails and one of 255 passes.
    std::string limit = "k";
    for (int i = 1; i < 512; ++i) limit += "\\k";
    EXPECT_FALSE(RegistryTree::Parse("[HKEY_CLASSES_ROOT\\" + limit + "\\k]\n").has_value());
    EXPECT_TRUE(RegistryTree::Parse("[HKEY_CLASSES_ROOT\\" + limit + "]\n").has_value());
    EXPECT_TRUE(RegistryTree::Parse("[HKEY_CLASSES_ROOT\\" + std::string(255, 'n') + "]\n").has_value());
}
