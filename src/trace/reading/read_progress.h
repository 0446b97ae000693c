#pragma once
// Told how far the reading of a trace has come, for a host that shows it.

#include <cstdint>

class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    // The bytes and the lines (pieces of at most a line buffer) read so far; both only grow.
    // Called on the thread that reads, which need not be the parser's, one call at a time.
    virtual void Read(uint64_t bytes, uint64_t lines) = 0;
};
