#pragma once
// Deterministic generator of realistic SQL trace files for the benchmarks: top-level statements
// with recursive (dep=1) dictionary statements before some of them, SQL texts that repeat (so
// aggregation merges them) and texts seen once, multi-line and a few very long texts, BINDS
// blocks, WAIT lines of every wait class, STAT rows with row-source statistics and a few PARSE
// ERRORs. The same shape always gives the same bytes.
//
// Two dialects: release 9 (the default), and 19c: its banner, sqlid= and plh=, cursor numbers of
// 15 digits, " Bind#" blocks, waits with named parameters and tim=, CLOSE lines, the events of
// 10g and later, "*** YYYY-MM-DDTHH:MM:SS" stamps. The 19c trace of a shape holds the statements,
// SQL texts, calls, elapsed times, rows and wait times of the release-9 trace of that shape (what
// only 19c writes draws on a random sequence of its own), so their documents can be compared.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace bench {

enum class TraceDialect { Release9, Release19c };

struct TraceShape {
    uint64_t targetBytes = 0;      // stop once this many bytes were produced (0: no byte limit)
    uint64_t statementCount = 0;   // stop after this many top-level statements (0: no count limit)
    uint32_t openCursors = 40;     // top-level cursor numbers in use at once
    uint32_t distinctPercent = 30; // share of top-level statements whose SQL text is new
    uint32_t repeatedTexts = 500;  // size of the pool of repeated SQL texts
    bool lean = false;             // only the calls: no recursive statements, binds or extra waits
    uint64_t seed = 1;
    TraceDialect dialect = TraceDialect::Release9;
};

class TraceGenerator {
public:
    explicit TraceGenerator(const TraceShape& shape);

    // Appends the next piece of the trace (the header first, then one top-level statement with
    // the recursive statements before it) to out. Returns false, appending nothing, when done.
    bool Next(std::string& out);

    uint64_t BytesProduced() const { return bytes_; }
    uint64_t StatementsProduced() const { return statements_; }

private:
    uint64_t Random();
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Random() % n); }
    // Draws for what only the 19c dialect writes, apart from those both dialects share.
    uint32_t ModernBelow(uint32_t n);
    bool Modern() const { return shape_.dialect == TraceDialect::Release19c; }
    // The number the trace gives the cursor of a slot: the slot itself, or, in 19c, an address.
    int64_t CursorNumber(int64_t slot) const;
    void Header(std::string& out);
    void Header19c(std::string& out);
    void TimeStamp(std::string& out);
    void Close(std::string& out, int64_t cursor, int depth, int type);
    void TopLevel(std::string& out);
    void Recursive(std::string& out, uint32_t slot);
    void ParseError(std::string& out, int64_t cursor);
    void SqlText(std::string& out, int64_t cursor, int depth, const std::string& text, int uid);
    void Call(std::string& out, const char* kind, int64_t cursor, int depth, int mis, int rows, int og);
    void Wait(std::string& out, int64_t cursor, const char* name, uint64_t ela, int64_t p1, int64_t p2, int64_t p3);
    void Binds(std::string& out, int64_t cursor, int count);
    void Stats(std::string& out, int64_t cursor, int rows);
    std::string RepeatedText(uint32_t index) const;
    std::string DistinctText();

    TraceShape shape_;
    uint64_t state_;
    uint64_t modernState_;
    uint64_t bytes_ = 0;
    uint64_t statements_ = 0;
    uint64_t distinctSerial_ = 0;
    int64_t tim_ = 1046586568955488;
    bool headerDone_ = false;
    std::unordered_map<int64_t, uint32_t> planHash_;  // 19c: the plh of each cursor's statement
};

// The whole trace of a shape in memory (for the in-process benchmarks).
std::string GenerateTrace(const TraceShape& shape);

// Writes the trace of a shape to a file; false if it cannot be written.
bool WriteTrace(const TraceShape& shape, const std::string& path);

}  // namespace bench
