#include "trace/document/parallel_document.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/cores.h"

unsigned DocumentWriterSettings::DefaultThreads() {
    return std::clamp(platform::UsableCores(), 1u, kMaxDefaultThreads);
}

void FormattingTurns::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
}

void FormattingTurns::Give() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

namespace {

// A turn held for one batch's formatting.
class Turn {
public:
    explicit Turn(FormattingTurns* turns) : turns_(turns) {
        if (turns_) turns_->Take();
    }
    ~Turn() {
        if (turns_) turns_->Give();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    FormattingTurns* turns_;
};

size_t BatchBytes(const DocumentWriterSettings& settings) {
    return settings.batchBytes == 0 ? DocumentWriterSettings::kDefaultBatchBytes : settings.batchBytes;
}

}  // namespace

using Iterator = StatementRange::Iterator;

namespace {

// One piece of the document: consecutive statements formatted together by one worker, or a
// single statement too large to be held in memory, formatted by the calling thread straight into
// the document when its turn comes.
struct Batch {
    explicit Batch(DocumentBlockPool& pool) : memory(pool) {}
    Iterator begin;
    Iterator end;
    size_t count = 0;  // of statements
    bool direct = false;
    bool done = false;
    size_t estimate = 0;  // of the bytes it holds in memory (0 for a large statement)
    std::exception_ptr failure;
    DocumentMemory memory;
};

}  // namespace

// The writing thread writes the batches in order and formats the large single statements; the
// workers cut the statements into batches (one of them at a time, while the writing thread
// writes) and format them. The statements to cut end at end_, which a feeding thread may move
// further on until it says no more come.
class SectionPipeline {
public:
    SectionPipeline(Iterator begin, Iterator end, bool allFed, StatementFormatter& formatter, unsigned workers,
                    size_t batchBytes, FormattingTurns* turns)
        : turns_(turns),
          formatter_(formatter),
          next_(begin),
          end_(end),
          allFed_(allFed),
          batchBytes_(batchBytes),
          directBytes_(4 * batchBytes),
          slots_(2 * static_cast<size_t>(workers)),
          refill_(std::max<size_t>(1, slots_ / 2)),
          budget_(slots_ * batchBytes) {
        allCut_ = allFed && begin == end;
        batches_.reserve(slots_);
        for (size_t i = 0; i < slots_; ++i) batches_.emplace_back(pool_);
        clones_.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) clones_.push_back(formatter.Clone());
    }

    ~SectionPipeline() { Stop(); }
    SectionPipeline(const SectionPipeline&) = delete;
    SectionPipeline& operator=(const SectionPipeline&) = delete;

    // From the feeding thread.
    void Feed(Iterator end) {
        bool wakeCutter = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            end_ = end;
            if (CutDue() && !cutterCalled_ && idleWorkers_ > 0) wakeCutter = cutterCalled_ = true;
        }
        if (wakeCutter) workReady_.notify_one();
    }
    void EndFeed() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            allFed_ = true;
            if (!cutting_ && next_ == end_) allCut_ = true;
        }
        mainReady_.notify_one();
    }
    void Abandon() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abandoned_ = stop_ = true;
        }
        workReady_.notify_all();
        mainReady_.notify_one();
    }
    size_t Written() const { return statementsWritten_.load(std::memory_order_acquire); }

    // On the writing thread: until every statement fed is written, or the feed is abandoned.
    void Run(DocumentBuffer& out) {
        lineEnds_ = out.GetLineEnds();
        threads_.reserve(clones_.size());
        for (auto& clone : clones_) {
            StatementFormatter* f = clone.get();
            threads_.emplace_back([this, f] { Work(*f); });
        }
        for (size_t w = 0;; ++w) {
            Batch& b = batches_[w % batches_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                auto ready = [&] {
                    return failure_ || abandoned_ || (w < cut_ && (b.direct || b.done)) || (w == cut_ && allCut_);
                };
                if (!ready()) {
                    waitingFor_ = w;
                    mainReady_.wait(lock, ready);
                    waitingFor_ = kNone;
                }
                if (failure_) std::rethrow_exception(failure_);
                if (abandoned_) break;
                if (w == cut_) break;  // all written
                if (b.failure) std::rethrow_exception(b.failure);
                // Every batch before it is written, so no worker has gone past a large statement's
                // batch unless it skipped it: taking it out of their sequence keeps them from
                // looking at its slot once reused.
                if (b.direct && claimed_ == w) ++claimed_;
            }
            if (b.direct) {
                formatter_.Format(out, *b.begin);
            } else {
                for (size_t i = 0; i < b.memory.PieceCount(); ++i) out.Raw(b.memory.Piece(i));
                b.memory.Clear();
            }
            statementsWritten_.fetch_add(b.count, std::memory_order_release);
            bool wakeCutter = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                written_ = w + 1;
                inFlight_ -= b.estimate;
                if (CutDue() && !cutterCalled_ && idleWorkers_ > 0) wakeCutter = cutterCalled_ = true;
            }
            if (wakeCutter) workReady_.notify_one();
        }
        Stop();
        if (abandoned_) return;
        for (auto& clone : clones_) formatter_.Absorb(*clone);
    }

private:
    // Whether a worker should cut more batches (under the mutex): statements remain, no one cuts,
    // half of the slots and half of the memory budget are free. Refilling in groups keeps
    // wake-ups, which cost more than handing over a batch, to a fraction of the batches.
    bool CutDue() const {
        return !allCut_ && !cutting_ && next_ != end_ && batches_.size() - (cut_ - written_) >= refill_ &&
               inFlight_ <= budget_ / 2;
    }

    // Cuts batches into the free slots, starting at batch `first`, with the estimates of the
    // worker's own formatter. Runs on one worker at a time, without the mutex while it cuts: no
    // other thread looks at a slot until cut_ counts it, and its previous batch is written. Each
    // batch is handed over as soon as it is cut, so formatting starts while the rest are cut.
    // Stops when the estimates of the new batches reach `budget`.
    void CutInto(const StatementFormatter& estimator, Iterator end, size_t first, size_t room, size_t budget) {
        size_t added = 0;
        size_t bytes = 0;
        while (next_ != end && added < room && bytes < budget) {
            Batch& b = batches_[(first + added) % batches_.size()];
            Cut(estimator, end, b);
            bytes += b.estimate;
            ++added;
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++cut_;
                inFlight_ += b.estimate;
                wake = idleWorkers_ > 0 && !b.direct;
                if (waitingFor_ != kNone) mainReady_.notify_one();
            }
            if (wake) workReady_.notify_one();
        }
    }

    void Cut(const StatementFormatter& estimator, Iterator end, Batch& b) {
        b.done = false;
        b.failure = nullptr;
        b.begin = next_;
        size_t bytes = pendingEstimate_ ? pendingBytes_ : estimator.EstimateBytes(*next_);
        pendingEstimate_ = false;
        ++next_;
        b.count = 1;
        b.direct = bytes > directBytes_;
        if (!b.direct) {
            while (next_ != end && bytes < batchBytes_) {
                const size_t more = estimator.EstimateBytes(*next_);
                if (more > directBytes_ || bytes + more > directBytes_) {
                    pendingEstimate_ = true;  // starts the next batch
                    pendingBytes_ = more;
                    break;
                }
                bytes += more;
                ++next_;
                ++b.count;
            }
        }
        b.end = next_;
        b.estimate = b.direct ? 0 : bytes;
    }

    void Work(StatementFormatter& formatter) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop_) return;
            if (claimed_ < cut_) {
                const size_t index = claimed_++;
                Batch& b = batches_[index % batches_.size()];
                if (b.direct) continue;
                lock.unlock();
                Format(formatter, b, index);
                lock.lock();
                continue;
            }
            if (CutDue()) {
                cutting_ = true;
                cutterCalled_ = false;
                const size_t first = cut_;
                const size_t room = batches_.size() - (cut_ - written_);
                const size_t budget = budget_ - inFlight_;
                const Iterator end = end_;
                lock.unlock();
                std::exception_ptr failure;
                try {
                    CutInto(formatter, end, first, room, budget);
                } catch (...) {
                    failure = std::current_exception();
                }
                lock.lock();
                cutting_ = false;
                allCut_ = allFed_ && next_ == end_;
                if (failure) Fail(failure);
                if (waitingFor_ != kNone) mainReady_.notify_one();
                continue;
            }
            ++idleWorkers_;
            workReady_.wait(lock);
            --idleWorkers_;
        }
    }

    // Formats one claimed batch into its memory, without the mutex.
    void Format(StatementFormatter& formatter, Batch& b, size_t index) {
        std::exception_ptr failure;
        try {
            const Turn turn(turns_);
            DocumentBuffer out(b.memory, lineEnds_);
            for (Iterator it = b.begin; it != b.end; ++it) formatter.Format(out, *it);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        b.done = true;
        if (failure) {
            b.failure = failure;
            // Reported when the calling thread reaches this batch, after those before it.
            stop_ = true;
            workReady_.notify_all();
        }
        if (waitingFor_ == index) mainReady_.notify_one();
    }

    // A failure outside any batch (under the mutex): reported at once.
    void Fail(std::exception_ptr failure) {
        failure_ = failure;
        stop_ = true;
        workReady_.notify_all();
        mainReady_.notify_one();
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

    FormattingTurns* const turns_;
    StatementFormatter& formatter_;
    DocumentBuffer::LineEnds lineEnds_ = DocumentBuffer::LineEnds::AsWritten;  // out's, set by Run
    // The cutting position, moved by the cutting worker only (read under the mutex when no one
    // cuts).
    Iterator next_;
    // Under the mutex: where the statements fed so far end, whether more may come, whether Run is
    // to stop writing.
    Iterator end_;
    bool allFed_;
    bool abandoned_ = false;
    const size_t batchBytes_;
    const size_t directBytes_;
    bool pendingEstimate_ = false;
    size_t pendingBytes_ = 0;
    // The memory of the batches in flight; declared before them, which give their blocks back.
    DocumentBlockPool pool_;
    const size_t slots_;
    std::vector<Batch> batches_;  // a ring: batch i lives in slot i % size
    const size_t refill_;
    const size_t budget_;  // for the estimates of the batches cut and not yet written
    std::vector<std::unique_ptr<StatementFormatter>> clones_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable mainReady_;
    // Under the mutex: batches cut, claimed by a worker (or passed over as large statements) and
    // written, with written_ <= claimed_ <= cut_ <= written_ + the number of slots.
    size_t cut_ = 0;
    size_t claimed_ = 0;
    size_t written_ = 0;
    size_t inFlight_ = 0;
    size_t idleWorkers_ = 0;
    bool cutting_ = false;
    bool cutterCalled_ = false;
    bool allCut_ = false;  // every statement is fed and cut
    static constexpr size_t kNone = ~size_t{0};
    size_t waitingFor_ = kNone;  // the batch the calling thread waits for
    std::exception_ptr failure_;
    bool stop_ = false;
    std::atomic<size_t> statementsWritten_{0};
};

void WriteStatementSections(DocumentBuffer& out, const StatementRange& statements, StatementFormatter& formatter,
                            const DocumentWriterSettings& settings) {
    const unsigned threads = settings.Threads();
    const size_t batchBytes = BatchBytes(settings);
    // A list that makes at most two batches is not worth starting threads for (the incremental
    // sessions write a few statements at a time).
    bool small = true;
    if (threads > 1) {
        size_t bytes = 0;
        for (auto it = statements.begin(); it != statements.end() && small; ++it) {
            bytes += formatter.EstimateBytes(*it);
            small = bytes <= 2 * batchBytes;
        }
    }
    if (small) {
        for (CTraceStatement& s : statements) formatter.Format(out, s);
        return;
    }
    SectionPipeline pipeline(statements.begin(), statements.end(), true, formatter, threads, batchBytes, settings.turns);
    pipeline.Run(out);
}

StreamedSections::StreamedSections(StatementRange::Iterator begin, StatementFormatter& formatter,
                                   const DocumentWriterSettings& settings)
    : pipeline_(std::make_unique<SectionPipeline>(begin, begin, false, formatter, settings.Threads(),
                                                  BatchBytes(settings), settings.turns)) {}

StreamedSections::~StreamedSections() = default;

void StreamedSections::Add(StatementRange::Iterator end) { pipeline_->Feed(end); }
void StreamedSections::End() { pipeline_->EndFeed(); }
void StreamedSections::Abandon() { pipeline_->Abandon(); }
void StreamedSections::Write(DocumentBuffer& out) { pipeline_->Run(out); }
size_t StreamedSections::Written() const { return pipeline_->Written(); }
