#pragma once
// Buffered files with the text-mode behaviour of the Windows C runtime, which the documents and
// listing files must match byte for byte: reading turns CR LF into LF (a lone CR stays), writing
// turns every LF into CR LF. Binary mode ("b" in the mode) passes bytes unchanged.
// Paths may use backslashes; they are mapped to '/' where they reach the file system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/replacing_file.h"

namespace platform {

// "a\\b\\c.trc" -> "a/b/c.trc"; the stored text elsewhere keeps its backslashes.
std::string NativePath(std::string_view path);

class TextFile {
public:
    TextFile();
    ~TextFile();  // closes the file, flushing what was written
    TextFile(TextFile&&) noexcept;
    TextFile& operator=(TextFile&&) noexcept;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // mode as fopen's: "r", "w" (create or truncate), "a" (append), each optionally with "b".
    // Only a regular file is opened (a symbolic link to one included), and the open never waits:
    // a directory, a pipe, a device or a socket fails (EISDIR, EINVAL, ENXIO). Returns false
    // (errno set) when the file cannot be opened; an open file is closed first.
    bool Open(std::string_view path, const char* mode);
    // As Open with "w" (or "wb" when binary), but the bytes go to a new version of the file that
    // replaces it whole on Commit (see ReplacingFile: the mode a new file gets, a symbolic link
    // replaced, not followed; `safety` as ReplacingFile::Safety says). Until Commit the file under
    // `path` is untouched; Close or destruction without Commit throws the new version away.
    bool OpenReplacing(std::string_view path, bool binary,
                       ReplacingFile::Safety safety = ReplacingFile::Safety::OldOrNew);
    // For a file opened by OpenReplacing: flushes, puts the new version in place and closes.
    // False (errno set) when a write or any step failed: the old file then stays as it was.
    bool Commit();
    bool IsOpen() const;
    // Positions a file opened for reading at a byte offset from its start. An offset past the end
    // is accepted; reading then finds the end at once. Negative offsets fail.
    bool Seek(int64_t offset);
    // As fgets: reads up to size-1 characters into buf, stopping after a '\n', and terminates buf
    // with a NUL. Returns the number of characters stored, or 0 at end of file (nothing stored),
    // so a line longer than the buffer arrives in pieces. Requires size >= 2.
    size_t GetLine(char* buf, size_t size);
    // The same, also giving the length of what was stored as a C string (up to a NUL byte read
    // from the file), found without a search when the bytes read had no NUL in them.
    size_t GetLine(char* buf, size_t size, size_t& cLength);
    // As GetLine(buf, size, cLength) for UTF-8 text: a line cut for want of room is cut before a
    // character that does not fit whole (see CharacterCut), and that character begins the next
    // piece. Reads that mix this with Read see the held bytes first.
    size_t GetLinePiece(char* buf, size_t size, size_t& cLength);
    // As feof: true once a read has run into the end of the file.
    bool AtEnd() const;
    // Reads bytes (after text-mode translation) into buf until it is full or the file ends;
    // returns the count, 0 at end. A read of at least the file's buffer size goes straight into
    // buf, without a copy.
    size_t Read(char* buf, size_t size);

    bool Write(std::string_view text);
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Flushes and closes; false if any write or the close failed. A file opened by OpenReplacing
    // is thrown away instead, and Close returns false.
    bool Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
