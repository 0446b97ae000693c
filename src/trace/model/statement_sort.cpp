/*
 * Ranks two statements by the measure the key selects, read from sortTotals, which must be filled
 * beforehand, or from the first parse record.
 */
#include "trace/model/statement_sort.h"

namespace {

int32_t FirstParseMisses(const CTraceStatement& s) { return s.parses.empty() ? 0 : s.parses.front().mis; }

// A negative sum ranks high: -1 compares as 2^64 - 1, above 5.
bool Greater(int64_t a, int64_t b) { return static_cast<uint64_t>(a) > static_cast<uint64_t>(b); }

}  // namespace

bool CompareStatements(const CTraceStatement& a, const CTraceStatement& b, uint32_t key) {
    const CallTotals& x = a.sortTotals;
    const CallTotals& y = b.sortTotals;
    switch (key) {
        case 0: return Greater(x.count, y.count);
        case 1: return x.cpu > y.cpu;
        case 2: return x.elapsed > y.elapsed;
        case 3: return Greater(x.disk, y.disk);
        case 4: return Greater(x.query, y.query);
        case 5: return Greater(x.current, y.current);
        // Compared signed, unlike the sums: a first mis of -1 ranks below the 0 of a statement
        // without parses.
        case 6: return FirstParseMisses(a) > FirstParseMisses(b);
        case 7: return Greater(x.rows, y.rows);
        default: return false;
    }
}
