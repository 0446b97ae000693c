#include "platform/memory/chunk_supply.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "platform/memory/mapped_chunk.h"

namespace platform {

ChunkSupply::ChunkSupply(size_t chunkSize) : chunkSize_(chunkSize) {}

ChunkSupply::~ChunkSupply() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wakes_.notify_all();
        thread_.join();
    }
    UnmapChunk(ready_, chunkSize_);
}

void* ChunkSupply::Prepare() const {
    char* chunk = static_cast<char*>(MapChunk(chunkSize_));
    if (chunk == nullptr) return nullptr;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(chunk);
    const uintptr_t end = begin + chunkSize_;
#ifdef MADV_POPULATE_WRITE
    if (end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0) return chunk;
#endif
    // Without the kernel's help: one write per page.
    for (uintptr_t p = begin; p < end; p += page) *reinterpret_cast<volatile char*>(p) = 0;
    return chunk;
}

void ChunkSupply::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wakes_.wait(lock, [this] { return stop_ || (ready_ == nullptr && !failed_); });
            if (stop_) return;
        }
        void* chunk = Prepare();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_ = chunk;
            failed_ = chunk == nullptr;
        }
        wakes_.notify_all();
    }
}

void* ChunkSupply::Take() {
    if (!started_) {
        started_ = true;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // Every chunk is allocated here, as it is needed.
        }
        // This first chunk is not waited for: the thread makes the next one ready.
        return MapChunk(chunkSize_);
    }
    if (!thread_.joinable()) return MapChunk(chunkSize_);
    void* chunk;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wakes_.wait(lock, [this] { return ready_ != nullptr || failed_; });
        chunk = ready_;
        ready_ = nullptr;
        // After a failure the next Take tries again.
        failed_ = false;
    }
    wakes_.notify_all();
    return chunk;
}

}  // namespace platform
