// The server-side package korvu_trace_file_io of one simulated session: reads files of the directories
// that the server admits, line by line, from just after the last line that holds a marker.
#ifndef OCISIM_TRACE_FILE_IO_H
#define OCISIM_TRACE_FILE_IO_H

#include <cstddef>
#include <fstream>
#include <string>

#include "config.h"
#include "errors.h"

namespace ocisim {

// Result values of the package's functions.
enum TraceFileResult : long {
    kFileOk = 0,
    kEndOfFile = 100,
    kDirectoryNotAdmitted = 20010,
    kBadFileName = 20011,
    kFileNotReadable = 20012,
    kBadOpenMode = 20013,
    kMarkerNotFound = 20014,
    kNoFileOpen = 20015,
};

class TraceFileIo {
public:
    explicit TraceFileIo(const ServerConfig& config) : config_(config) {}
    TraceFileIo(const TraceFileIo&) = delete;
    TraceFileIo& operator=(const TraceFileIo&) = delete;

    // NULL arguments arrive as empty texts.
    long ValidateFile(const std::string& directory, const std::string& name) const;
    long OpenFile(const std::string& directory, const std::string& name, const std::string& mode,
                  const std::string& marker);
    // The next line without its line end, at most `maxChars` characters (the rest of a longer line
    // follows in the next calls). A requested fault may answer with an error instead.
    long ReadLine(std::size_t maxChars, std::string* line, OraError* error);

private:
    long Resolve(const std::string& directory, const std::string& name, std::string* path) const;

    const ServerConfig& config_;
    std::ifstream file_;
    bool open_ = false;
    std::string rest_;  // what is left of a line longer than the caller's buffer
    bool haveRest_ = false;
    long linesRead_ = 0;
};

}  // namespace ocisim

#endif
