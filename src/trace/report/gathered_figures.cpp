/*
 * Turns the parser's call and wait records into per-statement figures, mostly on a second thread.
 * OnCall and OnWait write entries into a block only the parsing thread touches; a full one goes
 * through full_ to TallyBlocks, which adds it into the statements' chunks and the coverage, then
 * returns its storage through emptied_. Tally must follow the last record: it joins the thread and
 * adds the partly filled block, and only then are the figures complete for Find.
 */
#include "trace/report/gathered_figures.h"

#include <algorithm>
#include <utility>

namespace report {

namespace {

// A span that overlaps or touches the last one kept joins it: the timeline marks the columns from
// a span's begin to its end, so the joined span marks exactly the columns the two would.
void KeepSpan(RecordArray<TimeSpan>& spans, const TimeSpan& span) {
    // After a span 10 to 20, one of 20 to 25 widens it to 10 to 25, while 22 to 25 is stored
    // separately. A span that begins after its end is stored as it came.
    if (!spans.empty() && span.begin <= span.end) {
        TimeSpan& last = spans.back();
        if (last.begin <= last.end && span.begin <= last.end && last.begin <= span.end) {
            last.begin = std::min(last.begin, span.begin);
            last.end = std::max(last.end, span.end);
            return;
        }
    }
    spans.push_back(span);
}

}  // namespace

GatheredFigures::GatheredFigures(bool keepSpans) : keepSpans_(keepSpans) {}

GatheredFigures::~GatheredFigures() { Stop(); }

GatheredFigures::Entry& GatheredFigures::Note(uint64_t statement, uint32_t what) {
    if (filling_.used == kBlockEntries) HandOn();
    // New entries are uninitialised and reused ones hold old values, so callers must set each
    // field Add reads for their kind; a wait leaves mis, plh and og unset.
    if (!filling_.entries) filling_.entries.reset(new Entry[kBlockEntries]);
    Entry& e = filling_.entries[filling_.used++];
    e.statement = static_cast<uint32_t>(statement);
    e.what = what;
    return e;
}

void GatheredFigures::HandOn() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(std::move(filling_));
    }
    // Moving a block empties entries but leaves used at its old count, so a fresh Block is needed
    // to start from 0.
    filling_ = Block();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!emptied_.empty()) {
            filling_.entries = std::move(emptied_.back());
            emptied_.pop_back();
        }
    }
    if (!tallier_.joinable()) tallier_ = std::thread([this] { TallyBlocks(); });
    changed_.notify_one();
}

void GatheredFigures::TallyBlocks() {
    std::vector<Block> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
            // Waking with full_ empty means stopping_ is set, so blocks handed on before Stop are
            // still tallied.
            if (full_.empty()) return;
            taken.swap(full_);
            // Copied under the lock that took the blocks: OnWait notes a name before its entry, so
            // the copy covers each number in them.
            tallyNames_ = names_;
        }
        // Tallied without the lock, so the parsing thread can hand on more blocks meanwhile.
        for (const Block& block : taken) Add(block);
        std::lock_guard<std::mutex> lock(mutex_);
        for (Block& block : taken) emptied_.push_back(std::move(block.entries));
        taken.clear();
    }
}

void GatheredFigures::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (tallier_.joinable()) tallier_.join();
}

void GatheredFigures::Add(const Block& block) {
    const Entry* e = block.entries.get();
    for (const Entry* const end = e + block.used; e != end; ++e) {
        const size_t chunk = e->statement >> kChunkShift;
        while (chunk >= chunks_.size()) {
            std::vector<Statement>& fresh = chunks_.emplace_back();
            fresh.reserve(size_t{1} << kChunkShift);
            while (fresh.size() < (size_t{1} << kChunkShift)) fresh.emplace_back(&spanMemory_);
        }
        // Sequence number 5000 is chunk 1 (5000 >> 12), place 904 (5000 - 4096).
        Statement& s = chunks_[chunk][e->statement & ((size_t{1} << kChunkShift) - 1)];
        if ((e->what & kCall) != 0) {
            const size_t k = e->what & ~kCall;
            if (e->mis > 0) s.misses[k] += e->mis;
            if (s.firstPlanHash[k] == 0) s.firstPlanHash[k] = e->plh;
            if (k == static_cast<size_t>(Call::Exec) && !s.execSeen) {
                s.execSeen = true;
                s.firstExecGoal = e->og;
            }
            if (e->tim != 0) {  // tim 0: none on the line
                // tim counts as the call's end: an e of 30 at tim 100 covers 70 to 100, and an e
                // of 0 or less gives a span without length.
                const TimeSpan span{e->ela > 0 ? e->tim - e->ela : e->tim, e->tim};
                coverage_.Add(span.begin, span.end);
                if (keepSpans_) KeepSpan(s.calls, span);
            }
        } else {
            WaitRecord w;
            w.nam = tallyNames_[e->what];
            w.ela = e->ela;
            s.waitTotal += w.ela;
            s.events.Add(w);
            if (e->tim != 0) {
                const TimeSpan span{e->tim, e->tim + std::max<int64_t>(e->ela, 0)};
                coverage_.Add(span.begin, span.end);
                if (keepSpans_) KeepSpan(s.waits, span);
            }
        }
    }
}

void GatheredFigures::NoteName(uint32_t number, std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);  // the tallying thread copies the names
    if (number >= names_.size()) names_.resize(number + 1);
    names_[number] = name;
}

void GatheredFigures::OnCall(const CTraceStatement& statement, Call kind, const CallRecord& record) {
    // Nothing the figures take; an execution's goal is taken from the first.
    if (kind != Call::Exec && record.tim == 0 && record.mis <= 0 && record.plh == 0) return;
    Entry& e = Note(statement.sequenceNo, kCall | static_cast<uint32_t>(kind));
    e.ela = record.e;
    e.tim = record.tim;
    e.mis = record.mis;
    e.plh = record.plh;
    e.og = record.og;
}

void GatheredFigures::OnWait(const CTraceStatement& statement, const WaitRecord& record, uint32_t nameNumber) {
    // The parser numbers its names in the order it first read them; one not seen yet is kept.
    if (nameNumber >= names_.size() || names_[nameNumber].data() != record.nam.data()) NoteName(nameNumber, record.nam);
    Entry& e = Note(statement.sequenceNo, nameNumber);
    e.ela = record.ela;
    e.tim = record.tim;
}

void GatheredFigures::Tally() {
    Stop();
    tallyNames_ = names_;
    for (const Block& block : full_) Add(block);
    full_.clear();
    // At most 32768 entries are left here; a trace that never handed on a block is tallied by this
    // call alone, with no thread started.
    Add(filling_);
    filling_ = Block();
    emptied_.clear();
}

GatheredFigures::Statement* GatheredFigures::Find(const CTraceStatement& statement) {
    const size_t chunk = static_cast<size_t>(statement.sequenceNo >> kChunkShift);
    // Null only past the last chunk made; within a chunk, a statement without records comes back
    // with its default figures.
    if (chunk >= chunks_.size()) return nullptr;
    return &chunks_[chunk][statement.sequenceNo & ((uint64_t{1} << kChunkShift) - 1)];
}

}  // namespace report
