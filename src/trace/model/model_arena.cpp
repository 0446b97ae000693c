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
    std::lock_guard<std::mutex> lock(largeMutex_);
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
    std::unique_lock<std::mutex> lock(largeMutex_);
    if (h->prev != nullptr) h->prev->next = h->next; else large_ = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
    lock.unlock();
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

void ModelArena::RecycleWholeChunks() {
    if (wholeChunks_) return;
    wholeChunks_ = true;
    limit_ = cursor_;  // the chunk being cut is not one of them: the next block starts one
}

void ModelArena::ReserveRegions(size_t more) {
    if ((regionsUsed_ + more) * 4 <= regions_.size()) return;
    std::vector<Region> old(std::max<size_t>(64, regions_.size() * 2));
    old.swap(regions_);
    regionsUsed_ = 0;
    for (const Region& r : old) {
        if (r.chunk != kNoChunk) AddRegion(r.number, r.chunk);
    }
}

void ModelArena::AddRegion(uintptr_t region, uint32_t chunk) noexcept {
    const size_t mask = regions_.size() - 1;
    size_t i = RegionSlot(region) & mask;
    while (regions_[i].chunk != kNoChunk) i = (i + 1) & mask;
    regions_[i] = Region{region, chunk};
    ++regionsUsed_;
}

namespace {
// Calls `add` with each huge-page region a whole chunk at `base` covers. MapChunk starts a
// full-size chunk on a huge page boundary, so no region holds two; one that does not start there
// covers none, and is cut all the same but never taken back.
template <class Add>
void ForEachRegion(const char* base, size_t size, Add add) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    if (start % platform::kHugePage != 0) return;
    for (uintptr_t region = start / platform::kHugePage; region * platform::kHugePage < start + size; ++region) add(region);
}
}  // namespace

uint32_t ModelArena::WholeChunkOf(const void* p) {
    const uintptr_t region = reinterpret_cast<uintptr_t>(p) / platform::kHugePage;
    // A statement's blocks mostly lie in one region, and they come back one after the other.
    if (region == lastRegion_.number && lastRegion_.chunk != kNoChunk) return lastRegion_.chunk;
    if (regions_.empty()) return kNoChunk;
    const size_t mask = regions_.size() - 1;
    for (size_t i = RegionSlot(region) & mask; regions_[i].chunk != kNoChunk; i = (i + 1) & mask) {
        if (regions_[i].number == region) {
            lastRegion_ = regions_[i];
            return regions_[i].chunk;
        }
    }
    return kNoChunk;
}

ModelArena::ReturnedElsewhere* ModelArena::ForeignCountOf(const void* p) noexcept {
    const uintptr_t region = reinterpret_cast<uintptr_t>(p) / platform::kHugePage;
    if (region == foreign_.last.number && foreign_.last.number != 0) return foreign_.last.count;
    std::vector<ForeignRegion>& regions = foreign_.regions;
    const auto byNumber = [](const ForeignRegion& r, uintptr_t n) { return r.number < n; };
    auto at = std::lower_bound(regions.begin(), regions.end(), region, byNumber);
    if (at == regions.end() || at->number != region) {
        try {
            ReadForeignRegions(region);
        } catch (...) {
            return nullptr;  // the block is not taken again: its chunk stays out
        }
        at = std::lower_bound(regions.begin(), regions.end(), region, byNumber);
    }
    foreign_.last = *at;
    return at->count;
}

void ModelArena::ReadForeignRegions(uintptr_t missing) {
    std::vector<ForeignRegion> regions;
    {
        std::lock_guard<std::mutex> lock(wholeMutex_);
        for (size_t i = 0; i < whole_.size(); ++i) {
            ReturnedElsewhere* count = &elsewhere_[i];
            ForEachRegion(whole_[i].base, kMaxChunk, [&](uintptr_t region) { regions.push_back(ForeignRegion{region, count}); });
        }
    }
    // A block handed over was cut before, from a chunk already known: a region found in none
    // never will be.
    for (const ForeignRegion& r : foreign_.regions) {
        if (r.count == nullptr) regions.push_back(r);
    }
    if (std::none_of(regions.begin(), regions.end(), [&](const ForeignRegion& r) { return r.number == missing; })) {
        regions.push_back(ForeignRegion{missing, nullptr});
    }
    std::sort(regions.begin(), regions.end(), [](const ForeignRegion& x, const ForeignRegion& y) { return x.number < y.number; });
    foreign_.regions.swap(regions);
}

void ModelArena::NextWholeChunk() {
    // The first chunk all of whose blocks came back, the one being left among them.
    currentWhole_ = kNoChunk;
    for (uint32_t i = 0; i < whole_.size(); ++i) {
        if (AllBack(i)) {
            currentWhole_ = i;
            break;
        }
    }
    if (currentWhole_ == kNoChunk) {
        // Room for everything first, so a chunk once mapped is known everywhere or nowhere.
        constexpr size_t kRegionsPerChunk = kMaxChunk / platform::kHugePage;
        if (chunks_.size() == chunks_.capacity()) chunks_.reserve(std::max<size_t>(16, 2 * chunks_.capacity()));
        ReserveRegions(kRegionsPerChunk);
        {
            std::lock_guard<std::mutex> lock(wholeMutex_);
            if (whole_.size() == whole_.capacity()) whole_.reserve(std::max<size_t>(16, 2 * whole_.capacity()));
            if (elsewhere_.size() == whole_.size()) elsewhere_.emplace_back();
        }
        void* memory = supply_ != nullptr ? supply_->Take() : platform::MapChunk(kMaxChunk);
        if (memory == nullptr) throw std::bad_alloc();
        chunks_.emplace_back(static_cast<char*>(memory), ChunkDeleter{kMaxChunk});
        {
            std::lock_guard<std::mutex> lock(wholeMutex_);
            whole_.push_back(WholeChunk{static_cast<char*>(memory), 0});
        }
        const auto number = static_cast<uint32_t>(whole_.size() - 1);
        ForEachRegion(static_cast<char*>(memory), kMaxChunk, [&](uintptr_t region) { AddRegion(region, number); });
        currentWhole_ = number;
    }
    // Nothing of it is out, so nothing comes back to it until it is cut again.
    whole_[currentWhole_].out = 0;
    elsewhere_[currentWhole_].count.store(0, std::memory_order_relaxed);
    cursor_ = whole_[currentWhole_].base;
    limit_ = cursor_ + kMaxChunk;
}

void* ModelArena::Carve(size_t size) {
    if (wholeChunks_) {
        if (static_cast<size_t>(limit_ - cursor_) < size || currentWhole_ == kNoChunk) NextWholeChunk();
        ++whole_[currentWhole_].out;
        void* p = cursor_;
        cursor_ += size;
        return p;
    }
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
    if (FreeBlock* block = free_[cls]) {
        free_[cls] = block->next;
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
    if (wholeChunks_) {
        // Blocks cut before the chunks were taken back whole are not taken again.
        if (returner_ != std::thread::id() && std::this_thread::get_id() == returner_) {
            if (ReturnedElsewhere* back = ForeignCountOf(p)) back->count.fetch_add(1, std::memory_order_release);
            return;
        }
        const uint32_t chunk = WholeChunkOf(p);
        if (chunk != kNoChunk) --whole_[chunk].out;
        return;
    }
    const size_t cls = ClassOf(bytes);
    auto* block = static_cast<FreeBlock*>(p);
    block->next = free_[cls];
    free_[cls] = block;
}
