#pragma once
// The parser's active statements by cursor number: for each cursor in use, its statements in the
// order they were added. Almost always a cursor has one, which sits in the cursor's slot of an
// open-addressing table, so finding a cursor's statement reads one slot of a table that stays
// small enough for the caches (with thousands of cursors open, a node-based map costs a miss per
// node, and one allocation per statement opened). Further statements of a cursor go to a side
// list of their own.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Iterator>
class CursorTable {
public:
    // The first statement of `cursor`; false when the cursor has none.
    bool Front(int64_t cursor, Iterator& it) const {
        const size_t i = Find(cursor);
        if (i == kNotFound) return false;
        it = slots_[i].first;
        return true;
    }

    // `it` becomes the last statement of `cursor`.
    void PushBack(int64_t cursor, Iterator it) {
        size_t i = Find(cursor);
        if (i != kNotFound) {
            Slot& slot = slots_[i];
            if (slot.more == kNone) slot.more = NewMore();
            more_[slot.more].push_back(it);
            return;
        }
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        i = Home(cursor);
        while (slots_[i].used) i = (i + 1) & Mask();
        slots_[i] = Slot{it, kNone, cursor, true};
        ++used_;
    }

    // Removes `it` from the statements of `cursor`; nothing happens when it is not among them.
    void Erase(int64_t cursor, Iterator it) {
        const size_t i = Find(cursor);
        if (i == kNotFound) return;
        Slot& slot = slots_[i];
        if (slot.first != it) {
            if (slot.more == kNone) return;
            std::vector<Iterator>& more = more_[slot.more];
            for (size_t n = 0; n < more.size(); ++n) {
                if (more[n] == it) {
                    more.erase(more.begin() + static_cast<std::ptrdiff_t>(n));
                    break;
                }
            }
        } else if (slot.more != kNone) {
            std::vector<Iterator>& more = more_[slot.more];
            slot.first = more.front();
            more.erase(more.begin());
        } else {
            RemoveSlot(i);
            return;
        }
        if (more_[slot.more].empty()) {
            freeMore_.push_back(slot.more);
            slot.more = kNone;
        }
    }

    // How many cursors have statements.
    size_t size() const { return used_; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kNotFound = SIZE_MAX;
    struct Slot {
        Iterator first{};
        uint32_t more = kNone;  // index into more_ of the cursor's further statements
        int64_t cursor = 0;
        bool used = false;
    };

    size_t Mask() const { return slots_.size() - 1; }
    // Cursor numbers are mostly small and consecutive: a multiplicative hash spreads them.
    size_t Home(int64_t cursor) const {
        return static_cast<size_t>((static_cast<uint64_t>(cursor) * 0x9E3779B97F4A7C15ull) >> 32) &
               Mask();
    }

    size_t Find(int64_t cursor) const {
        if (used_ == 0) return kNotFound;
        for (size_t i = Home(cursor);; i = (i + 1) & Mask()) {
            const Slot& slot = slots_[i];
            if (!slot.used) return kNotFound;
            if (slot.cursor == cursor) return i;
        }
    }

    // Linear probing without tombstones: the slots after a removed one that would no longer be
    // found move back into the gap.
    void RemoveSlot(size_t gap) {
        for (size_t j = (gap + 1) & Mask(); slots_[j].used; j = (j + 1) & Mask()) {
            const size_t home = Home(slots_[j].cursor);
            // Whether `home` lies cyclically in (gap, j]: then the entry stays reachable where it is.
            const bool stays = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
            if (!stays) {
                slots_[gap] = slots_[j];
                gap = j;
            }
        }
        slots_[gap] = Slot{};
        --used_;
    }

    void Grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (!slot.used) continue;
            size_t i = Home(slot.cursor);
            while (slots_[i].used) i = (i + 1) & Mask();
            slots_[i] = slot;
        }
    }

    uint32_t NewMore() {
        if (!freeMore_.empty()) {
            const uint32_t n = freeMore_.back();
            freeMore_.pop_back();
            return n;
        }
        more_.emplace_back();
        return static_cast<uint32_t>(more_.size() - 1);
    }

    std::vector<Slot> slots_;
    std::vector<std::vector<Iterator>> more_;
    std::vector<uint32_t> freeMore_;
    size_t used_ = 0;
};
