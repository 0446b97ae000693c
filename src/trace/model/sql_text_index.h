#pragma once
// The parser's index of finished statements by SQL text: for each text, the finished statements
// with that text in list order, so the first of them is found without walking the list.
//
// An open-addressing table of small slots (part of the hash and an entry number) in front of an
// array of entries, so a lookup of a text that is not there touches one slot and nothing else,
// and nothing is allocated per statement. Entries live until Clear; a text whose statements have
// all left the index keeps its entry for the next one. An entry keeps the view of the text it was
// made for: that text must live until Clear (the parser's texts live as long as their statements,
// and the parser clears the index whenever it releases statements). An entry's number stays the
// same until Clear, so a caller that keeps it (the parser, for an active statement whose text it
// looked up when the statement opened) can append without looking the text up again.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// The hash of a statement's SQL text by which the parser finds texts again.
inline uint64_t HashSqlText(std::string_view text) { return std::hash<std::string_view>()(text); }

template <typename Iterator>
class SqlTextIndex {
public:
    static constexpr uint32_t kNoEntry = UINT32_MAX;

    void Clear() {
        slots_.clear();
        entries_.clear();
        links_.clear();
        freeLink_ = kNone;
    }

    static uint64_t Hash(std::string_view text) { return HashSqlText(text); }

    // Asks for the memory a lookup of `hash` reads first, ahead of the lookup.
    void Prefetch(uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
    }

    // The statement becomes the last of those with this text; hash is Hash(text).
    void Append(std::string_view text, uint64_t hash, Iterator it) { Append(FindOrAdd(text, hash), it); }

    // The number of the entry of this text, or kNoEntry when there is none.
    uint32_t Find(std::string_view text, uint64_t hash) const {
        if (slots_.empty()) return kNoEntry;
        size_t freeSlot = 0;
        return Probe(text, hash, freeSlot);
    }

    // The number of the entry of this text, made (with no statement) when there is none; the
    // text must then live until Clear.
    uint32_t FindOrAdd(std::string_view text, uint64_t hash) {
        // At most half the slots in use, so probe runs stay short.
        if (entries_.size() + 1 > slots_.size() / 2) Grow();
        size_t freeSlot = 0;
        const uint32_t found = Probe(text, hash, freeSlot);
        if (found != kNoEntry) return found;
        Entry entry;
        entry.text = text;
        entry.hash = hash;
        entries_.push_back(entry);
        slots_[freeSlot] = Slot{Tag(hash), static_cast<uint32_t>(entries_.size())};
        return static_cast<uint32_t>(entries_.size() - 1);
    }

    // By the number Find or FindOrAdd gave since the last Clear, as above.
    void Append(uint32_t number, Iterator it) {
        Entry& entry = entries_[number];
        if (!entry.hasFirst) {
            entry.first = it;
            entry.hasFirst = true;
            return;
        }
        const uint32_t link = NewLink(it);
        if (entry.moreTail == kNone) {
            entry.moreHead = link;
        } else {
            links_[entry.moreTail].next = link;
        }
        entry.moreTail = link;
    }
    // Takes the first statement of the entry out of the index; false when it has none.
    bool TakeFirst(uint32_t number, Iterator& it) {
        Entry& entry = entries_[number];
        if (!entry.hasFirst) return false;
        it = entry.first;
        if (entry.moreHead == kNone) {
            entry.hasFirst = false;
            return true;
        }
        const uint32_t link = entry.moreHead;
        entry.first = links_[link].it;
        entry.moreHead = links_[link].next;
        if (entry.moreHead == kNone) entry.moreTail = kNone;
        links_[link].next = freeLink_;
        freeLink_ = link;
        return true;
    }

private:
    static constexpr uint32_t kNone = kNoEntry;
    // tag: the upper half of the hash; entry: 1-based entry number, 0 for a free slot.
    struct Slot {
        uint32_t tag = 0;
        uint32_t entry = 0;
    };
    struct Entry {
        std::string_view text;
        uint64_t hash = 0;
        Iterator first{};
        uint32_t moreHead = kNone;  // the further statements, in order, through links_
        uint32_t moreTail = kNone;
        bool hasFirst = false;
    };
    struct Link {
        Iterator it{};
        uint32_t next = kNone;
    };

    static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

    // The same text, without reading it when it is the very text the entry was made for.
    static bool Same(std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.data() == b.data() || a == b);
    }

    // The entry of this text, or kNone with `freeSlot` at the free slot that ends its probe run.
    // There must be slots.
    uint32_t Probe(std::string_view text, uint64_t hash, size_t& freeSlot) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0) {
                freeSlot = i;
                return kNone;
            }
            if (slot.tag == Tag(hash)) {
                const Entry& entry = entries_[slot.entry - 1];
                if (entry.hash == hash && Same(entry.text, text)) return slot.entry - 1;
            }
        }
    }

    void Grow() {
        std::vector<Slot> slots(slots_.empty() ? 64 : slots_.size() * 2);
        const size_t mask = slots.size() - 1;
        for (size_t n = 0; n < entries_.size(); ++n) {
            size_t i = static_cast<size_t>(entries_[n].hash) & mask;
            while (slots[i].entry != 0) i = (i + 1) & mask;
            slots[i] = Slot{Tag(entries_[n].hash), static_cast<uint32_t>(n + 1)};
        }
        slots_.swap(slots);
    }

    uint32_t NewLink(Iterator it) {
        if (freeLink_ == kNone) {
            links_.push_back(Link{it, kNone});
            return static_cast<uint32_t>(links_.size() - 1);
        }
        const uint32_t link = freeLink_;
        freeLink_ = links_[link].next;
        links_[link] = Link{it, kNone};
        return link;
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::vector<Link> links_;
    uint32_t freeLink_ = kNone;
};
