#include "platform/memory/chunk_supply.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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
    // MADV_POPULATE_WRITE holds the process's address-space lock while it faults pages in, and
    // the parsing thread's heap, growing by brk meanwhile, waits for it; so it goes in short
    // steps. The first byte of each huge page is written instead: that fault holds only the lock
    // of its own mapping, and where the kernel grants the huge page it maps all of it.
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    constexpr size_t kStep = 64 * 1024;
    for (size_t piece = 0; piece < chunkSize_; piece += kHugePage) {
        static_cast<volatile char*>(chunk)[piece] = 0;
        const size_t end = std::min(chunkSize_, piece + kHugePage);
        for (size_t offset = piece + page; offset < end; offset += kStep) {
            const size_t length = std::min(kStep, end - offset);
#ifdef MADV_POPULATE_WRITE
            if (::madvise(chunk + offset, length, MADV_POPULATE_WRITE) == 0) continue;
#endif
            for (size_t p = offset; p < offset + length; p += page) static_cast<volatile char*>(chunk)[p] = 0;
        }
    }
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
