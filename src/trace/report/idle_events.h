#pragma once
// Wait events during which the session waited for work rather than for a resource: the time a
// client thinks between calls, background processes sleeping on their timers, parallel slaves
// waiting for a task. The report keeps them apart from the waits that cost response time.

#include <string_view>
#include <vector>

namespace report {

// The idle event names, as data.
const std::vector<std::string_view>& IdleEventNames();

// Whether `name` is one of them (letter case ignored, whole names).
bool IsIdleEvent(std::string_view name);

}  // namespace report
