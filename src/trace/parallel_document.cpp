#include "trace/parallel_document.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

unsigned DocumentWriterSettings::DefaultThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::clamp(hardware, 1u, kMaxDefaultThreads);
}

namespace {

using StatementList = std::pmr::list<CTraceStatement>;
using Iterator = StatementList::iterator;

// One piece of the document: consecutive statements formatted together by one worker, or a
// single statement too large to be held in memory, formatted by the calling thread straight into
// the document when its turn comes.
struct Batch {
    Iterator begin;
    Iterator end;
    bool direct = false;
    bool done = false;
    std::exception_ptr failure;
    DocumentMemory memory;
};

class Pipeline {
public:
    Pipeline(DocumentBuffer& out, StatementList& statements, StatementFormatter& formatter, unsigned workers,
             size_t batchBytes)
        : out_(out),
          formatter_(formatter),
          next_(statements.begin()),
          end_(statements.end()),
          batchBytes_(batchBytes),
          directBytes_(4 * batchBytes),
          batches_(2 * static_cast<size_t>(workers)) {
        clones_.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) clones_.push_back(formatter.Clone());
    }

    ~Pipeline() { Stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void Run() {
        CutWhileRoom();
        threads_.reserve(clones_.size());
        for (auto& clone : clones_) {
            StatementFormatter* f = clone.get();
            threads_.emplace_back([this, f] { Work(*f); });
        }
        while (written_ < cut_) {
            Batch& b = batches_[written_ % batches_.size()];
            if (b.direct) {
                {
                    // Every batch before it is written, so no worker has gone past it: taking it
                    // out of their sequence keeps them from looking at its slot once reused.
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (claimed_ == written_) ++claimed_;
                }
                formatter_.Format(out_, *b.begin);
            } else {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    if (!b.done) {
                        waitingFor_ = written_;
                        batchDone_.wait(lock, [&] { return b.done; });
                        waitingFor_ = kNone;
                    }
                }
                if (b.failure) std::rethrow_exception(b.failure);
                out_.Raw(b.memory.View());
                b.memory.Clear();
                // A batch that came out far larger than planned does not keep its memory.
                if (b.memory.Capacity() > directBytes_) b.memory.Release();
            }
            ++written_;
            CutWhileRoom();
        }
        Stop();
        for (auto& clone : clones_) formatter_.Absorb(*clone);
    }

private:
    // Once a quarter of the slots is free (or at the start), cuts batches into every free slot
    // while statements remain, and wakes idle workers for them: one per two new batches, since a
    // worker that finishes one takes the next itself. Refilling in groups keeps the wake-ups, which
    // cost the calling thread more than handing over a batch, to a fraction of the batches.
    void CutWhileRoom() {
        const size_t slots = batches_.size();
        if (next_ == end_ || (written_ != 0 && slots - (cut_ - written_) < std::max<size_t>(1, slots / 4))) return;
        size_t added = 0;
        while (next_ != end_ && cut_ + added - written_ < slots) {
            Cut(batches_[(cut_ + added) % slots]);
            ++added;
        }
        size_t wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cut_ += added;
            wake = std::min((cut_ - claimed_ + 1) / 2, idleWorkers_);
        }
        for (size_t i = 0; i < wake; ++i) workReady_.notify_one();
    }

    // The slot is not seen by any worker until cut_ counts it.
    void Cut(Batch& b) {
        b.done = false;
        b.failure = nullptr;
        b.begin = next_;
        size_t bytes = pendingEstimate_ ? pendingBytes_ : formatter_.EstimateBytes(*next_);
        pendingEstimate_ = false;
        ++next_;
        b.direct = bytes > directBytes_;
        if (!b.direct) {
            while (next_ != end_ && bytes < batchBytes_) {
                const size_t more = formatter_.EstimateBytes(*next_);
                if (more > directBytes_ || bytes + more > directBytes_) {
                    pendingEstimate_ = true;  // starts the next batch
                    pendingBytes_ = more;
                    break;
                }
                bytes += more;
                ++next_;
            }
        }
        b.end = next_;
    }

    void Work(StatementFormatter& formatter) {
        for (;;) {
            Batch* b = nullptr;
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                for (;;) {
                    if (!stop_ && claimed_ == cut_) {
                        ++idleWorkers_;
                        workReady_.wait(lock, [&] { return stop_ || claimed_ < cut_; });
                        --idleWorkers_;
                    }
                    if (stop_) return;
                    index = claimed_++;
                    b = &batches_[index % batches_.size()];
                    if (!b->direct) break;
                }
            }
            std::exception_ptr failure;
            try {
                b->memory.Reserve(batchBytes_ + batchBytes_ / 4);
                DocumentBuffer out(b->memory, out_.GetLineEnds());
                for (Iterator it = b->begin; it != b->end; ++it) formatter.Format(out, *it);
            } catch (...) {
                failure = std::current_exception();
            }
            bool wakeMain;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                b->failure = failure;
                b->done = true;
                // After a failure no further batch is started; those before it finish.
                if (failure) stop_ = true;
                wakeMain = waitingFor_ == index;
            }
            if (wakeMain) batchDone_.notify_one();
            if (failure) workReady_.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        workReady_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    DocumentBuffer& out_;
    StatementFormatter& formatter_;
    Iterator next_;
    const Iterator end_;
    const size_t batchBytes_;
    const size_t directBytes_;
    bool pendingEstimate_ = false;
    size_t pendingBytes_ = 0;
    std::vector<Batch> batches_;  // a ring: batch i lives in slot i % size
    std::vector<std::unique_ptr<StatementFormatter>> clones_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable batchDone_;
    // Batches cut, claimed by a worker, written: written_ <= claimed_, written_ <= cut_ and
    // cut_ - written_ <= the number of slots. cut_ and claimed_ change under the mutex; written_
    // belongs to the calling thread.
    size_t cut_ = 0;
    size_t claimed_ = 0;
    size_t written_ = 0;
    size_t idleWorkers_ = 0;
    static constexpr size_t kNone = ~size_t{0};
    size_t waitingFor_ = kNone;  // the batch the calling thread waits for
    bool stop_ = false;
};

}  // namespace

void WriteStatementSections(DocumentBuffer& out, StatementList& statements, StatementFormatter& formatter,
                            const DocumentWriterSettings& settings) {
    const unsigned threads = settings.threads == 0 ? DocumentWriterSettings::DefaultThreads() : settings.threads;
    if (threads <= 1 || statements.empty()) {
        for (CTraceStatement& s : statements) formatter.Format(out, s);
        return;
    }
    const size_t batchBytes = settings.batchBytes == 0 ? DocumentWriterSettings::kDefaultBatchBytes : settings.batchBytes;
    Pipeline pipeline(out, statements, formatter, threads, batchBytes);
    pipeline.Run();
}
