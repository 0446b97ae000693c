#include "platform/memory/mapped_chunk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {
void* Map(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
}  // namespace

void* MapChunk(size_t bytes) {
    if (bytes < kHugePage) return Map(bytes);
    // Mapped with room to spare, then trimmed to the aligned block.
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t length = (bytes + page - 1) & ~(page - 1);
    const size_t spare = kHugePage - page;
    char* mapped = static_cast<char*>(Map(length + spare));
    if (mapped == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    char* chunk = mapped + (((start + kHugePage - 1) & ~uintptr_t{kHugePage - 1}) - start);
    if (chunk > mapped) ::munmap(mapped, static_cast<size_t>(chunk - mapped));
    if (chunk < mapped + spare) ::munmap(chunk + length, static_cast<size_t>(mapped + spare - chunk));
#ifdef MADV_HUGEPAGE
    // Refused where there are no huge pages: the block stays on ordinary ones.
    ::madvise(chunk, length, MADV_HUGEPAGE);
#endif
    return chunk;
}

void UnmapChunk(void* chunk, size_t bytes) {
    if (chunk != nullptr) ::munmap(chunk, bytes);
}

}  // namespace platform
