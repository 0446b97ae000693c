#pragma once
// Pieces shared by the aggregated statement document and the statement document: the check of
// the trace name, the call statistics lines, the wait classes section, misses and optimizer goal. Both
// documents go to binary files with their CR LF line ends written out, so these pieces need a
// DocumentBuffer in LineEnds::CrLf mode.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "trace/model/name_table.h"
#include "trace/model/statement.h"
#include "trace/document/document_buffer.h"
#include "trace/document/wait_classes.h"

namespace summary {

// Throws the "filename specified is invalid" failure (method `method`) unless the name contains
// ".trc" or ".TRC".
void CheckTraceName(std::string_view fileName, const char* method);

// "<TAG count=... cpu=... elapsed=... disk=... query=... current=... rows=...></TAG>\r\n", the
// times multiplied by f.
void WriteCallTotals(DocumentBuffer& out, std::string_view tag, const CallTotals& totals, double f);

// The PARSE, EXEC, FETCH and TOTAL lines; adds the three call totals into statement.total.
void WriteCallSection(DocumentBuffer& out, CTraceStatement& statement, double f);

// Sums of wait time per class; the seventh entry is the total of the six.
using WaitSums = std::array<double, kWaitClassCount + 1>;

// Classifies wait names, remembering each distinct name text it has seen; the events of traces
// of 10g and later (`modern`) by ClassifyModernWait, the others by ClassifyWait.
class WaitClassifier {
public:
    explicit WaitClassifier(bool modern = false) : modern_(modern) {}
    WaitClass Classify(std::string_view name);

private:
    bool modern_;
    NameAddressMap<WaitClass> byText_;  // names are usually stored once per distinct text
};

WaitSums SumWaits(const RecordArray<WaitRecord>& waits, WaitClassifier& classifier);

// Names of the seven WAITDATA lines: total first, then the six classes in their order.
using WaitLabels = std::array<std::string_view, kWaitClassCount + 1>;
extern const WaitLabels kTkprofWaitLabels;
extern const WaitLabels kStatementWaitLabels;

// The WAIT section with each sum divided by u, if the statement has waits.
void WriteWaitSection(DocumentBuffer& out, const CTraceStatement& statement, double u, const WaitLabels& labels,
                      WaitClassifier& classifier);

// The MISSES line (first parse's mis) and the OPTIMIZER line (first execution's goal).
void WriteMissesAndGoal(DocumentBuffer& out, const CTraceStatement& statement);

// The start of a plan row as every document writes it: `<STATDATA id="..." cnt="..." pid="..."
// pos="..." obj="..." op="` and the escaped row-source text, up to its closing quote.
void WriteStatDataStart(DocumentBuffer& out, const StatRecord& row);

}  // namespace summary
