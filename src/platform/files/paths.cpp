/*
 * Builds backslash-separated paths in two steps, so one prefix can serve many names.
 */
#include "platform/files/paths.h"

namespace platform {

std::string DirectoryPrefix(std::string_view directory, EmptyDirectory empty) {
    if (directory.empty() && empty == EmptyDirectory::kCurrent) return std::string();
    std::string prefix(directory);
    // Under kRoot an empty directory gets here too, giving a lone backslash.
    prefix += '\\';
    return prefix;
}

std::string JoinPath(std::string_view prefix, std::string_view name) {
    std::string path;
    path.reserve(prefix.size() + name.size());
    path.append(prefix).append(name);
    return path;
}

}  // namespace platform
