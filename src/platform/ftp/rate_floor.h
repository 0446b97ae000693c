#pragma once
// The low-speed limit of a data transfer: a transfer whose rate stays below a floor for one
// time-out window is ended, as a stalled one is after one time-out. Only the time spent waiting
// for the server counts, so a reader that pauses between reads (an incremental parse) is not
// taken for a slow server. No clock here: the caller measures its waits.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {
namespace ftp {

class RateFloor {
public:
    static constexpr uint64_t kBytesPerSecond = 1024;

    explicit RateFloor(std::chrono::milliseconds window);

    // A new transfer begins: a fresh window.
    void Restart();
    // How long the next wait for data may last before the window ends.
    std::chrono::milliseconds WaitBudget() const;
    // Counts one wait for data that lasted `waited` and brought `bytes` (0 when it timed out).
    // Once the window's bytes reach the floor a new window begins. False when the window is
    // over with fewer bytes than the floor: the transfer is too slow.
    bool Account(std::chrono::milliseconds waited, size_t bytes);

private:
    std::chrono::milliseconds window_;
    uint64_t floorBytes_;  // what one window must bring
    std::chrono::milliseconds waited_{0};
    uint64_t bytes_ = 0;
};

}  // namespace ftp
}  // namespace platform
