/*
 * Finds a text by linear probing over a power-of-two slot table, appending it to the names when
 * the probe reaches a free slot.
 */
#include "trace/model/name_table.h"

NameTable::Entry NameTable::Add(std::string_view text, uint64_t hash) {
    // Growing before probing keeps the slot index valid and leaves free slots to end the loop:
    // with 32 names, 66 > 64 doubles the table.
    if ((names_.size() + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    for (; slots_[i].name != 0; i = (i + 1) & mask) {
        if (slots_[i].hash != hash) continue;
        const std::string& name = names_[slots_[i].name - 1];
        if (name == text) return {name, slots_[i].name};
    }
    names_.emplace_back(text);
    slots_[i] = Slot{hash, static_cast<uint32_t>(names_.size())};
    return {names_.back(), slots_[i].name};
}

void NameTable::Grow() {
    std::vector<Slot> slots(slots_.empty() ? 64 : slots_.size() * 2);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.name == 0) continue;
        // Stored names are distinct, so the kept hash places each without comparing texts.
        size_t i = static_cast<size_t>(slot.hash) & mask;
        while (slots[i].name != 0) i = (i + 1) & mask;
        slots[i] = slot;
    }
    slots_.swap(slots);
}
