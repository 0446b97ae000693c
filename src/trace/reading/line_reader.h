#pragma once
// LineReader: the lines of one trace from one of three sources - a local file (read on the
// caller's thread, or ahead on threads of its own), a stream source or a database source - each
// handed out, when it was read ahead, with its kind by the grammar and the fields scanned for it.
// Every line goes through the one size-limit check below. A handler that has read the line after
// its block hands it back with PutBack.
//
// Used by one thread at a time, as its parser. A line's text stays valid until the next read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/textfile.h"
#include "trace/reading/dialect_markers.h"
#include "trace/reading/grammar.h"
#include "trace/reading/line_scan.h"
#include "trace/reading/line_source.h"
#include "trace/reading/read_ahead.h"

// One line as the grammar's handlers take it.
struct TraceLine {
    std::string_view text;
    // The fields scanned ahead for this very line, with its kind, or null: the line was read on
    // the parsing thread and a handler scans it itself.
    const linescan::ScannedLine* scan = nullptr;

    TraceLine() = default;
    explicit TraceLine(std::string_view line) : text(line) {}
    TraceLine(std::string_view line, const linescan::ScannedLine& scanned) : text(line), scan(&scanned) {}

    // Its kind by the grammar: found when the line was scanned ahead, else worked out now (lines
    // that only a handler reads are never classified).
    grammar::Kind kind() const { return scan != nullptr ? scan->kind : grammar::Classify(text); }
    // The fields scanned ahead, when the line is of kind `k` and was scanned ahead; else null.
    const linescan::ScannedLine* Scanned(grammar::Kind k) const {
        return scan != nullptr && scan->kind == k ? scan : nullptr;
    }
    // The line cut to at most `length` bytes; a cut line keeps no fields scanned for the whole.
    TraceLine Prefix(size_t length) const;
};

class LineReader {
public:
    // A local line longer than kLineBufferSize - 1 bytes arrives in pieces (cut between UTF-8
    // characters, see TextFile::GetLinePiece).
    static constexpr size_t kLineBufferSize = 1024;

    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The local file, opened for reading in text mode (false when it cannot be opened; errno set).
    // It stays open until CloseFile, also between parses that read it a part at a time.
    bool OpenFile(const std::string& name);
    bool SeekFile(int64_t offset);  // from the file's start; false when the offset is negative
    bool IsFileOpen() const { return file_.IsOpen(); }
    bool FileAtEnd() const { return file_.AtEnd(); }  // a read has met the end of the file
    void CloseFile();

    // Which source the lines come from until the next choice. Sources are not owned and must
    // stay live while they are read; ForgetSource leaves no source (every read finds the end).
    void ReadFile();
    void ReadStream(CStreamSource& source);
    void ReadDatabase(CDatabaseSource& source);
    void ForgetSource();
    // Whether the lines come from the local file (the one OpenFile opened).
    bool ReadsFile() const { return source_ == Source::kLocalFile; }

    // From now on the open local file is read ahead on `threads` threads (see ReadAheadReader)
    // until StopReadAhead, which closes the file. Returns whether it started (not when off).
    bool StartReadAhead(unsigned threads);
    void StopReadAhead();
    void SetReadAhead(bool on) { readAheadEnabled_ = on; }
    // Told how far the local file has been read while it is read ahead (not owned; null: none).
    void SetProgress(ReadProgress* progress) { progress_ = progress; }

    // The next line, or false at the end of the source. Throws ExceptionBase when the line is a
    // marker that ends the parse (dialect::MarkerEndsParse, by the banners reported below).
    bool Next(TraceLine& line) { return Read(line, false); }
    // The same for a line the parse loop dispatches: lines that a stream source hands to the
    // parse loop are not checked (see kSources below); every other line is.
    bool NextToDispatch(TraceLine& line) { return Read(line, true); }

    // From now on a banner of release 10 or later has been read: of the "***" file markers only
    // the size-limit line ends the parse.
    void SetAfterModernBanner(bool after) { afterModernBanner_ = after; }

    // Hands `line`, which must be the last line read, back: the next read gives it again.
    void PutBack(const TraceLine& line) {
        putBack_ = line;
        hasPutBack_ = true;
    }
    // Takes a line handed back, if there is one.
    bool TakeBack(TraceLine& line) {
        if (!hasPutBack_) return false;
        hasPutBack_ = false;
        line = putBack_;
        return true;
    }

    // The next line of each source as it gives it, without the check; nullptr at its end or
    // without that source. A local line is read into the reader's line buffer.
    const char* ReadFromFile();
    const char* ReadFromStream() { return stream_ != nullptr ? stream_->ReadLine() : nullptr; }
    const char* ReadFromDatabase() { return database_ != nullptr ? database_->ReadLine() : nullptr; }

private:
    enum class Source : uint8_t { kLocalFile, kStream, kDatabase };
    // What each source's lines go through. The lines a stream source hands to the parse loop
    // have never been checked for the size-limit marker (those its handlers read have); every
    // other line of every source is.
    struct SourceRule {
        bool checksDispatchedLines;
    };
    static constexpr SourceRule kSources[] = {
        /* kLocalFile */ {true},
        /* kStream */ {false},
        /* kDatabase */ {true},
    };

    bool Read(TraceLine& line, bool dispatched) {
        if (TakeBack(line)) return true;  // checked when it was read
        if (ahead_ == nullptr) return ReadHere(line, dispatched);
        const ReadAheadReader::Line* next = ahead_->Next();
        if (next == nullptr) return false;
        line = TraceLine(next->view(), next->scan);
        // Classified on the reading threads, decided here where the banners are known.
        if (next->marker != dialect::MarkerKind::None && Checks(dispatched)) CheckMarker(next->marker);
        return true;
    }
    void CheckMarker(dialect::MarkerKind kind) const {
        if (dialect::MarkerEndsParse(kind, afterModernBanner_)) ThrowDumpLimit();
    }
    // Whether a line read from the current source is checked.
    bool Checks(bool dispatched) const {
        return !dispatched || kSources[static_cast<size_t>(source_)].checksDispatchedLines;
    }
    // A line read on this thread, from whichever source is chosen.
    bool ReadHere(TraceLine& line, bool dispatched);
    [[noreturn]] static void ThrowDumpLimit();

    platform::TextFile file_;
    std::unique_ptr<ReadAheadReader> ahead_;  // while the local file is read ahead
    bool readAheadEnabled_ = true;
    ReadProgress* progress_ = nullptr;
    Source source_ = Source::kLocalFile;
    CStreamSource* stream_ = nullptr;
    CDatabaseSource* database_ = nullptr;
    TraceLine putBack_;
    bool hasPutBack_ = false;
    bool afterModernBanner_ = false;
    // Local lines are read into it.
    char lineBuffer_[kLineBufferSize] = {};
    size_t lineLength_ = 0;
};
