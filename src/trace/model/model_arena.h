#pragma once
// Memory for a parser's statement model (list nodes and record arrays): small blocks are cut one
// after the other from large chunks and recycled by size class when a record array grows, so the
// records of a trace lie close together in the order they were read, allocation costs a few
// instructions, and the whole model goes back to the system in a few large pieces. Blocks above
// kMaxPooled come from the general heap, one by one, and are tracked: whatever the arena handed
// out and was not returned is released with it, so objects that keep all their memory here may
// simply be left behind when the model goes.
//
// Used by one thread at a time, as its parser, except for the returns AcceptReturnsFrom admits.
// Once BeginRelease is called, returning a small block does nothing: the chunks are released
// together when the arena goes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/memory/chunk_supply.h"

class ModelArena : public std::pmr::memory_resource {
public:
    static constexpr size_t kMaxPooled = 64 * 1024;

    ModelArena() = default;
    ~ModelArena() override;
    ModelArena(const ModelArena&) = delete;
    ModelArena& operator=(const ModelArena&) = delete;

    // From now on small blocks are not recycled; for tearing the whole model down.
    void BeginRelease() { releasing_ = true; }

    // Full-size chunks come from `supply` (null: mapped here) while it is set; the supply's
    // chunk size must be kMaxChunk and it must remain live until it is unset.
    void SetChunkSupply(platform::ChunkSupply* supply) { supply_ = supply; }
    static constexpr size_t kMaxChunk = 4 * 1024 * 1024;

    // From now on small blocks are cut from full-size chunks only, never taken again one by one:
    // a chunk all of whose blocks came back is cut again from its start. For a model whose
    // statements go in about the order they came (a document written during the parse releases
    // them): new records then lie one after the other, as in a fresh chunk, where blocks taken
    // again one by one would lie scattered and cold. A block still out keeps its chunk.
    void RecycleWholeChunks();

    // After RecycleWholeChunks: blocks may also come back on `thread` (a default id: on none)
    // while the arena's own thread goes on using it, so statements can be destroyed away from the
    // parse. Such a block is cut again once its whole chunk is back. `thread` must not allocate;
    // the id is set while `thread` gives nothing back.
    void AcceptReturnsFrom(std::thread::id thread) { returner_ = thread; }

    // Size classes: multiples of 16 up to 1024 bytes, then four classes per power of two.
    static size_t ClassOf(size_t bytes);
    static size_t ClassSize(size_t cls);

private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* p, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    void* Carve(size_t size);

    struct FreeBlock {
        FreeBlock* next;
    };
    // In front of each large block, linking the ones still out.
    struct alignas(32) LargeHeader {
        LargeHeader* prev;
        LargeHeader* next;
        size_t alignment;
    };
    void* AllocateLarge(size_t bytes, size_t alignment);
    void DeallocateLarge(void* p, size_t alignment);
    static size_t HeaderSize(size_t alignment) { return alignment > sizeof(LargeHeader) ? alignment : sizeof(LargeHeader); }
    LargeHeader* large_ = nullptr;
    static constexpr size_t kClasses = 64 + 4 * 6;  // 16 .. 1024, then up to 64 KiB
    FreeBlock* free_[kClasses] = {};
    // Full-size chunks are mapped (platform::MapChunk), the smaller first ones come from the heap.
    struct ChunkDeleter {
        size_t size;
        void operator()(char* p) const;
    };
    std::vector<std::unique_ptr<char, ChunkDeleter>> chunks_;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    size_t nextChunk_ = 64 * 1024;
    bool releasing_ = false;
    platform::ChunkSupply* supply_ = nullptr;

    // RecycleWholeChunks: the full-size chunks cut since, each with its blocks still out, and the
    // one being cut; a chunk all of whose blocks came back is cut again. A chunk covers whole
    // regions of a huge page's size; a block's region number finds its chunk.
    static constexpr uint32_t kNoChunk = UINT32_MAX;
    struct WholeChunk {
        char* base;
        size_t out;  // cut, less those that came back on the arena's own thread
    };
    // What came back of a chunk on the thread AcceptReturnsFrom names: a line of its own, so that
    // thread's counting leaves the lines the arena's own thread writes where they are.
    struct alignas(64) ReturnedElsewhere {
        std::atomic<size_t> count{0};
    };
    bool AllBack(uint32_t chunk) const {
        return whole_[chunk].out == elsewhere_[chunk].count.load(std::memory_order_acquire);
    }
    void NextWholeChunk();
    uint32_t WholeChunkOf(const void* p);  // kNoChunk for a block cut before
    void ReserveRegions(size_t more);  // room for `more` regions without growing
    void AddRegion(uintptr_t region, uint32_t chunk) noexcept;
    bool wholeChunks_ = false;
    std::vector<WholeChunk> whole_;
    std::deque<ReturnedElsewhere> elsewhere_;  // by chunk; grows at the back only, so pointers hold
    std::mutex wholeMutex_;  // held while the chunks grow and while the returning thread reads them
    uint32_t currentWhole_ = kNoChunk;
    struct Region {
        uintptr_t number = 0;
        uint32_t chunk = kNoChunk;
    };
    std::vector<Region> regions_;  // open addressing, at most a quarter full
    size_t regionsUsed_ = 0;
    Region lastRegion_;  // the one WholeChunkOf found last
    std::thread::id returner_;

    // The returning thread's own, on lines of their own: its regions (count null: a region of no
    // whole chunk), sorted, read again from the chunks when a block's region is not among them.
    struct ForeignRegion {
        uintptr_t number = 0;
        ReturnedElsewhere* count = nullptr;
    };
    ReturnedElsewhere* ForeignCountOf(const void* p) noexcept;
    void ReadForeignRegions(uintptr_t missing);
    struct alignas(64) Foreign {
        std::vector<ForeignRegion> regions;
        ForeignRegion last;
    };
    Foreign foreign_;
    alignas(64) std::mutex largeMutex_;  // large blocks come back on either thread
    static size_t RegionSlot(uintptr_t region) { return static_cast<size_t>((region * 0x9E3779B97F4A7C15ull) >> 32); }
};
