/*
 * Draws and wipes a one-line report of how far a read has come. BytesRead decides by the clock
 * whether to redraw, Text builds the wording, and Write sends it with its control characters to
 * the descriptor. Finish, which the destructor also calls, clears a drawn line and turns drawing
 * off.
 */
#include "progress.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace cli {

double SteadyClock::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ProgressLine::ProgressLine(int fd, const Clock& clock, uint64_t total, bool enabled)
    : fd_(fd), clock_(clock), total_(total), active_(enabled && ::isatty(fd) == 1), start_(clock.Now()) {}

ProgressLine::~ProgressLine() { Finish(); }

namespace {

std::string Size(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

}  // namespace

std::string ProgressLine::Text(uint64_t bytes, uint64_t total, double elapsed) {
    std::string text = Size(static_cast<double>(bytes));
    if (total > 0) {
        char percent[16];
        // Integer division rounds down, so 100% waits for the last byte: 199 of 200 gives 99.
        std::snprintf(percent, sizeof percent, " (%d%%)", static_cast<int>(bytes * 100 / total));
        text += " of " + Size(static_cast<double>(total)) + percent;
    }
    char tail[48];
    std::snprintf(tail, sizeof tail, ", %s/s, %.1f s", Size(elapsed > 0 ? bytes / elapsed : 0).c_str(), elapsed);
    return text + tail;
}

void ProgressLine::BytesRead(uint64_t bytes) {
    if (!active_) return;
    double now = clock_.Now();
    double elapsed = now - start_;
    // With a start at 0, reads at 0.9, 1.0, 1.1 and 1.25 s draw at 1.0 and 1.25 only.
    if (elapsed < kDelay || (drawn_ && now - lastDrawn_ < kInterval)) return;
    // Back to the line's start, the text, and the rest of the old line cleared.
    Write("\rkorvutrace: reading " + Text(bytes, total_, elapsed) + "\033[K");
    lastDrawn_ = now;
    drawn_ = true;
}

void ProgressLine::Finish() {
    if (drawn_) Write("\r\033[K");
    drawn_ = false;
    active_ = false;
}

void ProgressLine::Write(const std::string& text) const {
    size_t done = 0;
    // A write may take only part of the text, so the next one goes on from there.
    while (done < text.size()) {
        ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a progress line is not worth failing the command for
        done += static_cast<size_t>(n);
    }
}

}  // namespace cli
