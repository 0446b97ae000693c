#include "platform/files/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/test_support.h"

using platform::ReplacingFile;
using testing_support::DirectoryNames;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool WriteVersion(const std::string& path, const std::string& bytes, ReplacingFile::Mode mode) {
    ReplacingFile file;
    return file.Open(path, mode) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

// Two writers of one name, their writes interleaved: both succeed, the later rename wins whole.
TEST(ReplacingFile, TwoWritersOfOneNameBothSucceedAndTheLaterWins) {
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    WriteFile(path, "old");
    ReplacingFile a, b;
    ASSERT_TRUE(a.Open(path, ReplacingFile::Mode::AsNewFile));
    ASSERT_TRUE(b.Open(path, ReplacingFile::Mode::AsNewFile));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(a.Write("aaaaaaaa", 8));
        ASSERT_TRUE(b.Write("bb", 2));
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_TRUE(a.Commit());
    EXPECT_EQ(ReadFile(path), std::string(8000, 'a'));
    EXPECT_TRUE(b.Commit());
    EXPECT_EQ(ReadFile(path), std::string(2000, 'b'));
    EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"doc.xml"});
}

TEST(ReplacingFile, ModeOfTheNewVersion) {
    ScopedUmask umask(027);
    struct Case {
        ReplacingFile::Mode mode;
        int before;  // the old version's mode, -1 for none
        mode_t expected;
    };
    const Case cases[] = {
        {ReplacingFile::Mode::AsNewFile, -1, 0640},
        {ReplacingFile::Mode::AsNewFile, 0600, 0640},  // as a new file, also over an older one
        {ReplacingFile::Mode::AsNewFile, 0666, 0640},
        {ReplacingFile::Mode::KeepExisting, -1, 0600},
        {ReplacingFile::Mode::KeepExisting, 0644, 0644},
        {ReplacingFile::Mode::KeepExisting, 0660, 0660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        TempDir dir;
        const std::string path = dir.file("f");
        if (c.before >= 0) {
            WriteFile(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);
        }
        ASSERT_TRUE(WriteVersion(path, "new", c.mode));
        EXPECT_EQ(ModeOf(path), c.expected);
    }
}

// A link under the name is replaced by the new version; its target stays as it was.
TEST(ReplacingFile, ASymbolicLinkIsReplacedNotFollowed) {
    TempDir dir;
    WriteFile(dir.file("victim"), "keep me");
    std::filesystem::create_symlink(dir.file("victim"), dir.file("doc.xml"));
    ASSERT_TRUE(WriteVersion(dir.file("doc.xml"), "doc", ReplacingFile::Mode::AsNewFile));
    EXPECT_EQ(ReadFile(dir.file("victim")), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("doc.xml")));
    EXPECT_EQ(ReadFile(dir.file("doc.xml")), "doc");
}

// A full disk, an abandoned version or a rename that cannot be made: the old file stays and no
// temporary file is left behind.
TEST(ReplacingFile, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    const std::string big(100000, 'n');
    WriteFile(path, "old");
    {
        testing_support::FileSizeLimit full(5000);
        ReplacingFile file;
        ASSERT_TRUE(file.Open(path, ReplacingFile::Mode::AsNewFile));
        EXPECT_FALSE(file.Write(big.data(), big.size()));
        EXPECT_FALSE(file.Commit());
    }
    {
        ReplacingFile file;
        ASSERT_TRUE(file.Open(path, ReplacingFile::Mode::AsNewFile));
        ASSERT_TRUE(file.Write(big.data(), big.size()));
        file.Abandon();
        EXPECT_FALSE(file.Commit());
    }
    {
        ReplacingFile file;
        ASSERT_TRUE(file.Open(path, ReplacingFile::Mode::AsNewFile));
        ASSERT_TRUE(file.Write(big.data(), big.size()));
    }  // destroyed without a commit
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"doc.xml"});
}

TEST(ReplacingFile, OnlyARegularFileOrALinkIsReplaced) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("dir.xml"));
    for (const std::string name : {"fifo.xml", "dir.xml"}) {
        SCOPED_TRACE(name);
        ReplacingFile file;
        EXPECT_FALSE(file.Open(dir.file(name), ReplacingFile::Mode::AsNewFile));
    }
    ReplacingFile file;
    EXPECT_FALSE(file.Open("/dev/null", ReplacingFile::Mode::AsNewFile));
    EXPECT_FALSE(file.Open(dir.file("missing/doc.xml"), ReplacingFile::Mode::AsNewFile));
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"dir.xml", "fifo.xml"}));
}

// Both ways of putting the new version in place: over nothing, over an old file, over a link
// (whose target stays), and over a directory that came under the name after the open (refused,
// the directory kept, no temporary file left).
TEST(ReplacingFile, EitherSafetyPutsTheNewVersionInPlaceAlone) {
    enum Old { kNone, kFile, kLink, kDirectoryAfterOpen };
    for (const ReplacingFile::Safety safety : {ReplacingFile::Safety::OldOrNew, ReplacingFile::Safety::Regenerable}) {
        for (const Old old : {kNone, kFile, kLink, kDirectoryAfterOpen}) {
            SCOPED_TRACE(testing::Message() << "safety " << static_cast<int>(safety) << ", old " << old);
            TempDir dir;
            const std::string path = dir.file("doc.xml");
            WriteFile(dir.file("victim"), "keep me");
            if (old == kFile) WriteFile(path, "old");
            if (old == kLink) std::filesystem::create_symlink(dir.file("victim"), path);
            ReplacingFile file;
            ASSERT_TRUE(file.Open(path, ReplacingFile::Mode::AsNewFile, safety));
            ASSERT_TRUE(file.Write("new", 3));
            if (old == kDirectoryAfterOpen) {
                std::filesystem::create_directory(path);
                WriteFile(dir.file("doc.xml/inside"), "x");
                EXPECT_FALSE(file.Commit());
                EXPECT_EQ(errno, EISDIR);
                EXPECT_EQ(ReadFile(dir.file("doc.xml/inside")), "x");
            } else {
                ASSERT_TRUE(file.Commit());
                EXPECT_FALSE(std::filesystem::is_symlink(path));
                EXPECT_EQ(ReadFile(path), "new");
            }
            EXPECT_EQ(ReadFile(dir.file("victim")), "keep me");
            EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"doc.xml", "victim"}));
        }
    }
}

// A file large enough to have its blocks allocated ahead keeps every byte and, once committed,
// no block past its end.
TEST(ReplacingFile, ALargeFileKeepsNoBlocksPastItsEnd) {
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    std::string bytes;
    for (int i = 0; bytes.size() < 9u << 20; ++i) bytes += std::to_string(i) + '\n';
    ReplacingFile file;
    ASSERT_TRUE(file.Open(path, ReplacingFile::Mode::AsNewFile, ReplacingFile::Safety::Regenerable));
    for (size_t at = 0; at < bytes.size(); at += 100000) {
        ASSERT_TRUE(file.Write(bytes.data() + at, std::min<size_t>(100000, bytes.size() - at)));
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(path), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), bytes.size());
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, (bytes.size() + 65535) / 65536 * 65536);
}
