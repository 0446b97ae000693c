#pragma once
// The parameters of a WAIT line as 10g and later write them: named after the event
// ("ela= 335 file#=414 block#=3286763 blocks=1 obj#=89440 tim=5793964643459",
// "ela= 2 driver id=675562835 #bytes=1 p3=0 obj#=89437 tim=..."), where 8i/9i wrote
// "ela= 12 p1=1 p2=2 p3=3". The line's tim= is when the wait ended.

#include <cstdint>
#include <string_view>

namespace dialect {

struct WaitParameters {
    bool hasEla = false;  // "ela=" and a number were found after "nam="
    int64_t ela = 0;
    // The first three name=number pairs after ela, leaving out obj# and tim; those not there stay 0.
    int64_t p1 = 0;
    int64_t p2 = 0;
    int64_t p3 = 0;
    uint32_t parameterCount = 0;  // how many of p1, p2, p3 the line gave
    bool hasTim = false;
    int64_t tim = 0;  // the line's tim: when the wait ended
    // When the wait began: tim minus ela (64-bit, wrapping); 0 without tim.
    int64_t StartTim() const {
        return hasTim ? static_cast<int64_t>(static_cast<uint64_t>(tim) - static_cast<uint64_t>(ela)) : 0;
    }
};

// Reads the ela and the name=number pairs of a WAIT line. A pair's name runs from the blank
// after the previous number up to its '=' and may hold blanks and symbols ("driver id",
// "#bytes", "100*mode+namespace"); the pairs end at the first name without a decimal number
// (or with text right after the number). Works for the 8i/9i form too, whose pairs are p1, p2, p3.
WaitParameters ReadWaitParameters(std::string_view line);

}  // namespace dialect
