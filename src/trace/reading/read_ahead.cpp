#include "trace/reading/read_ahead.h"

#include "trace/model/sql_text_index.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

ReadAheadReader::ReadAheadReader(platform::TextFile file, size_t lineBufferSize, unsigned threads,
                                 ReadProgress* progress)
    : file_(std::move(file)), lineBufferSize_(lineBufferSize), progress_(progress) {
    // Everything the threads need is allocated here, so a shortage shows in the caller.
    for (Batch& batch : batches_) {
        batch.text.reset(new char[kTextBytes]);
        batch.lines.reserve(kMaxLines);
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
    // Reading and the consumer take a core each; scanning keeps up with them on two more.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 4 ? 3 : cores >= 2 ? 1 : 0;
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

bool ReadAheadReader::Fill(Batch& batch) {
    batch.used = 0;
    batch.lines.clear();
    batch.last = false;
    while (batch.lines.size() < kMaxLines && kTextBytes - batch.used >= lineBufferSize_) {
        // As the parser's own loop: nothing more is read once a read has met the end.
        // A NUL byte ends the line, as for the C library's string functions; the NUL that ends
        // the piece keeps the view terminated either way.
        size_t length = 0;
        size_t n = file_.AtEnd() ? 0 : file_.GetLinePiece(batch.text.get() + batch.used, lineBufferSize_, length);
        if (n == 0) {
            batch.last = true;
            break;
        }
        Line& line = batch.lines.emplace_back();
        line.text = batch.text.get() + batch.used;
        line.length = static_cast<uint32_t>(length);
        batch.used += n + 1;
    }
    if (progress_ != nullptr) {
        linesRead_ += batch.lines.size();
        bytesRead_ += batch.used - batch.lines.size();  // each piece and its NUL
        progress_->Read(bytesRead_, linesRead_);
    }
    return !batch.last;
}

void ReadAheadReader::Scan(Batch& batch) {
    for (Line& line : batch.lines) {
        // Most lines are no marker at all: only those are told apart further.
        line.marker = grammar::IsDumpLimitMarker(line.view()) ? dialect::ClassifyMarker(line.view()) : dialect::MarkerKind::None;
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
    std::string text;
    for (size_t i = 0; i < batch.lines.size(); ++i) {
        linescan::ScannedLine& scan = batch.lines[i].scan;
        if (scan.kind != grammar::Kind::ParsingInCursor) continue;
        const int64_t wanted = static_cast<int64_t>(scan.cursor.numbers.len) - 2;
        text.clear();
        size_t k = i + 1;
        bool complete = false;
        while (k < batch.lines.size()) {
            text.append(batch.lines[k++].view());
            if (static_cast<int64_t>(text.size()) >= wanted) {
                complete = true;
                break;
            }
        }
        if (!complete || text.size() > UINT32_MAX) continue;
        scan.cursor.sqlHashed = true;
        scan.cursor.sqlLength = static_cast<uint32_t>(text.size());
        scan.cursor.sqlHash = HashSqlText(text);
    }
}

void ReadAheadReader::ReadLoop(bool scan) {
    for (;;) {
        Batch* batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            readerWakes_.wait(lock, [this] { return stop_ || filled_ - consumed_ < kBatches; });
            if (stop_) return;
            batch = &batches_[filled_ % kBatches];
        }
        const bool more = Fill(*batch);
        if (scan) Scan(*batch);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++filled_;
            if (scan) {
                ++scanTaken_;
                batch->scanned = true;
            }
        }
        if (scan) consumerWakes_.notify_one();
        else scannerWakes_.notify_one();
        if (!more) return;
    }
}

void ReadAheadReader::ScanLoop() {
    for (;;) {
        Batch* batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            scannerWakes_.wait(lock, [this] { return stop_ || scanTaken_ < filled_; });
            if (stop_) return;
            batch = &batches_[scanTaken_++ % kBatches];
        }
        Scan(*batch);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch->scanned = true;
        }
        consumerWakes_.notify_one();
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
            ended_ = !Fill(batches_[0]) && batches_[0].lines.empty();
            Scan(batches_[0]);
            Take(batches_[0]);
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (current_ != nullptr) {
            // The batch is done with: hand it back to the reader.
            ended_ = current_->last;
            current_->scanned = false;
            current_ = nullptr;
            count_ = next_ = 0;
            ++consumed_;
            lock.unlock();
            readerWakes_.notify_one();
            if (ended_) return nullptr;
            lock.lock();
        }
        Batch& next = batches_[consumed_ % kBatches];
        consumerWakes_.wait(lock, [&] { return filled_ > consumed_ && next.scanned; });
        Take(next);
    }
}
