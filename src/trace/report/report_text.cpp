#include "trace/report/report_text.h"

namespace report {

void ReportText::AddPieces(std::vector<std::string>&& pieces) {
    for (std::string& p : pieces) pieces_.push_back(std::move(p));
    pieces_.emplace_back();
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
