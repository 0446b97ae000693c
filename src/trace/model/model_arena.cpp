#include "trace/model/model_arena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/memory/mapped_chunk.h"

namespace {
constexpr size_t kGrain = 16;  // every class size is a multiple, so blocks stay 16-byte aligned
// Classes step by kGrain up to kLinearLimit (a statement's list node among them, without waste),
// then by a quarter of the power of two.
constexpr int kLinearBits = 10;
constexpr size_t kLinearLimit = size_t{1} << kLinearBits;
constexpr size_t kLinearClasses = kLinearLimit / kGrain;

int HighBit(size_t v) { return 63 - __builtin_clzll(static_cast<unsigned long long>(v)); }
}  // namespace

void ModelArena::ChunkDeleter::operator()(char* p) const {
    if (size == kMaxChunk) platform::UnmapChunk(p, size); else std::free(p);
}

ModelArena::~ModelArena() {
    while (large_ != nullptr) {
        LargeHeader* next = large_->next;
        const size_t alignment = large_->alignment;
        ::operator delete(reinterpret_cast<char*>(large_ + 1) - HeaderSize(alignment), std::align_val_t(alignment));
        large_ = next;
    }
}

void* ModelArena::AllocateLarge(size_t bytes, size_t alignment) {
    if (alignment < alignof(LargeHeader)) alignment = alignof(LargeHeader);
    const size_t header = HeaderSize(alignment);
    char* memory = static_cast<char*>(::operator new(bytes + header, std::align_val_t(alignment)));
    auto* h = reinterpret_cast<LargeHeader*>(memory + header) - 1;
    h->prev = nullptr;
    h->next = large_;
    h->alignment = alignment;
    if (large_ != nullptr) large_->prev = h;
    large_ = h;
    return memory + header;
}

void ModelArena::DeallocateLarge(void* p, size_t) {
    auto* h = static_cast<LargeHeader*>(p) - 1;
    if (h->prev != nullptr) h->prev->next = h->next; else large_ = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
    const size_t alignment = h->alignment;
    ::operator delete(static_cast<char*>(p) - HeaderSize(alignment), std::align_val_t(alignment));
}

size_t ModelArena::ClassOf(size_t bytes) {
    if (bytes <= kLinearLimit) return bytes == 0 ? 0 : (bytes - 1) / kGrain;
    const size_t b = bytes - 1;
    const int e = HighBit(b);
    const size_t quarter = (b >> (e - 2)) & 3u;
    return kLinearClasses + static_cast<size_t>(e - kLinearBits) * 4 + quarter;
}

size_t ModelArena::ClassSize(size_t cls) {
    if (cls < kLinearClasses) return (cls + 1) * kGrain;
    const size_t step = cls - kLinearClasses;
    const int e = static_cast<int>(step / 4) + kLinearBits;
    return (4 + step % 4 + 1) << (e - 2);
}

void* ModelArena::Carve(size_t size) {
    if (static_cast<size_t>(limit_ - cursor_) < size) {
        // The rest of the current chunk is left unused; chunks grow so small parsers stay small.
        const size_t chunk = nextChunk_;
        if (nextChunk_ < kMaxChunk) nextChunk_ *= 2;
        void* memory = chunk < kMaxChunk ? std::malloc(chunk) : supply_ != nullptr ? supply_->Take() : platform::MapChunk(chunk);
        if (memory == nullptr) throw std::bad_alloc();
        chunks_.emplace_back(static_cast<char*>(memory), ChunkDeleter{chunk});
        cursor_ = chunks_.back().get();
        limit_ = cursor_ + chunk;
    }
    void* p = cursor_;
    cursor_ += size;
    return p;
}

void* ModelArena::do_allocate(size_t bytes, size_t alignment) {
    if (bytes > kMaxPooled || alignment > kGrain) return AllocateLarge(bytes, alignment);
    const size_t cls = ClassOf(bytes);
    std::vector<void*>& stack = free_[cls];
    if (!stack.empty()) {
        void* block = stack.back();
        stack.pop_back();
        // The block taken next of this class has mostly left the cache since it was given back:
        // asked for now, it is there when that comes, as a fresh chunk's next bytes would be.
        if (!stack.empty()) {
            const char* next = static_cast<const char*>(stack.back());
            const size_t lines = std::min<size_t>(ClassSize(cls), 1024) / 64;
            for (size_t i = 0; i < lines; ++i) __builtin_prefetch(next + 64 * i, 1);
        }
        return block;
    }
    if (FreeBlock* block = linked_[cls]) {
        linked_[cls] = block->next;
        return block;
    }
    return Carve(ClassSize(cls));
}

void ModelArena::do_deallocate(void* p, size_t bytes, size_t alignment) {
    if (bytes > kMaxPooled || alignment > kGrain) {
        DeallocateLarge(p, alignment);
        return;
    }
    if (releasing_) return;
    PushFree(ClassOf(bytes), p);
}

void ModelArena::PushFree(size_t cls, void* block) noexcept {
    std::vector<void*>& stack = free_[cls];
    if (stack.size() == stack.capacity()) {
        try {
            stack.reserve(stack.capacity() < 64 ? 64 : 2 * stack.capacity());
        } catch (const std::bad_alloc&) {
            auto* linked = static_cast<FreeBlock*>(block);
            linked->next = linked_[cls];
            linked_[cls] = linked;
            return;
        }
    }
    stack.push_back(block);
}
