#pragma once
// A report's text as pieces in order, so sections formatted on other threads join it without
// being copied, and the whole is written out piece by piece.

#include <string>
#include <string_view>
#include <vector>

namespace report {

class ReportText {
public:
    ReportText() : pieces_(1) {}
    // The piece being appended to.
    std::string& Tail() { return pieces_.back(); }
    // Puts `pieces` after what the text holds; appends go after them.
    void AddPieces(std::vector<std::string>&& pieces);
    size_t Size() const;
    std::string Joined() const;
    const std::vector<std::string>& Pieces() const { return pieces_; }

private:
    std::vector<std::string> pieces_;
};

}  // namespace report
