#pragma once
// The order of statements by a sort key, highest measure first.

#include <cstdint>

#include "trace/statement.h"

// True when a's measure for `key` (0 to 7) is greater than b's, so a goes before b. Keys 0, 3, 4,
// 5 and 7 compare sortTotals count, disk, query, current and rows as unsigned 64-bit values,
// keys 1 and 2 its cpu and elapsed, key 6 the mis of the first PARSE record (0 without one).
// Any other key compares nothing as greater.
bool CompareStatements(const CTraceStatement& a, const CTraceStatement& b, uint32_t key);
