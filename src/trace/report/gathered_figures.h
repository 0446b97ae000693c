#pragma once
// The figures a report takes from every call and wait record, gathered while the parser adds the
// records (it is the parser's AssemblyObserver), so the measure walks no record afterwards (and
// the report's model keeps none): per statement its library cache misses, waits by event, the
// first plan hash of each call kind, the optimizer goal of its first execution and, for the
// timeline, the spans of its calls and waits; for the whole trace how much of its time calls and
// waits cover.
//
// The parsing thread only notes what a record gives in a log kept in arrival order (a wait's
// statement, name, ela and tim; a call's e, tim, misses, plan hash and optimizer goal). A thread
// of its own takes the log's blocks as they fill, adds them into each statement's figures and
// joins the intervals of trace time (which come nearly in order), so touching those figures,
// scattered over many statements, costs the parse nothing; the log holds only the blocks not
// yet taken, and its blocks are filled again once taken.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <string_view>
#include <vector>

#include "trace/assembly_observer.h"
#include "trace/model/record_array.h"
#include "trace/report/event_tally.h"
#include "trace/report/measures.h"
#include "trace/report/sort_keys.h"
#include "trace/report/time_coverage.h"

namespace report {

class GatheredFigures : public AssemblyObserver {
public:
    struct Statement {
        explicit Statement(std::pmr::memory_resource* spanMemory) : calls(spanMemory), waits(spanMemory) {}

        int64_t misses[kCallKindCount] = {};  // sums of the positive mis values
        uint32_t firstPlanHash[kCallKindCount] = {};  // 0: no call of the kind names one
        int64_t waitTotal = 0;
        int32_t firstExecGoal = -1;  // og of the first EXEC, when execSeen
        bool execSeen = false;
        EventTally events;
        // In the order read, when spans are kept; one that overlaps or touches the one before
        // is joined with it.
        RecordArray<TimeSpan> calls;
        RecordArray<TimeSpan> waits;
    };

    // With `keepSpans`, each statement's calls and waits are kept as spans (for the timeline).
    explicit GatheredFigures(bool keepSpans);
    ~GatheredFigures() override;
    GatheredFigures(const GatheredFigures&) = delete;
    GatheredFigures& operator=(const GatheredFigures&) = delete;

    // Observes one parser: statements are told apart by their sequence numbers.
    void OnCall(const CTraceStatement& statement, Call kind, const CallRecord& record) override;
    void OnWait(const CTraceStatement& statement, const WaitRecord& record, uint32_t nameNumber) override;

    // Once the parse is over: the rest of the log added in, on the calling thread.
    void Tally();
    // After Tally, of a statement of the observed parser; null for one without call or wait
    // records. Safe to call from several threads at once.
    Statement* Find(const CTraceStatement& statement);
    // After Tally, the calls' and waits' intervals of trace time (statements' openings not
    // among them).
    TimeCoverage& Coverage() { return coverage_; }

private:
    // One noted record: its statement's sequence number and what the figures need of it.
    struct Entry {
        uint32_t statement;
        uint32_t what;  // a wait's name number, or kCall with the call kind
        int64_t ela;    // of a wait; e of a call
        int64_t tim;
        int32_t mis;    // of a call
        uint32_t plh;   // of a call
        int32_t og;     // of a call
    };
    static constexpr uint32_t kCall = 1u << 31;
    static constexpr size_t kBlockEntries = 1 << 15;
    struct Block {
        std::unique_ptr<Entry[]> entries;
        size_t used = 0;
    };

    Entry& Note(uint64_t statement, uint32_t what);
    void NoteName(uint32_t number, std::string_view name);
    // Hands the full block on to the tallying thread (started with the first), and takes an
    // emptied one back if there is one.
    void HandOn();
    void TallyBlocks();  // the tallying thread's work
    void Add(const Block& block);
    void Stop();

    // Of the parsing thread:
    Block filling_;
    // Wait names by the parser's numbers (0: none); only added to while the parse runs, read by
    // the tallying thread under the lock.
    std::vector<std::string_view> names_{std::string_view()};

    // Between the two threads:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block> full_;  // handed on, not yet taken
    std::vector<std::unique_ptr<Entry[]>> emptied_;  // taken, to be filled again
    bool stopping_ = false;
    std::thread tallier_;

    const bool keepSpans_;

    // Of the tallying thread until Tally joins it:
    // The statements' spans, taken in large blocks and let go at once (millions of them, a few
    // to each of the statements' arrays).
    std::pmr::monotonic_buffer_resource spanMemory_;
    // By sequence number, in chunks that never move (a resized vector would touch every page
    // twice).
    static constexpr size_t kChunkShift = 12;
    std::vector<std::vector<Statement>> chunks_;
    TimeCoverage coverage_;
    std::vector<std::string_view> tallyNames_;  // its copy of names_
};

}  // namespace report
