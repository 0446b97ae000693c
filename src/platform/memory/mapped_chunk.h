#pragma once
// Large, long-lived blocks of memory mapped on their own. A block of at least kHugePage bytes
// starts on a kHugePage boundary and is offered to the kernel for transparent huge pages
// (MADV_HUGEPAGE), so a model filling hundreds of them takes a page fault per 2 MB instead of per
// 4 KB and is unmapped in large pieces. Where the kernel refuses (huge pages not built in or
// switched off, none to be had) the block keeps ordinary pages and is used all the same.

#include <cstddef>

namespace platform {

constexpr size_t kHugePage = 2 * 1024 * 1024;

// A zero-filled block of `bytes` (> 0), or nullptr when memory ran out. Released only by
// UnmapChunk with the same `bytes`.
void* MapChunk(size_t bytes);
void UnmapChunk(void* chunk, size_t bytes);

}  // namespace platform
