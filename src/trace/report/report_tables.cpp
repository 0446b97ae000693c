/*
 * Builds the report's tables and labelled lines as values, and offers small helpers for its
 * headlines, size estimates and section ids. The row templates of report_rows.h decide which cells
 * there are; TableCells and FactCells receive those calls and store them in a Table or in Facts.
 * Header and time facts are put together here directly. The prefetch functions are meant to be
 * called with a rising index while the shown statements are walked, since each call prepares
 * entries further on.
 */
#include "trace/report/report_tables.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/files/utf8_cut.h"
#include "trace/document/fixed_point.h"
#include "trace/report/statement_identity.h"

namespace report {

namespace {

// Indexed by the value of WaitClass, so the order must stay that of the enum.
constexpr std::string_view kWaitClassNames[kWaitClassCount] = {"Network", "I/O", "Buffer", "Lock", "Latch", "Other"};

std::string Fixed(double v) {
    Fixed2Buffer buf;
    return std::string(FormatFixed2(v, buf));
}

// The cells of report_rows.h collected into a Table.
class TableCells {
public:
    explicit TableCells(Table& table) : table_(table) {}
    void Row(bool total) {
        // Taken before the row's own cells are added, so it is the index of the row about to come:
        // 3 for the total after Parse, Execute and Fetch.
        if (total) table_.ruleBefore = table_.RowCount();
    }
    void Word(std::string_view word) { table_.AddCell(word); }
    void Text(std::string_view text) { table_.AddCell(text); }
    void Indented(size_t depth, std::string_view text) {
        // Blanks and text are appended to the table's own text as one open cell, which EndCell
        // then closes.
        table_.Text().append(depth, ' ');
        table_.Text() += text;
        table_.EndCell();
    }
    void Number(int64_t value, std::string_view prefix = {}) {
        // The prefix leaves the cell open, so the digits join it: "ORA-" and 942 become "ORA-942".
        table_.Text() += prefix;
        table_.AddNumber(value);
    }
    void Fixed(double value) {
        Fixed2Buffer buf;
        table_.AddCell(FormatFixed2(value, buf));
    }
    // The table is not told where a row ends, so every row must add exactly one cell per column or
    // the later cells shift.
    void EndRow() {}

private:
    Table& table_;
};

// The labelled lines of report_rows.h collected into Facts.
class FactCells {
public:
    explicit FactCells(Facts& facts) : facts_(facts) {}
    void Row(bool) {}
    // Opens a line with an empty value, which the next Word, Text or Number fills in through
    // back(). Those calls therefore need a Label before them.
    void Label(std::string_view label) { facts_.emplace_back(label, std::string()); }
    void Word(std::string_view word) { facts_.back().second = word; }
    void Text(std::string_view text) { facts_.back().second = text; }
    void Number(int64_t value, std::string_view prefix = {}) {
        facts_.back().second = std::string(prefix) + std::to_string(value);
    }
    void EndRow() {}

private:
    Facts& facts_;
};

}  // namespace

void Table::AddNumber(int64_t value) {
    // An int64_t takes at most 20 characters, sign included, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    AddCell(std::string_view(digits, static_cast<size_t>(end - digits)));
}

std::string Seconds(const TraceFigures& trace, double traceUnits) { return Fixed(trace.Seconds(traceUnits)); }

std::string Decimal2(double value) { return Fixed(value); }

std::string CountOf(size_t n, std::string_view thing) {
    // Only an "s" is added: 1 gives "1 statement", 0 gives "0 statements".
    return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

std::string_view WaitClassName(WaitClass waitClass) { return kWaitClassNames[static_cast<size_t>(waitClass)]; }

Facts HeaderFacts(const TraceFigures& trace) {
    std::string files;
    for (const std::string& f : trace.traceFiles) {
        if (!files.empty()) files += ", ";
        files += f;
    }
    // Any divisor other than 1000000 is reported as centiseconds and the older release.
    const bool micro = trace.timeDivisor == 1000000;
    std::string statements = std::to_string(trace.shown.size()) + " shown of " + CountOf(trace.statementCount, "statement");
    if (!trace.includeRecursive) statements += ", recursive statements left out";
    return {
        {"Trace files", files},
        {"Release", micro ? "9 or later" : "8 or earlier"},
        {"Time unit", micro ? "microseconds (1/1000000 s)" : "centiseconds (1/100 s)"},
        {"Session time", trace.sessionTime.empty() ? std::string("unknown") : trace.sessionTime},
        {"Span of tim", trace.hasTim ? std::to_string(trace.firstTim) + " to " + std::to_string(trace.lastTim) + " (" +
                                           Seconds(trace, static_cast<double>(trace.lastTim - trace.firstTim)) + " s)"
                                     : std::string("no tim")},
        {"Sorted by", SortKeyNames(trace.sortKeys)},
        {"Statements", statements},
    };
}

Table CallGrid(const TraceFigures& trace, const CallFigures (&calls)[kCallKindCount], const CallTotals& total) {
    Table t(kCallColumns, std::size(kCallColumns));
    t.Reserve(kCallKindCount + 1, 256);
    TableCells cells(t);
    CallRows(cells, trace, calls, total);
    return t;
}

Facts StatementFacts(const StatementFigures& s) {
    Facts facts;
    FactCells cells(facts);
    StatementFactRows(cells, s);
    return facts;
}

Table PlanTable(const CTraceStatement& statement) {
    Table t(kPlanColumns, std::size(kPlanColumns));
    TableCells cells(t);
    PlanRows(cells, statement);
    return t;
}

Table EventTable(const TraceFigures& trace, const std::vector<EventFigures>& events, bool withClass) {
    // The column count and the flag given to EventRows must agree: four columns without the class,
    // five with it.
    Table t(kEventColumns, withClass ? std::size(kEventColumns) : kEventColumnsWithoutClass);
    t.Reserve(events.size(), events.size() * 64);
    TableCells cells(t);
    EventRows(cells, trace, events, withClass);
    return t;
}

// Copies the events whose idle flag matches, in the trace's order; calls with true and false split
// the list between them.
std::vector<EventFigures> EventsOf(const TraceFigures& trace, bool idle) {
    std::vector<EventFigures> out;
    for (const EventFigures& e : trace.events) {
        if (e.idle == idle) out.push_back(e);
    }
    return out;
}

Facts TimeFacts(const TraceFigures& trace) {
    // Without tim values there is no span to subtract from, so a single line says so.
    if (!trace.hasTim) return {{"Time not accounted for", "no tim in the trace"}};
    return {
        {"Span of tim", Seconds(trace, static_cast<double>(trace.lastTim - trace.firstTim)) + " s"},
        {"Covered by calls and waits", Seconds(trace, static_cast<double>(trace.coveredTim)) + " s"},
        {"Time not accounted for", Seconds(trace, static_cast<double>(trace.Unaccounted())) + " s"},
    };
}

// Puts the SQL on one line: each stretch of white space becomes one blank, and leading and
// trailing ones vanish. With max 8, "select  * from t" becomes "select *...", so a cut line can
// take max + 3 bytes. The view returned points into `buf` and is good only as long as `buf` is.
std::string_view Headline(std::string_view sqlText, size_t max, HeadlineBuffer& buf) {
    max = std::min(max, kHeadlineMax);  // the line's max + 2 bytes (a blank, a byte) fit in buf
    // The cut depends on the first max + 1 bytes of the line only.
    size_t n = 0;
    bool blank = false;
    for (char c : sqlText) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space) {
            // The blank is only noted here and written before the next other character, so none is
            // left at the end; n == 0 drops those at the start.
            blank = n != 0;
            continue;
        }
        if (blank) buf[n++] = ' ';
        blank = false;
        buf[n++] = c;
        // One byte past max is enough to know the line must be cut, so long SQL is not read to its
        // end.
        if (n > max) break;
    }
    const std::string_view line(buf.data(), n);
    if (n <= max) return line;
    // May keep fewer than max bytes, since a cut at exactly max could split a UTF-8 character.
    const size_t kept = platform::CharacterPrefix(line, max).size();
    std::memcpy(buf.data() + kept, "...", 3);
    return std::string_view(buf.data(), kept + 3);
}

std::string Headline(std::string_view sqlText, size_t max) {
    HeadlineBuffer buf;
    // Copied into a string because the view points into the local buffer.
    return std::string(Headline(sqlText, max, buf));
}

size_t EstimateBytes(const StatementFigures& s) {
    // A merged statement holds a plan per closing and shows the first: count a short plan.
    const size_t planRows = std::min<size_t>(s.statRows, 24);
    // For 500 bytes of SQL, 30 plan rows and 5 events: 2400 + 1000 + 120 * 24 + 500 = 6780.
    return 2400 + 2 * s.sqlText.size() + 120 * planRows + 100 * s.events.size();
}

namespace {

// The lines of a statement's figures, from their place in the order alone.
void PrefetchFigures(const StatementFigures& s) {
    const char* at = reinterpret_cast<const char*>(&s);
    for (size_t offset = 0; offset < sizeof s; offset += 64) __builtin_prefetch(at + offset);
    // The figures need not start on a 64-byte boundary, so the steps can miss the last line: 128
    // bytes starting 32 into a line touch three lines, and the loop reaches two.
    __builtin_prefetch(at + sizeof s - 1);
}

}  // namespace

// Works at two distances because a statement's pointers can only be followed once its figures are
// loaded. At i = 10 it asks for the figures of 16 and for what those of 12 point to, which were
// themselves asked for at i = 6.
void PrefetchSections(const ShownStatements& shown, size_t i) {
    const size_t n = shown.size();
    // Written as a sum because n - 6 would wrap around for a list shorter than that.
    if (i + 6 < n) PrefetchFigures(shown[i + 6]);
    if (i + 2 < n) {
        const StatementFigures& s = shown[i + 2];
        __builtin_prefetch(s.statement);
        __builtin_prefetch(&s.statement->pic.sqlId);
        __builtin_prefetch(&s.statement->stats);
        __builtin_prefetch(&s.statement->isParseError);  // far from the rest
        __builtin_prefetch(s.sqlText.data());
        __builtin_prefetch(s.events.data());
    }
}

// The same scheme for list rows, needing only the figures and the start of the SQL text: those of
// entry i + 3 were asked for five calls earlier.
void PrefetchListRows(const ShownStatements& shown, size_t i) {
    const size_t n = shown.size();
    if (i + 8 < n) PrefetchFigures(shown[i + 8]);
    if (i + 3 < n) __builtin_prefetch(shown[i + 3].sqlText.data());
}

std::string SectionId(const StatementFigures& statement) {
    // Built from the rank alone, so ids differ only as far as ranks do.
    return std::string(kSectionIdPrefix) + std::to_string(statement.rank);
}

}  // namespace report
