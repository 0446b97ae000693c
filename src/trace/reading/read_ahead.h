#pragma once
// Reads a local trace ahead of the parser, on threads of its own: one reads, others scan. The
// lines arrive exactly as the parser's own line reads would give them (pieces of at most
// kLineBufferSize - 1 characters, cut at a NUL byte), each with its marker kind found and its
// record fields scanned (see line_scan.h), so the parser's thread is left with assembling
// statements.
//
// Lines travel in batches through a small fixed set of buffers, so memory stays bounded whatever
// the file's size. Used by one consumer thread; the threads are joined when the reader goes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/textfile.h"
#include "trace/reading/dialect_markers.h"
#include "trace/reading/line_scan.h"
#include "trace/reading/read_progress.h"

class ReadAheadReader {
public:
    struct Line {
        const char* text = nullptr;     // NUL-terminated in its batch
        uint32_t length = 0;
        // What kind of "*** ... FILE" marker the line is, if any; whether it ends the parse
        // depends on the banners read so far, which only the parser knows.
        dialect::MarkerKind marker = dialect::MarkerKind::None;
        linescan::ScannedLine scan;
        std::string_view view() const { return std::string_view(text, length); }
    };

    // Starts reading `file`, which must be open for reading; the reader owns it from now on.
    // `lineBufferSize` is the size of the buffer the parser would read each line into. `threads`
    // is how many threads to start: 0, Next reads and scans each batch itself (also when threads
    // cannot be had); 1, one thread reads and scans; more, one reads and the others scan.
    // `progress`, when given, is told after each batch read (the bytes count text as read).
    ReadAheadReader(platform::TextFile file, size_t lineBufferSize, unsigned threads,
                    ReadProgress* progress = nullptr);
    ~ReadAheadReader();  // stops and joins the threads, then closes the file
    ReadAheadReader(const ReadAheadReader&) = delete;
    ReadAheadReader& operator=(const ReadAheadReader&) = delete;

    // The next line, or nullptr at the end of the file. The line stays valid until the next call.
    const Line* Next() {
        if (next_ >= count_) return NextBatch();
        // The batch was written on other cores: what the lines a little further on need is asked
        // for early (their texts follow each other, about a line per 64 bytes).
        const Line& line = lines_[next_];
        if (next_ + kPrefetchDistance < count_) {
            const Line* ahead = &lines_[next_ + kPrefetchDistance];
            __builtin_prefetch(ahead);
            __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
            // An address only: it may lie past the batch, which a prefetch does not mind.
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(line.text) + 64 * kPrefetchDistance));
        }
        ++next_;
        return &line;
    }

    // The threads worth starting on this machine.
    static unsigned DefaultThreads();

private:
    // Batches are filled and read on different cores: each on cache lines of its own.
    struct alignas(64) Batch {
        std::unique_ptr<char[]> text;
        size_t used = 0;
        std::vector<Line> lines;
        bool last = false;     // no batch follows this one
        bool scanned = false;  // under mutex_ while threads run
    };
    static constexpr size_t kBatches = 6;
    static constexpr size_t kTextBytes = 128 * 1024;
    static constexpr size_t kMaxLines = 2048;

    static constexpr size_t kPrefetchDistance = 8;

    // Makes `batch` the consumer's current one.
    void Take(Batch& batch);
    // Moves on to the next batch and returns its first line.
    const Line* NextBatch();
    void ReadLoop(bool scan);
    void ScanLoop();
    bool Fill(Batch& batch);  // false once the file has ended
    static void Scan(Batch& batch);
    static void HashSqlTexts(Batch& batch);
    void StopThreads();

    // What each side touches for every line is kept on cache lines of its own, so the threads do
    // not slow each other down.
    // The reading thread's:
    alignas(64) platform::TextFile file_;
    size_t lineBufferSize_;
    ReadProgress* progress_;
    uint64_t bytesRead_ = 0;
    uint64_t linesRead_ = 0;
    // Shared, under mutex_. Batches go round: the reader fills batches_[filled_ % kBatches], the
    // scanners take them in the same order (scanTaken_), the consumer reads
    // batches_[consumed_ % kBatches] once it is scanned; the counters only grow.
    alignas(64) std::mutex mutex_;
    std::condition_variable readerWakes_;
    std::condition_variable scannerWakes_;
    std::condition_variable consumerWakes_;
    size_t filled_ = 0;
    size_t scanTaken_ = 0;
    size_t consumed_ = 0;
    bool stop_ = false;
    // The consumer's place: its batch (counted as consumed once it moves on), the batch's lines
    // as taken over with it, and the next line.
    alignas(64) Batch* current_ = nullptr;
    const Line* lines_ = nullptr;
    size_t count_ = 0;
    size_t next_ = 0;
    bool ended_ = false;
    alignas(64) Batch batches_[kBatches];
    std::vector<std::thread> threads_;
};
