/*
 * Appends texts to the newest block and counts, per block, the entries in TextBlockRefs that name
 * it. Add copies a text and registers its block through Use; AddShared first probes a hash table
 * for an equal text and falls back to Add. Release gives back each registered use through Drop,
 * which frees a block at its last use unless it is the newest. Table slots of freed blocks are
 * skipped until RebuildShared leaves them out.
 */
#include "trace/model/text_arena.h"

#include <algorithm>
#include <cstring>

std::string_view TextArena::Add(std::string_view text, TextBlockRefs& refs) {
    if (text.empty()) return std::string_view();
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < text.size()) {
        // A text larger than a block gets a block of its own size.
        Block block;
        block.size = text.size() > kBlockSize ? text.size() : kBlockSize;
        block.data.reset(new char[block.size]);
        // Growing the vector moves the owning pointers, not the characters, so views handed out
        // earlier stay valid.
        blocks_.push_back(std::move(block));
    }
    const auto number = static_cast<uint32_t>(blocks_.size() - 1);
    Block& block = blocks_.back();
    char* stored = block.data.get() + block.used;
    std::memcpy(stored, text.data(), text.size());
    block.used += text.size();
    Use(number, refs);
    return std::string_view(stored, text.size());
}

std::string_view TextArena::AddShared(std::string_view text, uint64_t hash, TextBlockRefs& refs) {
    if (text.empty() || text.size() > UINT32_MAX) return Add(text, refs);
    // With 512 of 1024 slots in use, 513 * 2 exceeds 1024 and the table is rebuilt, so a probe
    // always reaches an empty slot.
    if ((sharedUsed_ + 1) * 2 > shared_.size()) RebuildShared(std::max<size_t>(1024, (LiveShared() + 1) * 4));
    const auto tag = static_cast<uint32_t>(hash);
    const size_t mask = shared_.size() - 1;
    size_t i = tag & mask;
    for (; shared_[i].block != SharedSlot::kEmpty; i = (i + 1) & mask) {
        const SharedSlot& slot = shared_[i];
        if (slot.tag != tag || slot.length != text.size()) continue;
        const char* data = blocks_[slot.block].data.get();
        if (data == nullptr) continue;  // its block was released
        const char* stored = data + slot.offset;
        // The tag holds only 32 bits of the hash, so the bytes decide.
        if (std::memcmp(stored, text.data(), text.size()) != 0) continue;
        Use(slot.block, refs);
        return std::string_view(stored, text.size());
    }
    // Add leaves the table alone, so slot i is still the free one, and it writes to the last
    // block.
    std::string_view stored = Add(text, refs);
    const auto block = static_cast<uint32_t>(blocks_.size() - 1);
    shared_[i] = {block, static_cast<uint32_t>(stored.data() - blocks_[block].data.get()), static_cast<uint32_t>(text.size()), tag};
    ++sharedUsed_;
    return stored;
}

void TextArena::RebuildShared(size_t capacity) {
    size_t size = 1;
    while (size < capacity) size *= 2;
    std::vector<SharedSlot> old;
    old.swap(shared_);
    shared_.assign(size, SharedSlot());
    sharedUsed_ = 0;
    const size_t mask = size - 1;
    for (const SharedSlot& slot : old) {
        if (slot.block == SharedSlot::kEmpty || !blocks_[slot.block].data) continue;
        size_t i = slot.tag & mask;
        while (shared_[i].block != SharedSlot::kEmpty) i = (i + 1) & mask;
        shared_[i] = slot;
        ++sharedUsed_;
    }
}

size_t TextArena::LiveShared() const {
    size_t live = 0;
    for (const SharedSlot& slot : shared_) live += slot.block != SharedSlot::kEmpty && blocks_[slot.block].data;
    return live;
}

void TextArena::Use(uint32_t block, TextBlockRefs& refs) {
    const uint32_t last = refs.latest != TextBlockRefs::kNone ? refs.latest : refs.first;
    if (last == block) return;
    if (refs.first == TextBlockRefs::kNone) {
        refs.first = block;
    } else {
        // Texts put in blocks 3, 5 and 7 in turn leave first at 3, latest at 7 and 5 in more.
        if (refs.latest != TextBlockRefs::kNone) refs.more.push_back(refs.latest);
        refs.latest = block;
    }
    ++blocks_[block].users;
}

void TextArena::Drop(uint32_t block) {
    if (block == TextBlockRefs::kNone || block >= blocks_.size()) return;
    Block& b = blocks_[block];
    // The newest block is kept for the texts still to come.
    if (b.users > 0 && --b.users == 0 && block + 1 != blocks_.size()) {
        // The emptied entry stays in the vector, since block numbers are indexes into it.
        b.data.reset();
        b.size = b.used = 0;
    }
}

void TextArena::Release(TextBlockRefs& refs) {
    Drop(refs.first);
    Drop(refs.latest);
    for (uint32_t block : refs.more) Drop(block);
    // With the refs cleared, a second Release drops nothing.
    refs = TextBlockRefs();
}
