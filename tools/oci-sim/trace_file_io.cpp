/*
 * Finds files through the configured directory map and serves one open file at a time as a series
 * of lines. Both validation and opening go through the same lookup, so they agree on which
 * directories and names are accepted. Opening resets the reading state, then scans for the marker
 * and positions the stream; reading continues from there until the end of the file closes it.
 * Outcomes are returned as result codes, except for a configured fault that fills in an Oracle
 * error.
 */
#include "trace_file_io.h"

#include <sys/stat.h>

#include <dirent.h>

namespace ocisim {
namespace {

// Keeps at least one character, so the root "/" stays as it is.
std::string TrimSeparators(std::string dir) {
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    return dir;
}

bool IsRegularReadable(const std::string& path) {
    struct stat st;
    // The type is checked before the open, because opening a directory can succeed and opening a
    // pipe can block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream probe(path, std::ios::binary);
    return static_cast<bool>(probe);
}

// Reads one line; false at the end of the file. The line end (LF, or CR LF) is removed.
bool NextLine(std::ifstream& in, std::string* line) {
    if (!std::getline(in, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

}  // namespace

long TraceFileIo::Resolve(const std::string& directory, const std::string& name, std::string* path) const {
    const DirectoryMap* map = nullptr;
    // An empty directory matches nothing; if several entries match, the last one wins.
    for (const DirectoryMap& d : config_.directories)
        if (!directory.empty() && EqualNoCase(TrimSeparators(d.server), TrimSeparators(directory))) map = &d;
    if (!map) return kDirectoryNotAdmitted;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\*?") != std::string::npos)
        return kBadFileName;
    std::string local = TrimSeparators(map->local);
    *path = local + "/" + name;
    // The exact spelling has priority; the directory is scanned only when that is not a readable
    // regular file.
    if (config_.fileNamesIgnoreCase && !IsRegularReadable(*path)) {
        if (DIR* dir = ::opendir(local.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (EqualNoCase(entry->d_name, name)) {
                    *path = local + "/" + entry->d_name;
                    break;
                }
            }
            ::closedir(dir);
        }
    }
    return IsRegularReadable(*path) ? kFileOk : kFileNotReadable;
}

long TraceFileIo::ValidateFile(const std::string& directory, const std::string& name) const {
    std::string path;
    return Resolve(directory, name, &path);
}

long TraceFileIo::OpenFile(const std::string& directory, const std::string& name, const std::string& mode,
                           const std::string& marker) {
    // The old file is dropped before any check, so a failed open leaves no file open, and flags
    // from an earlier end of file are cleared.
    if (open_) file_.close();
    file_.clear();
    open_ = false;
    haveRest_ = false;
    linesRead_ = 0;
    if (mode != "R" && mode != "r") return kBadOpenMode;
    std::string path;
    long result = Resolve(directory, name, &path);
    if (result != kFileOk) return result;
    file_.open(path, std::ios::binary);
    if (!file_) return kFileNotReadable;
    // An empty marker reads the whole file; otherwise reading starts after the line of its last occurrence.
    std::streamoff start = 0;
    if (!marker.empty()) {
        bool found = false;
        std::string line;
        while (NextLine(file_, &line)) {
            if (line.find(marker) != std::string::npos) {
                found = true;
                // After a last line without a line end tellg() would fail, so -1 marks that case.
                start = file_.eof() ? -1 : static_cast<std::streamoff>(file_.tellg());
            }
        }
        if (!found) {
            file_.close();
            return kMarkerNotFound;
        }
        // The scan ran into the end of the file, and seekg() does nothing while the fail flag is
        // set.
        file_.clear();
    }
    if (start < 0) {
        file_.seekg(0, std::ios::end);  // the marker was on the last line, which had no line end
    } else {
        file_.seekg(start);
    }
    open_ = true;
    return kFileOk;
}

long TraceFileIo::ReadLine(std::size_t maxChars, std::string* line, OraError* error) {
    line->clear();
    if (!open_) return kNoFileOpen;
    const ReadLineFault& fault = config_.readLineFault;
    // linesRead_ counts successful calls, so each piece of a split line counts. With afterLines 2,
    // the third call and all later ones on this file get the fault.
    if (fault.active && linesRead_ >= fault.afterLines) {
        if (fault.oraCode) {
            *error = RuntimeError(fault.oraCode, "", 1);
            // This 0 equals kFileOk, so the caller must look at the error first.
            return 0;
        }
        return fault.result;
    }
    std::string text;
    if (haveRest_) {
        text = rest_;
        haveRest_ = false;
    } else if (!NextLine(file_, &text)) {
        // Only this call reports the end; the next one gets kNoFileOpen.
        file_.close();
        open_ = false;
        return kEndOfFile;
    }
    // A limit of 0 means no limit. With 4, "abcdefghij" arrives as "abcd", "efgh" and "ij" in
    // three calls.
    if (maxChars > 0 && text.size() > maxChars) {
        rest_ = text.substr(maxChars);
        haveRest_ = true;
        text.resize(maxChars);
    }
    *line = text;
    ++linesRead_;
    return kFileOk;
}

}  // namespace ocisim
