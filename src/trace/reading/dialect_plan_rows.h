#pragma once
// The row-source statistics of a STAT line's op text as 10g and later write them:
// "TABLE ACCESS FULL OOF (cr=21626 pr=0 pw=0 str=1 time=82010 us cost=4418 size=3499902 card=37233)",
// where 9.2 wrote "(cr=7 r=0 w=0 time=210 us)": physical reads are pr=, writes pw=, and the
// optimizer's estimates follow the time.

#include <cstdint>
#include <string_view>

namespace dialect {

struct ModernRowSource {
    int64_t cr = 0;  // numbers that cannot be read stay 0
    int64_t pr = 0;  // the plan row's r
    int64_t pw = 0;  // the plan row's w
    // "<n> us" alone (a view into the op text), or "<n>" when no " us" follows; empty without time=.
    std::string_view time;
};

// Whether `op` holds the statistics of this form ("(cr=" and " pr="); if so, they go into `out`.
bool ReadModernRowSource(std::string_view op, ModernRowSource& out);

}  // namespace dialect
