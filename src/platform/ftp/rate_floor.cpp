/*
 * Adds up waiting time and bytes until the floor is met, which opens a new window, or the time
 * runs out.
 */
#include "platform/ftp/rate_floor.h"

#include <algorithm>

namespace platform {
namespace ftp {

RateFloor::RateFloor(std::chrono::milliseconds window)
    : window_(std::max(window, std::chrono::milliseconds(1))),
      floorBytes_(std::max<uint64_t>(1, kBytesPerSecond * static_cast<uint64_t>(window_.count()) / 1000)) {}

void RateFloor::Restart() {
    waited_ = std::chrono::milliseconds(0);
    bytes_ = 0;
}

std::chrono::milliseconds RateFloor::WaitBudget() const {
    return std::max(window_ - waited_, std::chrono::milliseconds(0));
}

bool RateFloor::Account(std::chrono::milliseconds waited, size_t bytes) {
    waited_ += std::max(waited, std::chrono::milliseconds(0));
    bytes_ += bytes;
    // Bytes are tested before time, so a wait that overruns the window but reaches the floor still
    // passes.
    if (bytes_ >= floorBytes_) {
        Restart();
        return true;
    }
    return waited_ < window_;
}

}  // namespace ftp
}  // namespace platform
