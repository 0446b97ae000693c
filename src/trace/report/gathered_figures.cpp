#include "trace/report/gathered_figures.h"

#include <algorithm>

namespace report {

GatheredFigures::Statement& GatheredFigures::At(const CTraceStatement& statement) {
    if (&statement == last_) return *lastFigures_;
    const size_t n = static_cast<size_t>(statement.sequenceNo);
    if (n >= statements_.size()) statements_.resize(std::max(n + 1, statements_.size() * 2));
    last_ = &statement;
    lastFigures_ = &statements_[n];
    return *lastFigures_;
}

GatheredFigures::Statement* GatheredFigures::Find(const CTraceStatement& statement) {
    const size_t n = static_cast<size_t>(statement.sequenceNo);
    return n < statements_.size() ? &statements_[n] : nullptr;
}

void GatheredFigures::OnCall(const CTraceStatement& statement, Call kind, const CallRecord& record) {
    Statement& s = At(statement);
    const size_t k = static_cast<size_t>(kind);
    if (record.mis > 0) s.misses[k] += record.mis;
    if (s.firstPlanHash[k] == 0) s.firstPlanHash[k] = record.plh;
    if (record.tim != 0) {  // tim 0: none on the line
        coverage_.Add(record.e > 0 ? record.tim - record.e : record.tim, record.tim);
    }
}

void GatheredFigures::OnWait(const CTraceStatement& statement, const WaitRecord& record) {
    Statement& s = At(statement);
    s.waitTotal += record.ela;
    s.events.Add(record);
    if (record.tim != 0) coverage_.Add(record.tim, record.tim + std::max<int64_t>(record.ela, 0));
}

}  // namespace report
