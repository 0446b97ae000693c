#pragma once
// Reads a local trace on a thread of its own, ahead of the parser: the lines arrive exactly as
// the parser's own line reads would give them (pieces of at most kLineBufferSize - 1 characters,
// cut at a NUL byte), each with its dump-limit check done and its record fields scanned, so the
// parser's thread is left with assembling statements.
//
// Lines travel in batches through a small fixed set of buffers, so memory stays bounded whatever
// the file's size. Used by one consumer thread; the reading thread is joined when the reader goes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/textfile.h"
#include "trace/line_scan.h"

class ReadAheadReader {
public:
    struct Line {
        std::string_view text;          // NUL-terminated in the batch
        bool dumpLimitMarker = false;   // the server's "size limit reached" marker line
        const linescan::ScannedLine* scan = nullptr;
    };

    // Starts reading `file`, which must be open for reading; the reader owns it from now on.
    // `lineBufferSize` is the size of the buffer the parser would read each line into. `threads`
    // is how many threads to start: 0, Next reads and scans each batch itself (also when threads
    // cannot be had); 1, one thread reads and scans; more, one reads and the others scan.
    ReadAheadReader(platform::TextFile file, size_t lineBufferSize, unsigned threads);
    ~ReadAheadReader();  // stops and joins the threads, then closes the file
    ReadAheadReader(const ReadAheadReader&) = delete;
    ReadAheadReader& operator=(const ReadAheadReader&) = delete;

    // The next line, or false at the end of the file. The line's text and scan stay valid until
    // the next call.
    bool Next(Line& line) {
        if (current_ == nullptr || next_ >= current_->entries.size()) return NextBatch(line);
        // The batch was written on other cores: what the lines a little further on need is asked
        // for early.
        if (next_ + kPrefetchDistance < current_->entries.size()) {
            const Entry& ahead = current_->entries[next_ + kPrefetchDistance];
            __builtin_prefetch(&ahead);
            __builtin_prefetch(reinterpret_cast<const char*>(&ahead) + 64);
            __builtin_prefetch(current_->text.get() + ahead.offset);
        }
        const Entry& entry = current_->entries[next_++];
        line.text = std::string_view(current_->text.get() + entry.offset, entry.length);
        line.dumpLimitMarker = entry.dumpLimitMarker;
        line.scan = &entry.scan;
        return true;
    }

    // The threads worth starting on this machine.
    static unsigned DefaultThreads();

private:
    struct Entry {
        uint32_t offset = 0;
        uint32_t length = 0;
        bool dumpLimitMarker = false;
        linescan::ScannedLine scan;
    };
    struct Batch {
        std::unique_ptr<char[]> text;
        size_t used = 0;
        std::vector<Entry> entries;
        bool last = false;     // no batch follows this one
        bool scanned = false;  // under mutex_ while threads run
    };
    static constexpr size_t kBatches = 6;
    static constexpr size_t kTextBytes = 128 * 1024;
    static constexpr size_t kMaxLines = 2048;

    static constexpr size_t kPrefetchDistance = 8;

    // Moves on to the next batch and returns its first line.
    bool NextBatch(Line& line);
    void ReadLoop(bool scan);
    void ScanLoop();
    bool Fill(Batch& batch);  // false once the file has ended
    static void Scan(Batch& batch);
    void StopThreads();

    // What each side touches for every line is kept on cache lines of its own, so the threads do
    // not slow each other down.
    // The reading thread's:
    alignas(64) platform::TextFile file_;
    size_t lineBufferSize_;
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
    // The consumer's place: its batch (counted as consumed once it moves on) and next entry.
    alignas(64) Batch* current_ = nullptr;
    size_t next_ = 0;
    bool ended_ = false;
    alignas(64) Batch batches_[kBatches];
    std::vector<std::thread> threads_;
};
