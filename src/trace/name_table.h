#pragma once
// Each distinct short text (the wait event names of a trace) kept once, found by a hash the
// caller supplies, so the hash can be taken ahead of time, on the thread that scans the lines.
// Views it hands out stay valid as long as the table.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class NameTable {
public:
    // The hash Intern expects.
    static uint64_t Hash(std::string_view text) {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }

    // The stored copy of `text`, stored now if it is new; `hash` is Hash(text).
    std::string_view Intern(std::string_view text, uint64_t hash);

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t name = 0;  // 1-based index into names_; 0 for a free slot
    };
    void Grow();
    std::deque<std::string> names_;
    std::vector<Slot> slots_;
};
