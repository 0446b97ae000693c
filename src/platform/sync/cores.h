#pragma once
// How many cores this process may run on: what sizes its pools of worker threads.

namespace platform {

// The cores of this process's affinity (taskset, a container's limit), else all the machine
// has; at least 1. `std::thread::hardware_concurrency` counts every core even under taskset.
unsigned UsableCores();

}  // namespace platform
