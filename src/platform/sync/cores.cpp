/*
 * Counts the processors in the affinity mask, falling back to the hardware count, or 1 if that is
 * unknown.
 */
#include "platform/sync/cores.h"

#include <sched.h>

#include <thread>

namespace platform {

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned all = std::thread::hardware_concurrency();
    return all == 0 ? 1 : all;
}

}  // namespace platform
