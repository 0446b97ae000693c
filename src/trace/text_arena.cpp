/*
 * Copies texts into the newest block and notes its number in the caller's refs, which Release
 * walks to lower the user counts; numbers index blocks_, so entries are emptied in place, not
 * erased.
 */
#include "trace/text_arena.h"

#include <cstring>

std::string_view TextArena::Add(std::string_view text, TextBlockRefs& refs) {
    if (text.empty()) return std::string_view();
    // With 65000 of 65536 bytes used, a 600-byte text opens a new block and the 536 left stay
    // unused.
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < text.size()) {
        // A text larger than a block gets a block of its own size.
        Block block;
        block.size = text.size() > kBlockSize ? text.size() : kBlockSize;
        block.data.reset(new char[block.size]);
        blocks_.push_back(std::move(block));
    }
    const auto number = static_cast<uint32_t>(blocks_.size() - 1);
    Block& block = blocks_.back();
    // Growing blocks_ moves the Block but not its heap array, so earlier views hold.
    char* stored = block.data.get() + block.used;
    std::memcpy(stored, text.data(), text.size());
    block.used += text.size();
    Use(number, refs);
    return std::string_view(stored, text.size());
}

void TextArena::Use(uint32_t block, TextBlockRefs& refs) {
    // Add passes only the newest block, so checking the last number noted counts a statement once
    // per block.
    uint32_t last = !refs.more.empty() ? refs.more.back() : refs.second != TextBlockRefs::kNone ? refs.second : refs.first;
    if (last == block) return;
    if (refs.first == TextBlockRefs::kNone) {
        refs.first = block;
    } else if (refs.second == TextBlockRefs::kNone) {
        refs.second = block;
    } else {
        refs.more.push_back(block);
    }
    ++blocks_[block].users;
}

void TextArena::Drop(uint32_t block) {
    if (block == TextBlockRefs::kNone || block >= blocks_.size()) return;
    Block& b = blocks_[block];
    // The newest block is kept for the texts still to come.
    if (b.users > 0 && --b.users == 0 && block + 1 != blocks_.size()) {
        b.data.reset();
        b.size = b.used = 0;
    }
}

void TextArena::Release(TextBlockRefs& refs) {
    Drop(refs.first);
    Drop(refs.second);
    for (uint32_t block : refs.more) Drop(block);
    // Emptied refs keep a repeated Release from lowering a count twice.
    refs = TextBlockRefs();
}
