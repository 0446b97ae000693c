#pragma once
// Reads a local trace ahead of the parser, on threads of its own: one reads, others scan. The
// lines arrive exactly as the parser's own line reads would give them (pieces of at most
// kLineBufferSize - 1 characters, cut at a NUL byte), each with its marker kind found and its
// record fields scanned (see line_scan.h), so the parser's thread is left with assembling
// statements.
//
// The file is read in large blocks straight into a small fixed set of batches, so memory stays
// bounded whatever the file's size. The reading thread only reads and finds where each batch
// ends (after a whole line or piece); a scanning thread (or the reader itself, or the consumer
// rather than wait) cuts the batch into its lines where they lie and scans them. Used by one
// consumer thread; the threads are joined when the reader goes.

#include <atomic>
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
        const char* text = nullptr;  // where it lies in its batch (not terminated)
        uint32_t length = 0;
        // What kind of "*** ... FILE" marker the line is, if any; whether it ends the parse
        // depends on the banners read so far, which only the parser knows.
        dialect::MarkerKind marker = dialect::MarkerKind::None;
        linescan::ScannedLine scan;
        std::string_view view() const { return std::string_view(text, length); }
    };

    // Starts reading `file`, which must be open for reading; the reader owns it from now on.
    // `lineBufferSize` (at least 2) is the size of the buffer the parser would read each line
    // into. `threads` is how many threads to start: 0, Next reads and scans each batch itself
    // (also when threads cannot be had); 1, one thread reads and scans; more, one reads and the
    // others scan. With threads, the consumer scans a batch no thread has taken rather than wait.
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

    // The threads worth starting on the cores this process may use.
    static unsigned DefaultThreads();
    static constexpr unsigned kMaxScanners = 8;

private:
    // Batches are filled and read on different cores: each on cache lines of its own.
    struct alignas(64) Batch {
        std::unique_ptr<char[]> text;  // kTextBytes and kTextPadding, as read (CR LF already LF)
        size_t used = 0;               // the bytes its lines cover, from the start of text
        std::vector<Line> lines;       // cut and scanned by Scan
        bool last = false;     // no batch follows this one
        // Set once its lines are scanned (under mutex_ as well, for the waits), cleared by the
        // consumer when it is done with them.
        std::atomic<bool> scanned{false};
    };
    // Batches in the ring besides one per scanner: one being read, one being consumed, and some
    // slack so neither side waits for the other's turn.
    static constexpr size_t kSpareBatches = 4;
    static constexpr size_t kTextBytes = 256 * 1024;
    static constexpr size_t kTextPadding = 16;  // read, never used, by the search for line ends
    static constexpr size_t kMaxLines = 8192;

    static constexpr size_t kPrefetchDistance = 8;
    // How often the consumer gives way to other threads before it sleeps until a batch is scanned.
    static constexpr int kSpins = 200;

    // Makes `batch` the consumer's current one.
    void Take(Batch& batch);
    // Moves on to the next batch and returns its first line.
    const Line* NextBatch();
    void ReadLoop(bool scan);
    void ScanLoop();
    // Reads the next batch: the rest of the line the last one ended in, then as much of the file
    // as fits, of which it keeps whole lines or pieces, at most kMaxLines. False once the file
    // has ended.
    bool Fill(Batch& batch);
    // The length of the piece `text` starts with, of `available` bytes that end where a piece
    // ends (a line end, the file's end, or where Fill ended a batch): as a read into the line
    // buffer would give it. Sets `star` and `nul` as FindLineEnd (read_ahead.cpp) does.
    size_t PieceLength(const char* text, size_t available, bool& star, bool& nul) const;
    // Cuts the batch into its lines and scans them.
    void Scan(Batch& batch) const;
    static void HashSqlTexts(Batch& batch);
    // Hands a scanned batch to the consumer.
    void MarkScanned(Batch& batch);
    void StopThreads();

    // What each side touches for every line is kept on cache lines of its own, so the threads do
    // not slow each other down.
    // The reading thread's:
    alignas(64) platform::TextFile file_;
    size_t lineBufferSize_;
    bool cutsCharacters_;  // a full piece ends between UTF-8 characters (as TextFile::GetLinePiece)
    ReadProgress* progress_;
    bool fileEnded_ = false;
    // The start of the line the last batch filled ended in, to go first in the next one.
    const char* carry_ = nullptr;
    size_t carryLength_ = 0;
    uint64_t bytesRead_ = 0;
    uint64_t linesRead_ = 0;
    // Shared, under mutex_. Batches go round: the reader fills batches_[filled_ % batchCount_],
    // the scanners (and the reader without them, and the consumer rather than wait) take them in
    // the same order (scanTaken_), the consumer reads batches_[consumed_ % batchCount_] once it
    // is scanned; the counters only grow.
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
    size_t batchCount_ = 1;
    size_t refill_ = 1;  // free batches that wake a reader waiting on a full ring
    std::unique_ptr<Batch[]> batches_;
    std::vector<std::thread> threads_;
};
