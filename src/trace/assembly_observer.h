#pragma once
// Told by a parser of each call and wait record it adds to a statement, as it adds it, so that
// figures over every record (a report's) can be gathered while the records are at hand instead
// of in a second walk over the model. The parser knows the interface only; whoever observes
// implements it.

#include "trace/model/statement.h"

class AssemblyObserver {
public:
    enum class Call { Parse = 0, Exec = 1, Fetch = 2 };

    virtual ~AssemblyObserver() = default;
    // Called on the parsing thread, in the order of the lines, after `record` was added to
    // `statement` (appended, unless the parser keeps no records of its kind; the statement stays
    // the parser's and may be merged with later openings of its text).
    virtual void OnCall(const CTraceStatement& statement, Call kind, const CallRecord& record) = 0;
    // `nameNumber` tells the record's event name apart from the parse's others: 1, 2, ... in the
    // order the parser first read each name, 0 for a record without a name.
    virtual void OnWait(const CTraceStatement& statement, const WaitRecord& record, uint32_t nameNumber) = 0;
};
