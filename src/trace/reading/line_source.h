#pragma once
// The two kinds of line source the trace parser reads from besides a local file. The parser does
// not own a source: it must remain live while a parse that was handed it runs. Failures of a
// source are ExceptionBase raised by the source itself.

#include <cstdint>
#include <string>

// A byte stream of a trace file, read from an offset (the FTP retrieval).
class CStreamSource {
public:
    virtual ~CStreamSource() = default;
    virtual void OpenDataStream(const std::string& fileName, int32_t offset) = 0;
    // The next line, NUL-terminated and ending in "\n", or nullptr at the end of the data.
    // The text stays valid until the next call on the source.
    virtual const char* ReadLine() = 0;
    virtual void CloseDataStream() = 0;
};

// A trace file read line by line on the database server, from after the last line holding a
// marker text (the database-side retrieval).
class CDatabaseSource {
public:
    virtual ~CDatabaseSource() = default;
    virtual void OpenDataStream(const std::string& fileName, const std::string& marker) = 0;
    // As CStreamSource::ReadLine.
    virtual const char* ReadLine() = 0;
    virtual void CloseDataStream() = 0;
};
