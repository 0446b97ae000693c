#pragma once
// The parser's storage for the texts of statement records: large blocks filled one after the
// other, so a stored text costs its bytes and nothing more. Each block counts the statements that
// keep texts in it and is released when the last of them goes.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "trace/statement.h"

class TextArena {
public:
    // Copies `text` into the storage for a statement whose blocks `refs` lists; the view stays
    // valid until Release is called with those refs.
    std::string_view Add(std::string_view text, TextBlockRefs& refs);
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
};
