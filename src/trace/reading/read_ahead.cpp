#include "trace/reading/read_ahead.h"

#include "platform/files/utf8_cut.h"
#include "platform/sync/cores.h"
#include "trace/model/sql_text_index.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The index of the first '\n' in text[0, limit), or limit without one; `star` and `nul` are set
// when a '*' (which a size-limit marker needs) or a NUL byte (which ends the line early) lies up
// to that index, so most lines need no further search. Reads whole blocks of 16 bytes from text:
// up to 15 bytes past limit must be readable.
inline size_t FindLineEnd(const char* text, size_t limit, bool& star, bool& nul) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i asterisk = _mm_set1_epi8('*');
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < limit; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const size_t left = limit - i;
        unsigned valid = left >= 16 ? 0xFFFFu : (1u << left) - 1;
        const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))) & valid;
        if (lfs != 0) valid = (2u << __builtin_ctz(lfs)) - 1;  // up to the line feed
        star = star || (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, asterisk))) & valid) != 0;
        nul = nul || (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) & valid) != 0;
        if (lfs != 0) return i + static_cast<size_t>(__builtin_ctz(lfs));
    }
    return limit;
#else
    const void* lf = std::memchr(text, '\n', limit);
    const size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - text) : limit;
    star = star || std::memchr(text, '*', end) != nullptr;
    nul = nul || std::memchr(text, '\0', end) != nullptr;
    return end;
#endif
}

}  // namespace

ReadAheadReader::ReadAheadReader(platform::TextFile file, size_t lineBufferSize, unsigned threads,
                                 ReadProgress* progress)
    : file_(std::move(file)),
      lineBufferSize_(lineBufferSize),
      // TextFile::GetLinePiece cuts between characters only in a buffer of room for it.
      cutsCharacters_(lineBufferSize >= 5),
      progress_(progress) {
    // Everything the threads need is allocated here, so a shortage shows in the caller.
    batchCount_ = threads == 0 ? 1 : threads + kSpareBatches;
    refill_ = std::max<size_t>(1, batchCount_ / 2);
    batches_.reset(new Batch[batchCount_]);
    for (size_t i = 0; i < batchCount_; ++i) {
        batches_[i].text.reset(new char[kTextBytes + kTextPadding]());
        batches_[i].lines.reserve(kMaxLines);
    }
    if (threads == 0) return;
    threads_.reserve(threads);
    try {
        // The reader last: until it runs nothing has been read, so giving up on threads loses no line.
        for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { ScanLoop(); });
        threads_.emplace_back([this, threads] { ReadLoop(threads == 1); });
    } catch (const std::system_error&) {
        StopThreads();
        stop_ = false;
    }
}

ReadAheadReader::~ReadAheadReader() { StopThreads(); }

unsigned ReadAheadReader::DefaultThreads() {
    // The consumer takes a core, the reader little of one. Scanning a line costs about three
    // times what assembling it into the whole model does: four scanners keep such a consumer
    // fed, a report's parser, which keeps fewer records, needs six, and a 10g trace's parser,
    // whose bind lines are scanned too, eight; more than that only wait.
    // With fewer cores, the cores besides the consumer's and the reader's.
    const unsigned cores = platform::UsableCores();
    if (cores < 2) return 0;
    if (cores < 4) return 1;  // one thread reads and scans
    return 1 + std::min(kMaxScanners, cores - 2);
}

void ReadAheadReader::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    readerWakes_.notify_all();
    scannerWakes_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

size_t ReadAheadReader::PieceLength(const char* text, size_t available, bool& star, bool& nul) const {
    const size_t max = lineBufferSize_ - 1;
    const size_t limit = std::min(available, max);
    const size_t lf = FindLineEnd(text, limit, star, nul);
    if (lf < limit) return lf + 1;
    if (available <= max) return available;
    // A full piece, of a longer line: it ends before a character the byte after it continues.
    return cutsCharacters_ ? platform::CharacterCut(text, max, static_cast<unsigned char>(text[max])) : max;
}

bool ReadAheadReader::Fill(Batch& batch) {
    char* const text = batch.text.get();
    // The rest of the line the last batch ended in goes first (it may lie in this very batch).
    if (carryLength_ != 0) std::memmove(text, carry_, carryLength_);
    size_t have = carryLength_;
    // As the parser's own loop: nothing more is read once a read has met the end.
    if (!fileEnded_) {
        have += file_.Read(text + have, kTextBytes - have);
        fileEnded_ = file_.AtEnd();
    }
    // Whole lines, and pieces of the lines longer than the line buffer, up to kMaxLines pieces.
    const size_t max = lineBufferSize_ - 1;
    size_t pos = 0;
    size_t pieces = 0;
    bool star = false;  // not needed here
    bool nul = false;
    while (pos < have && pieces < kMaxLines) {
        const size_t lf = FindLineEnd(text + pos, have - pos, star, nul);
        size_t end;
        if (lf < have - pos) {
            end = pos + lf + 1;
            if (end - pos <= max) {
                pos = end;
                ++pieces;
                continue;
            }
        } else if (fileEnded_) {
            end = have;  // the last line, without a line end
        } else if (pos == 0) {
            // A line longer than the batch: the pieces whose end the bytes at hand settle.
            while (have - pos > max && pieces < kMaxLines) {
                pos += PieceLength(text + pos, have - pos, star, nul);
                ++pieces;
            }
            break;
        } else {
            break;  // the line goes whole into the next batch
        }
        while (pos < end && pieces < kMaxLines) {
            pos += PieceLength(text + pos, end - pos, star, nul);
            ++pieces;
        }
    }
    carry_ = text + pos;
    carryLength_ = have - pos;
    batch.used = pos;
    batch.lines.clear();
    batch.last = fileEnded_ && carryLength_ == 0;
    if (progress_ != nullptr) {
        linesRead_ += pieces;
        bytesRead_ += pos;
        progress_->Read(bytesRead_, linesRead_);
    }
    return !batch.last;
}

void ReadAheadReader::Scan(Batch& batch) const {
    const char* const text = batch.text.get();
    const size_t used = batch.used;
    for (size_t pos = 0; pos < used;) {
        bool star = false;
        bool nul = false;
        const size_t n = PieceLength(text + pos, used - pos, star, nul);
        Line& line = batch.lines.emplace_back();
        line.text = text + pos;
        // A NUL byte ends the line, as for the C library's string functions.
        line.length = static_cast<uint32_t>(nul ? strnlen(line.text, n) : n);
        pos += n;
        // Most lines are no marker at all: only those are told apart further.
        line.marker = star && grammar::IsDumpLimitMarker(line.view()) ? dialect::ClassifyMarker(line.view())
                                                                        : dialect::MarkerKind::None;
        linescan::ScanAhead(line.view(), line.scan);
    }
    // The SQL text after each PARSING IN CURSOR line, taken as the parser takes it (at least one
    // line, then on until it holds len - 2 characters), when the batch holds all of it. Short of
    // memory for it, the parser hashes the texts itself.
    try {
        HashSqlTexts(batch);
    } catch (const std::bad_alloc&) {
    }
}

void ReadAheadReader::HashSqlTexts(Batch& batch) {
    std::string copy;
    for (size_t i = 0; i < batch.lines.size(); ++i) {
        linescan::ScannedLine& scan = batch.lines[i].scan;
        if (scan.kind != grammar::Kind::ParsingInCursor) continue;
        const int64_t wanted = static_cast<int64_t>(scan.cursor.numbers.len) - 2;
        // The lines follow each other in the batch, so their text is hashed where it lies unless
        // a NUL cut one of them short: then it is put together.
        size_t size = 0;
        bool contiguous = true;
        size_t k = i + 1;
        bool complete = false;
        while (k < batch.lines.size()) {
            const Line& line = batch.lines[k++];
            contiguous = contiguous && (k == i + 2 || line.text == batch.lines[k - 2].text + batch.lines[k - 2].length);
            size += line.length;
            if (static_cast<int64_t>(size) >= wanted) {
                complete = true;
                break;
            }
        }
        if (!complete || size > UINT32_MAX) continue;
        std::string_view text(batch.lines[i + 1].text, size);
        if (!contiguous) {
            copy.clear();
            for (size_t j = i + 1; j < k; ++j) copy.append(batch.lines[j].view());
            text = copy;
        }
        scan.cursor.sqlHashed = true;
        scan.cursor.sqlLength = static_cast<uint32_t>(size);
        scan.cursor.sqlHash = HashSqlText(text);
    }
}

void ReadAheadReader::ReadLoop(bool scan) {
    bool reading = true;
    for (;;) {
        Batch* batch;
        bool fill;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Reading comes first: it is quick, and a batch read can be scanned by another thread.
            const auto canFill = [&] { return reading && filled_ - consumed_ < batchCount_; };
            const auto canScan = [&] { return scan && scanTaken_ < filled_; };
            if (!stop_ && !canFill() && !canScan()) {
                if (!reading) return;  // all read and taken
                // Every batch is full: the reader waits until a part of them is free again, so it
                // is woken once for several batches.
                readerWakes_.wait(lock, [&] { return stop_ || batchCount_ - (filled_ - consumed_) >= refill_; });
            }
            if (stop_) return;
            fill = canFill();
            batch = fill ? &batches_[filled_ % batchCount_] : &batches_[scanTaken_++ % batchCount_];
        }
        if (fill) {
            reading = Fill(*batch);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++filled_;
            }
            // Without scanning threads the consumer may scan it itself.
            if (scan) consumerWakes_.notify_one();
            else scannerWakes_.notify_one();
            if (!reading && !scan) return;
        } else {
            Scan(*batch);
            MarkScanned(*batch);
        }
    }
}

void ReadAheadReader::MarkScanned(Batch& batch) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.scanned.store(true, std::memory_order_release);
    }
    consumerWakes_.notify_one();
}

void ReadAheadReader::ScanLoop() {
    for (;;) {
        Batch* batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            scannerWakes_.wait(lock, [this] { return stop_ || scanTaken_ < filled_; });
            if (stop_) return;
            batch = &batches_[scanTaken_++ % batchCount_];
        }
        Scan(*batch);
        MarkScanned(*batch);
    }
}

void ReadAheadReader::Take(Batch& batch) {
    current_ = &batch;
    lines_ = batch.lines.data();
    count_ = batch.lines.size();
    next_ = 0;
}

const ReadAheadReader::Line* ReadAheadReader::NextBatch() {
    for (;;) {
        if (next_ < count_) return Next();
        if (ended_) return nullptr;
        if (threads_.empty()) {
            // The lines of the last batch still go out before the end.
            ended_ = !Fill(batches_[0]);
            Scan(batches_[0]);
            Take(batches_[0]);
            continue;
        }
        if (current_ != nullptr) {
            // The batch is done with: hand it back to the reader.
            ended_ = current_->last;
            bool wakeReader;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                current_->scanned.store(false, std::memory_order_relaxed);
                ++consumed_;
                wakeReader = batchCount_ - (filled_ - consumed_) == refill_;
            }
            current_ = nullptr;
            count_ = next_ = 0;
            if (wakeReader) readerWakes_.notify_one();
            if (ended_) return nullptr;
        }
        // Only this thread moves consumed_, and a batch is marked scanned only once it was filled.
        Batch& next = batches_[consumed_ % batchCount_];
        // Rather than wait for it, the consumer scans a batch no thread has taken yet (with few
        // cores, where the reader scans too, there usually is one).
        while (!next.scanned.load(std::memory_order_acquire)) {
            Batch* untaken = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (scanTaken_ < filled_) untaken = &batches_[scanTaken_++ % batchCount_];
            }
            if (untaken == nullptr) break;
            Scan(*untaken);
            MarkScanned(*untaken);
        }
        // A batch not yet scanned is usually a moment away: waiting for it a little while without
        // sleeping spares the wake-up, which costs more than the wait where cores are idle.
        for (int i = 0; i < kSpins && !next.scanned.load(std::memory_order_acquire); ++i) std::this_thread::yield();
        if (!next.scanned.load(std::memory_order_acquire)) {
            std::unique_lock<std::mutex> lock(mutex_);
            consumerWakes_.wait(lock, [&] { return next.scanned.load(std::memory_order_relaxed); });
        }
        Take(next);
    }
}
