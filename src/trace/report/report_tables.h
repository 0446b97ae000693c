#pragma once
// The report's content as tables and labelled lines, independent of how a layout draws them:
// the text layout pads columns, the page layout makes HTML tables of the same cells.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trace/report/measures.h"
#include "trace/report/report_rows.h"

namespace report {

// A table's cells, row by row, kept one after the other in one text, so a table of many cells
// costs a few allocations; its columns are the table kind's own (static) ones.
class Table {
public:
    static constexpr size_t kNoRule = static_cast<size_t>(-1);
    static constexpr size_t kMaxColumns = 8;

    Table(const Column* columns, size_t columnCount) : columns_(columns), columnCount_(columnCount) {}

    size_t ColumnCount() const { return columnCount_; }
    const Column& ColumnAt(size_t c) const { return columns_[c]; }
    size_t RowCount() const { return ends_.size() / columnCount_; }
    bool Empty() const { return ends_.empty(); }
    std::string_view Cell(size_t row, size_t column) const {
        const size_t i = row * columnCount_ + column;
        const size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }

    // Every cell's text, one after the other.
    std::string_view AllCells() const { return text_; }

    // The next cell, in row order: its text appended to Text(), then EndCell.
    std::string& Text() { return text_; }
    void EndCell() { ends_.push_back(text_.size()); }
    void AddCell(std::string_view cell) {
        text_ += cell;
        EndCell();
    }
    void AddNumber(int64_t value);
    void Reserve(size_t rows, size_t bytes) {
        ends_.reserve(rows * columnCount_);
        text_.reserve(bytes);
    }

    size_t ruleBefore = kNoRule;  // a row set off by a rule (the total)

private:
    const Column* columns_;
    size_t columnCount_;
    std::string text_;
    std::vector<size_t> ends_;
};

// Labelled lines, such as the header's.
using Facts = std::vector<std::pair<std::string_view, std::string>>;

// "%.2f" of trace units in seconds.
std::string Seconds(const TraceFigures& trace, double traceUnits);
// "1 statement", "2 statements".
std::string CountOf(size_t n, std::string_view thing);
// "%.2f" of a value as it is.
std::string Decimal2(double value);

// The header: trace files, release, time unit, session time, span of tim, order, statements.
Facts HeaderFacts(const TraceFigures& trace);
// The tables and lines of report_rows.h (CallRows, StatementFactRows, PlanRows, EventRows).
Table CallGrid(const TraceFigures& trace, const CallFigures (&calls)[kCallKindCount], const CallTotals& total);
Facts StatementFacts(const StatementFigures& statement);
Table PlanTable(const CTraceStatement& statement);
Table EventTable(const TraceFigures& trace, const std::vector<EventFigures>& events, bool withClass);
// The whole trace's events, idle ones (`idle` true) or the others.
std::vector<EventFigures> EventsOf(const TraceFigures& trace, bool idle);
// Span of tim, time covered, time not accounted for.
Facts TimeFacts(const TraceFigures& trace);
// A statement's SQL text on one line (white space runs made one blank), cut between characters
// to at most `max` bytes and "..." added when cut; in `buf`, `max` taken as at most kHeadlineMax.
constexpr size_t kHeadlineMax = 120;
using HeadlineBuffer = std::array<char, kHeadlineMax + 4>;
std::string_view Headline(std::string_view sqlText, size_t max, HeadlineBuffer& buf);
std::string Headline(std::string_view sqlText, size_t max);
// About how many bytes a statement's section takes, to make room ahead.
size_t EstimateBytes(const StatementFigures& statement);
// Asks for what the sections after shown[i] read, to be called before formatting each section in
// order: those are far apart in memory and long untouched. The figures of the section six ahead
// (by their place alone), then, those figures at hand by the time, the statement's lines, the SQL
// text and the events of the one two ahead.
void PrefetchSections(const ShownStatements& shown, size_t i);
// The same for the page's list, whose rows read the figures (eight ahead) and the SQL text
// (three ahead).
void PrefetchListRows(const ShownStatements& shown, size_t i);
// The id of a statement's section in the page, kSectionIdPrefix and its rank.
constexpr std::string_view kSectionIdPrefix = "s";
std::string SectionId(const StatementFigures& statement);

}  // namespace report
