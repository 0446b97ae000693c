/*
 * Switches between the line sources, starts and stops reading ahead, and reads lines on the
 * caller's thread. ReadHere serves as the path for lines neither handed back nor read ahead: it
 * fetches from the chosen source, fills the line without scanned fields, and then applies the
 * marker check.
 */
#include "trace/reading/line_reader.h"

#include <algorithm>

#include "exceptions/exceptions.h"

TraceLine TraceLine::Prefix(size_t length) const {
    if (text.size() <= length) return *this;
    TraceLine cut = *this;
    cut.text = text.substr(0, length);
    cut.scan = nullptr;
    return cut;
}

LineReader::~LineReader() = default;

bool LineReader::OpenFile(const std::string& name) { return file_.Open(name, "r"); }

bool LineReader::SeekFile(int64_t offset) { return file_.Seek(offset); }

void LineReader::CloseFile() { file_.Close(); }

void LineReader::ReadFile() { source_ = Source::kLocalFile; }

void LineReader::ReadStream(CStreamSource& source) {
    source_ = Source::kStream;
    stream_ = &source;
}

void LineReader::ReadDatabase(CDatabaseSource& source) {
    source_ = Source::kDatabase;
    database_ = &source;
}

void LineReader::ForgetSource() {
    // source_ stays as it was; a stream or database read then meets the null pointer and reports
    // the end.
    stream_ = nullptr;
    database_ = nullptr;
}

bool LineReader::StartReadAhead(unsigned threads) {
    if (!readAheadEnabled_) return false;
    // The open file moves into the read-ahead reader, so later reads must go through ahead_.
    ahead_ = std::make_unique<ReadAheadReader>(std::move(file_), kLineBufferSize, threads, progress_);
    return true;
}

void LineReader::StopReadAhead() {
    ahead_.reset();
    // A line handed back may still point into the reader just destroyed, so it is dropped too.
    hasPutBack_ = false;
}

void LineReader::ThrowDumpLimit() {
    throw exceptions::ExceptionBase("TraceParser", "CTraceParser::Parse", "Parse",
                                    "Trace file has reached max_dump_file_size!");
}

const char* LineReader::ReadFromFile() {
    if (!file_.IsOpen() || file_.AtEnd()) return nullptr;
    size_t length = 0;
    if (file_.GetLinePiece(lineBuffer_, kLineBufferSize, length) == 0) return nullptr;
    lineLength_ = length;
    return lineBuffer_;
}

bool LineReader::ReadHere(TraceLine& line, bool dispatched) {
    std::string_view text;
    if (source_ == Source::kLocalFile) {
        if (ReadFromFile() == nullptr) return false;
        // The stored length keeps a line with a zero byte whole; the other sources' lines end at
        // their first one.
        text = std::string_view(lineBuffer_, lineLength_);
    } else {
        const char* read = source_ == Source::kStream ? ReadFromStream() : ReadFromDatabase();
        if (read == nullptr) return false;
        text = read;
    }
    line = TraceLine(text);
    // The cheap text test comes first, so ordinary lines skip ClassifyMarker.
    if (Checks(dispatched) && grammar::IsDumpLimitMarker(text)) CheckMarker(dialect::ClassifyMarker(text));
    return true;
}
