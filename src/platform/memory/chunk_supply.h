#pragma once
// Memory chunks whose pages are already in place: a thread of its own allocates the next chunk
// and touches in its pages while the current one is being filled, so the thread that builds a
// large model does not stop at the first touch of every page. One chunk is kept ready at a time,
// so at most one chunk is held beyond what is in use.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace platform {

class ChunkSupply {
public:
    // Chunks of `chunkSize` bytes from MapChunk, to be released with UnmapChunk. The thread
    // starts with the first Take, so a supply that is never asked costs nothing. When no thread
    // can be had, Take allocates on the caller's thread.
    explicit ChunkSupply(size_t chunkSize);
    ~ChunkSupply();  // joins the thread and frees a chunk not taken
    ChunkSupply(const ChunkSupply&) = delete;
    ChunkSupply& operator=(const ChunkSupply&) = delete;

    size_t chunkSize() const { return chunkSize_; }
    // A chunk, or nullptr when memory ran out.
    void* Take();

private:
    void Run();
    void* Prepare() const;  // allocates and touches in a chunk

    const size_t chunkSize_;
    std::mutex mutex_;
    std::condition_variable wakes_;
    void* ready_ = nullptr;
    bool failed_ = false;  // the last allocation failed; Take reports it
    bool stop_ = false;
    std::thread thread_;
    bool started_ = false;  // the thread was asked for (whether or not it could be had)
};

}  // namespace platform
