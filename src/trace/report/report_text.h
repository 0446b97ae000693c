#pragma once
// A report's text as pieces in order, so sections formatted on other threads join it without
// being copied. Either kept in memory and written out piece by piece, or handed to a sink as each
// piece is finished (while later sections are still being formatted), with its line ends made
// CR LF where the sink wants them so.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// Appends `text` with each "\n" in it made `eol` ("\n" or "\r\n").
void AppendLines(std::string& out, std::string_view text, std::string_view eol);

class ReportText {
public:
    // Takes a finished piece; false when it could not be written.
    using Sink = std::function<bool(std::string_view piece)>;
    enum class LineEnds { kLf, kCrLf };

    // Keeps every piece (Pieces, Joined).
    ReportText() : pieces_(1) {}
    // Hands the pieces to `sink` in order, with `lineEnds`, and keeps none.
    ReportText(Sink sink, LineEnds lineEnds) : sink_(std::move(sink)), lineEnds_(lineEnds), pieces_(1) {}

    // The line end the sink gets: "\r\n" for kCrLf, else "\n".
    std::string_view LineEnd() const { return lineEnds_ == LineEnds::kCrLf ? "\r\n" : "\n"; }
    // The piece being appended to, written with "\n" line ends.
    std::string& Tail() { return pieces_.back(); }
    // Puts a piece formatted elsewhere, and already given this text's line ends by ApplyLineEnds,
    // after what the text holds; appends go after it. Returns the piece's memory, emptied, when
    // the piece went to the sink (for the next piece to be formatted into), else an empty string.
    std::string AddPiece(std::string&& piece);
    // Gives a piece written with "\n" this text's line ends, by way of `scratch` (whose memory
    // the piece may take, leaving its own). Safe on any thread.
    void ApplyLineEnds(std::string& piece, std::string& scratch) const;
    void ApplyLineEnds(std::string& piece) const {
        std::string scratch;
        ApplyLineEnds(piece, scratch);
    }
    // Hands the tail to the sink, if there is one. False when the sink failed at any piece.
    bool Finish();

    // Of a text that keeps its pieces:
    size_t Size() const;
    std::string Joined() const;
    const std::vector<std::string>& Pieces() const { return pieces_; }

private:
    void Hand(std::string_view piece);

    Sink sink_;
    LineEnds lineEnds_ = LineEnds::kLf;
    bool failed_ = false;
    std::vector<std::string> pieces_;
};

}  // namespace report
