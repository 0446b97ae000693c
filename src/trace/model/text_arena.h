#pragma once
// The parser's storage for the texts of statement records: large blocks filled one after the
// other, so a stored text costs its bytes and nothing more. Each block counts the statements that
// keep texts in it and is released when the last of them goes. Texts that recur (the SQL texts of
// a trace, mostly) can be stored once and shared by every statement that has them.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

// Which blocks of a TextArena hold a statement's texts, so the blocks can be released with the
// statements that use them: the first, the latest (texts mostly go into the block the last one
// went to, which is then known without reading `more`), and those in between.
struct TextBlockRefs {
    static constexpr uint32_t kNone = UINT32_MAX;
    TextBlockRefs() = default;
    explicit TextBlockRefs(std::pmr::memory_resource* memory) : more(memory) {}
    uint32_t first = kNone;
    uint32_t latest = kNone;
    std::pmr::vector<uint32_t> more;
};

class TextArena {
public:
    // Copies `text` into the storage for a statement whose blocks `refs` lists; the view stays
    // valid until Release is called with those refs.
    std::string_view Add(std::string_view text, TextBlockRefs& refs);
    // As Add, but a text equal to one an earlier AddShared stored, and still stored, is not copied
    // again: the statement becomes a user of the block holding it. `hash` is any hash of the text
    // that equal texts share.
    std::string_view AddShared(std::string_view text, uint64_t hash, TextBlockRefs& refs);
    // Asks for the memory an AddShared of `hash` reads first, ahead of it.
    void PrefetchShared(uint64_t hash) const {
        if (!shared_.empty()) __builtin_prefetch(&shared_[static_cast<uint32_t>(hash) & (shared_.size() - 1)]);
    }
    // The statement is going: its blocks lose a user.
    void Release(TextBlockRefs& refs);

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    struct Block {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t used = 0;
        uint32_t users = 0;
    };
    void Use(uint32_t block, TextBlockRefs& refs);
    void Drop(uint32_t block);
    std::vector<Block> blocks_;

    // The shared texts: an open-addressing table of where each is stored. A slot whose block was
    // released stays, passed over (block numbers are not used again), until the table is next
    // rebuilt, which happens when the slots in use, those included, fill half of it.
    struct SharedSlot {
        static constexpr uint32_t kEmpty = UINT32_MAX;
        uint32_t block = kEmpty;
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t tag = 0;  // the low bits of the hash
    };
    void RebuildShared(size_t capacity);
    std::vector<SharedSlot> shared_;
    size_t sharedUsed_ = 0;  // slots in use, those of released blocks included
    size_t LiveShared() const;  // slots whose block is still stored
};
