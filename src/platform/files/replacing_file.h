#pragma once
// A new version of a file, put in place whole or not at all: every writer of a document, a
// listing, a fetched copy or the registry goes through this one piece.
//
// The bytes go to a temporary file of their own in the target's directory (so the rename stays
// within one file system), created exclusively under a name no other writer uses. Commit hands
// every byte to the kernel and renames the file over the target, so a reader, a killed process or
// a full disk never leaves a cut-off or mixed file under the name: it holds the old version or the
// new one. There is no fsync: it would cost more than the whole parse on a slow disk and guards
// only against a power loss or a kernel crash (ext4 in its default mode and btrfs already write a
// replacing file's data out ahead of such a rename; Safety::Regenerable gives that up for speed).
// Of two writers of one name both succeed and the later commit wins. A symbolic link under the
// name is replaced, not followed. Anything else that is not a regular file under the name is not
// replaced.
// Paths may use backslashes; they are mapped to '/' where they reach the file system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct FileTime;

class ReplacingFile {
public:
    // The permission bits of the new version.
    enum class Mode {
        AsNewFile,     // those a newly created file gets under the umask, whatever the old one had
        KeepExisting,  // the old version's; 0600 when there is none
    };

    // What a power loss soon after Commit may leave under the name, and what Commit costs.
    enum class Safety {
        // The old version or the new one: the new one is renamed over the old, and ext4 (in its
        // default mode) then writes the new data out before the rename reaches the disk. The
        // committing thread pays for starting that write: 0.5 to 1.4 s for 780 MB on the
        // benchmark machine (bench/README.md).
        OldOrNew,
        // For files made again from their source (the documents of a trace): the new version is
        // swapped with the old one, which is then removed, so nothing is written out at Commit.
        // Until the kernel writes the data back (seconds to minutes), a power loss may leave the
        // new name short or empty with the old version gone. Every other guarantee stands.
        Regenerable,
    };

    ReplacingFile() = default;
    ~ReplacingFile();  // an uncommitted temporary file is removed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file for `path`. False (errno set, nothing created) when it cannot be
    // created or when `path` names a directory, a device, a pipe or a socket (EINVAL, EISDIR).
    bool Open(std::string_view path, Mode mode, Safety safety = Safety::OldOrNew);
    bool IsOpen() const { return fd_ >= 0; }

    // Appends all of data; false (errno set) on a failed write, which Commit then refuses.
    bool Write(const char* data, size_t size);
    // Permission bits and times of the new version (a copy takes its source's).
    bool SetMode(uint32_t mode);
    bool SetTimes(const FileTime& access, const FileTime& modify);

    // Closes (every byte written reached the kernel) and puts the new version under the target's
    // name as `safety` says. False (errno set) when a write failed before or any of these steps
    // fails: the temporary file is then removed and the target keeps what it held.
    bool Commit();
    // Removes the temporary file without touching the target.
    void Abandon();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;  // of the first failed write
    Safety safety_ = Safety::OldOrNew;
    // A large file's blocks are allocated ahead of its writes (which then cost the kernel less),
    // beyond its end until Commit hands back what was not used.
    uint64_t written_ = 0;
    uint64_t allocated_ = 0;    // the end of the blocks allocated
    bool allocating_ = true;    // false once the file system refused
    void AllocateAhead(size_t size);

};

// Moves the file `from` over `to` (in one file system) as ReplacingFile::Commit puts a new version
// in place, with `safety` as there: a symbolic link under `to` is replaced, a directory is not
// (EISDIR). False (errno set) when the move fails; `from` is then left as it was.
bool MoveIntoPlace(const std::string& from, const std::string& to, ReplacingFile::Safety safety);

}  // namespace platform
