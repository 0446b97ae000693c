#pragma once
// Wait classes of the summary documents: which kind of resource an Oracle wait event waited for.

#include <array>
#include <cstddef>
#include <string_view>

enum class WaitClass : int { Network = 0, IO = 1, Buffer = 2, Lock = 3, Latch = 4, Other = 5 };

constexpr size_t kWaitClassCount = 6;

struct WaitClassRow {
    std::string_view name;
    WaitClass waitClass;
};

// The known wait event names. Every name not listed here is of class Other.
extern const std::array<WaitClassRow, 72> waitClassTable;

// The class of the first table row whose name equals `name` without regard to letter case
// (whole names, no trimming); Other when none does. The classes of 8i/9i traces.
WaitClass ClassifyWait(std::string_view name);

// Families of the wait events that 10g and later added ("enq: TX - row lock contention",
// "latch: cache buffers chains", "direct path read temp", ...), by the start of their names.
struct WaitPrefixRow {
    std::string_view prefix;
    WaitClass waitClass;
};
extern const std::array<WaitPrefixRow, 16> modernWaitPrefixTable;

// The class of a wait of a 10g-or-later trace: ClassifyWait's when the exact-name table names
// the event, else that of the first prefix row the name begins with (without regard to letter
// case), else Other.
WaitClass ClassifyModernWait(std::string_view name);
