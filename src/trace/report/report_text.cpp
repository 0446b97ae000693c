#include "trace/report/report_text.h"

#include <cstring>

namespace report {

void ReportText::Hand(std::string_view piece) {
    if (!failed_ && !piece.empty() && !sink_(piece)) failed_ = true;
}

void ReportText::AddPiece(std::string&& piece) {
    if (!sink_) {
        pieces_.push_back(std::move(piece));
        pieces_.emplace_back();
        return;
    }
    std::string& tail = pieces_.back();
    ApplyLineEnds(tail);
    Hand(tail);
    tail.clear();
    Hand(piece);
    std::string().swap(piece);
}

void ReportText::ApplyLineEnds(std::string& piece) const {
    if (lineEnds_ == LineEnds::kLf) return;
    size_t lines = 0;
    for (const char* p = piece.data(); (p = static_cast<const char*>(std::memchr(p, '\n', piece.data() + piece.size() - p)));
         ++p) {
        ++lines;
    }
    if (lines == 0) return;
    // From the end, so each byte moves once.
    size_t from = piece.size();
    piece.resize(piece.size() + lines);
    size_t to = piece.size();
    while (from > 0) {
        const char c = piece[--from];
        piece[--to] = c;
        if (c == '\n') piece[--to] = '\r';
    }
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
