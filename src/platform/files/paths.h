#pragma once
// How this system joins a directory and a file name: a directory a caller gives becomes a prefix
// ending with a backslash, and a name is joined to the prefix by plain concatenation. Nothing
// looks at what the directory ends with, so "C:\\work\\" gives "C:\\work\\\\" (the file system
// reads the doubled separator as one).

#include <string>
#include <string_view>

namespace platform {

// What an empty directory stands for: the root ("\\") or the current directory (no prefix, so
// names stay bare).
enum class EmptyDirectory { kRoot, kCurrent };

// `directory` followed by "\\"; an empty one as `empty` says.
std::string DirectoryPrefix(std::string_view directory, EmptyDirectory empty = EmptyDirectory::kRoot);

// `name` under a prefix DirectoryPrefix gave; under an empty prefix, the bare name.
std::string JoinPath(std::string_view prefix, std::string_view name);

}  // namespace platform
