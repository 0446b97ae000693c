#pragma once
// The order of statements by a sort key, highest measure first.

#include <cstdint>

#include "trace/model/sort_options.h"
#include "trace/model/statement.h"

// True when a's measure for `key` (0 to 7) is greater than b's, so a goes before b. Keys 0, 3, 4,
// 5 and 7 compare sortTotals count, disk, query, current and rows as unsigned 64-bit values,
// keys 1 and 2 its cpu and elapsed, key 6 the mis of the first PARSE record (0 without one).
// Any other key compares nothing as greater.
bool CompareStatements(const CTraceStatement& a, const CTraceStatement& b, uint32_t key);

// Adds into each statement's sortTotals the call totals of the kinds `options` names, then orders
// the statements by its key, equal measures keeping their order. `List` is a std::list (or pmr
// list) of CTraceStatement or of a type derived from it. Returns whether it sorted: a key above 7
// leaves the order and the sort totals alone.
template <class List>
bool SortStatements(List& statements, const CSortOptions& options) {
    const uint32_t key = options.GetKey();
    if (key > 7) return false;
    const bool prs = options.IsParse();
    const bool exe = options.IsExec();
    const bool fch = options.IsFetch();
    for (CTraceStatement& s : statements) {
        if (prs) s.sortTotals.Add(s.parseTotals);
        if (exe) s.sortTotals.Add(s.execTotals);
        if (fch) s.sortTotals.Add(s.fetchTotals);
    }
    // list::sort is stable: equal measures keep the closing order.
    statements.sort(
        [key](const CTraceStatement& a, const CTraceStatement& b) { return CompareStatements(a, b, key); });
    return true;
}
