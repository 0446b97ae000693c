#pragma once
// The figures a report takes from every call and wait record, gathered while the parser adds the
// records (it is the parser's AssemblyObserver), so the measure walks no record afterwards: per
// statement its library cache misses, waits by event and the first plan hash of each call kind;
// for the whole trace how much of its time calls and waits cover.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/assembly_observer.h"
#include "trace/report/event_tally.h"
#include "trace/report/sort_keys.h"
#include "trace/report/time_coverage.h"

namespace report {

class GatheredFigures : public AssemblyObserver {
public:
    struct Statement {
        int64_t misses[kCallKindCount] = {};  // sums of the positive mis values
        uint32_t firstPlanHash[kCallKindCount] = {};  // 0: no call of the kind names one
        int64_t waitTotal = 0;
        EventTally events;
    };

    // Observes one parser: statements are told apart by their sequence numbers.
    void OnCall(const CTraceStatement& statement, Call kind, const CallRecord& record) override;
    void OnWait(const CTraceStatement& statement, const WaitRecord& record) override;

    // Of a statement of the observed parser; null for one without call or wait records. Safe
    // to call from several threads at once once the parse is over.
    Statement* Find(const CTraceStatement& statement);
    // The calls' and waits' intervals of trace time (statements' openings not among them).
    TimeCoverage& Coverage() { return coverage_; }

private:
    Statement& At(const CTraceStatement& statement);

    std::vector<Statement> statements_;  // by sequence number
    // Records come in runs of one statement's (a call after its waits).
    const CTraceStatement* last_ = nullptr;
    Statement* lastFigures_ = nullptr;
    TimeCoverage coverage_;
};

}  // namespace report
