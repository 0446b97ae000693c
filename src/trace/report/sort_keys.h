#pragma once
// The report's sort keys, by the names DBAs know from the classic trace formatter: three letters
// for the call kind (prs, exe, fch) and three for the figure (cnt, cpu, ela, dsk, qry, cu, row,
// mis). Several keys are summed into one measure, times in seconds and counts as they are.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/model/statement.h"

namespace report {

enum class CallKind { Parse = 0, Execute = 1, Fetch = 2 };
constexpr size_t kCallKindCount = 3;

enum class CallField { Count, Cpu, Elapsed, Disk, Query, Current, Rows, Misses };

// One call kind's figures of a statement: its totals and its library cache misses (the sum of
// the positive mis values of its calls).
struct CallFigures {
    CallTotals totals;
    int64_t misses = 0;
};

struct SortKey {
    std::string_view name;
    CallKind kind;
    CallField field;
};

// Every key there is, in the order the help text lists them.
const std::vector<SortKey>& SortKeyTable();

// "prsela,exeela" -> its keys; nullopt (with the offending name in `bad`) when a name is unknown
// or the list is empty.
std::optional<std::vector<SortKey>> ParseSortKeys(std::string_view text, std::string* bad = nullptr);

// The default: elapsed time of all calls.
std::vector<SortKey> DefaultSortKeys();

// The keys' names joined with commas.
std::string SortKeyNames(const std::vector<SortKey>& keys);

// The summed measure; times are divided by `timeDivisor` into seconds.
double SortMeasure(const std::vector<SortKey>& keys, const CallFigures (&calls)[kCallKindCount],
                   double timeDivisor);

}  // namespace report
