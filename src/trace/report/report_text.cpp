/*
 * Collects a report's text in order, either as a growing list of pieces or by passing each on to a
 * sink. With a sink the list stays at one piece, the tail, which is converted, handed over and
 * emptied before the next piece follows it. Finish has to come after the last append, since the
 * tail reaches the sink only there or in AddPiece.
 */
#include "trace/report/report_text.h"

#include <cstring>

namespace report {

// Once the sink has refused a piece, failed_ stays set and later pieces are dropped, so nothing is
// written beyond the gap.
void ReportText::Hand(std::string_view piece) {
    if (!failed_ && !piece.empty() && !sink_(piece)) failed_ = true;
}

std::string ReportText::AddPiece(std::string&& piece) {
    if (!sink_) {
        pieces_.push_back(std::move(piece));
        pieces_.emplace_back();
        return std::string();
    }
    std::string& tail = pieces_.back();
    ApplyLineEnds(tail);
    Hand(tail);
    tail.clear();
    Hand(piece);
    piece.clear();
    return std::move(piece);
}

void AppendLines(std::string& out, std::string_view text, std::string_view eol) {
    if (eol.size() == 1) {
        out += text;
        return;
    }
    const char* at = text.data();
    const char* const end = at + text.size();
    while (const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)))) {
        out.append(at, lf);
        out += eol;
        at = lf + 1;
    }
    out.append(at, end);
}

void ReportText::ApplyLineEnds(std::string& piece, std::string& crlf) const {
    if (lineEnds_ == LineEnds::kLf || std::memchr(piece.data(), '\n', piece.size()) == nullptr) return;
    crlf.clear();
    // Room for one added byte in 16: a piece of 1600 bytes gets 1700, enough for 100 line feeds.
    crlf.reserve(piece.size() + piece.size() / 16);
    AppendLines(crlf, piece, LineEnd());
    piece.swap(crlf);
}

bool ReportText::Finish() {
    if (sink_) {
        ApplyLineEnds(pieces_.back());
        Hand(pieces_.back());
        pieces_.back().clear();
    }
    return !failed_;
}

size_t ReportText::Size() const {
    size_t size = 0;
    for (const std::string& p : pieces_) size += p.size();
    return size;
}

std::string ReportText::Joined() const {
    std::string all;
    all.reserve(Size());
    for (const std::string& p : pieces_) all += p;
    return all;
}

}  // namespace report
