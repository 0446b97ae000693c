#pragma once
// The progress line of a long read: on a terminal only, shown once a read has run for a second,
// redrawn at most four times a second, and wiped when the read is over, so nothing of it stays in
// the terminal or reaches a file or pipe.

#include <cstdint>
#include <string>

#include "trace_input.h"

namespace cli {

// Seconds from an arbitrary start; steady.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

class SteadyClock : public Clock {
public:
    double Now() const override;
};

class ProgressLine : public ReadProgress {
public:
    static constexpr double kDelay = 1.0;     // seconds before the line first shows
    static constexpr double kInterval = 0.25;  // seconds between redraws

    // Draws on fd when `enabled` and fd is a terminal. total: the bytes to read, 0 if unknown.
    ProgressLine(int fd, const Clock& clock, uint64_t total, bool enabled);
    ~ProgressLine() override;  // Finish
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // May be called on another thread than the one that made the line, one call at a time.
    void Read(uint64_t bytes, uint64_t /*lines*/) override { BytesRead(bytes); }
    void BytesRead(uint64_t bytes);
    // Wipes the line if it was drawn; later reads draw nothing.
    void Finish();
    // The line's text for `bytes` read after `elapsed` seconds, without control characters:
    // "12.0 MiB of 48.0 MiB (25%), 6.0 MiB/s, 2.0 s".
    static std::string Text(uint64_t bytes, uint64_t total, double elapsed);

private:
    void Write(const std::string& text) const;

    int fd_;
    const Clock& clock_;
    uint64_t total_;
    bool active_;
    double start_;
    double lastDrawn_ = -1;
    bool drawn_ = false;
};

}  // namespace cli
