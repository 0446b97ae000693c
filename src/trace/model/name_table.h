#pragma once
// Each distinct short text (the wait event names of a trace) kept once, found by a hash the
// caller supplies, so the hash can be taken ahead of time, on the thread that scans the lines.
// Views it hands out stay valid as long as the table.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NameTable {
public:
    // The hash Intern expects.
    static uint64_t Hash(std::string_view text) {
        // Eight bytes at a time, each mixed in by a multiply and a shift.
        uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        uint64_t tail = 0;
        if (text.size() > i) std::memcpy(&tail, text.data() + i, text.size() - i);
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }

    // A stored text and its number: 1, 2, ... in the order the texts were first stored.
    struct Entry {
        std::string_view text;
        uint32_t number;
    };
    // The stored copy of `text`, stored now if it is new; `hash` is Hash(text).
    Entry Add(std::string_view text, uint64_t hash);
    std::string_view Intern(std::string_view text, uint64_t hash) { return Add(text, hash).text; }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t name = 0;  // 1-based index into names_; 0 for a free slot
    };
    void Grow();
    std::deque<std::string> names_;
    std::vector<Slot> slots_;
};

// A stored text as a key by where it lies. Names are stored once per distinct text (above), so
// an address is a cheap key; equal texts at different addresses just take one entry each.
struct NameAddress {
    const char* data;
    size_t size;
    explicit NameAddress(std::string_view text) : data(text.data()), size(text.size()) {}
    bool operator==(const NameAddress& o) const { return data == o.data && size == o.size; }
    struct Hash {
        size_t operator()(const NameAddress& k) const { return std::hash<const void*>{}(k.data) ^ k.size; }
    };
};
template <typename Value>
using NameAddressMap = std::unordered_map<NameAddress, Value, NameAddress::Hash>;
