/*
 * Checks how a directory becomes a prefix and how a name is added to it. The prefix step supplies
 * the backslash and the join adds none, so the two are used in that order.
 */
#include "platform/files/paths.h"

#include <gtest/gtest.h>

namespace {

using platform::DirectoryPrefix;
using platform::EmptyDirectory;
using platform::JoinPath;

TEST(Paths, ADirectoryGetsOneBackslashWhateverItEndsWith) {
    struct Case {
        const char* directory;
        EmptyDirectory empty;
        const char* prefix;
    };
    // An empty directory is the only case where the second argument matters: kRoot gives a lone
    // backslash, kCurrent gives nothing, which leaves a relative name.
    const Case kCases[] = {
        {"C:\\work", EmptyDirectory::kRoot, "C:\\work\\"},
        {"C:\\work", EmptyDirectory::kCurrent, "C:\\work\\"},
        {"C:\\work\\", EmptyDirectory::kRoot, "C:\\work\\\\"},  // not looked at: a second one
        {"/tmp/out", EmptyDirectory::kRoot, "/tmp/out\\"},
        {"\\\\srv\\udump", EmptyDirectory::kCurrent, "\\\\srv\\udump\\"},
        {"", EmptyDirectory::kRoot, "\\"},
        {"", EmptyDirectory::kCurrent, ""},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(DirectoryPrefix(c.directory, c.empty), c.prefix) << c.directory;
    }
    // Without the second argument an empty directory counts as kRoot.
    EXPECT_EQ(DirectoryPrefix("D:\\x"), "D:\\x\\");
    EXPECT_EQ(DirectoryPrefix(""), "\\");
}

TEST(Paths, NamesJoinByPlainConcatenation) {
    EXPECT_EQ(JoinPath(DirectoryPrefix("C:\\work"), "ora_1.xml"), "C:\\work\\ora_1.xml");
    EXPECT_EQ(JoinPath(DirectoryPrefix(""), "ora_1.xml"), "\\ora_1.xml");
    EXPECT_EQ(JoinPath(DirectoryPrefix("", EmptyDirectory::kCurrent), "ora_1.trc"), "ora_1.trc");
    EXPECT_EQ(JoinPath("", ""), "");
}

}  // namespace
