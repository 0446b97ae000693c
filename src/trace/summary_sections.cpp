/*
 * Writes the parts of a summary document that describe one statement: its call totals, its waits
 * by class, its parse misses and its optimizer goal. WriteCallSection sends four rows through
 * WriteCallTotals, and WriteWaitSection gets its figures from SumWaits, which asks the classifier
 * for each record's class. The caller supplies the classifier, so one cache can serve many
 * statements.
 */
#include "trace/summary_sections.h"

#include "exceptions/exceptions.h"
#include "trace/fixed_point.h"

namespace summary {

void CheckTraceName(const std::string& fileName, const char* method) {
    // The extension may stand anywhere in the name, so "a.trc.old" passes, but mixed case such as
    // ".Trc" is refused.
    if (fileName.find(".trc") == std::string::npos && fileName.find(".TRC") == std::string::npos) {
        throw exceptions::ExceptionBase("TraceParser", "CTraceParser::CreateXML", method,
                                        "Trace parser found that filename specified is invalid!");
    }
}

void WriteFixed2(DocumentBuffer& out, double v) {
    Fixed2Buffer buf;
    out.Text(FormatFixed2(v, buf));
}

// The factor f scales only cpu and elapsed; the other figures are written as they are. A cpu of
// 250 with f 0.01 is written as 2.50.
void WriteCallTotals(DocumentBuffer& out, std::string_view tag, const CallTotals& totals, double f) {
    out.Text("<").Text(tag).Text(" count=\"").Int(totals.count).Text("\" cpu=\"");
    WriteFixed2(out, totals.cpu * f);
    out.Text("\" elapsed=\"");
    WriteFixed2(out, totals.elapsed * f);
    out.Text("\" disk=\"").Int(totals.disk).Text("\" query=\"").Int(totals.query).Text("\" current=\"")
        .Int(totals.current).Text("\" rows=\"").Int(totals.rows).Text("\"></").Text(tag).Text(">\n");
}

void WriteCallSection(DocumentBuffer& out, CTraceStatement& statement, double f) {
    WriteCallTotals(out, "PARSE", statement.parseTotals, f);
    WriteCallTotals(out, "EXEC", statement.execTotals, f);
    WriteCallTotals(out, "FETCH", statement.fetchTotals, f);
    // The three totals are added to statement.total, not assigned, so writing this section twice
    // for a statement would count its calls twice.
    statement.total.Add(statement.parseTotals);
    statement.total.Add(statement.execTotals);
    statement.total.Add(statement.fetchTotals);
    WriteCallTotals(out, "TOTAL", statement.total, f);
}

// Since the address stands for the text, a name must stay in place and unchanged as long as the
// classifier is used. Otherwise another name of the same length at that address would get the old
// class.
WaitClass WaitClassifier::Classify(std::string_view name) {
    // Wait names are usually stored once per distinct text, so the text's address is a cheap key;
    // equal texts at different addresses just take one entry each.
    Key key{name.data(), name.size()};
    auto it = byText_.find(key);
    if (it != byText_.end()) return it->second;
    WaitClass c = ClassifyWait(name);
    // The cap bounds the memory used. Names first seen after 4096 entries are still classified
    // correctly, but anew on each call.
    if (byText_.size() < 4096) byText_.emplace(key, c);
    return c;
}

// The result has one slot per class, and the slot at kWaitClassCount holds their total.
WaitSums SumWaits(const RecordVector<WaitRecord>& waits, WaitClassifier& classifier) {
    WaitSums sums{};
    for (const WaitRecord& w : waits) {
        sums[static_cast<size_t>(classifier.Classify(w.nam))] += static_cast<double>(static_cast<uint64_t>(w.ela));
    }
    // Added in class order, as the documents always have.
    sums[kWaitClassCount] = sums[0] + sums[1] + sums[2] + sums[3] + sums[4] + sums[5];
    return sums;
}

// The order is fixed by WriteWaitSection: label 0 belongs to the total and label i to class i - 1.
const WaitLabels kTkprofWaitLabels = {"Total Waits", "Network", "I/O", "Buffer", "Lock", "Latch", "Other"};
const WaitLabels kStatementWaitLabels = {"TotalWaits", "Network", "IO", "Buffer", "Lock", "Latch", "Other"};

// A statement without waits gets no WAIT element at all; otherwise classes with a zero sum are
// written too. Sums are divided by u, which must not be zero: 250 with u 100 is written as 2.50.
void WriteWaitSection(DocumentBuffer& out, const CTraceStatement& statement, double u, const WaitLabels& labels,
                      WaitClassifier& classifier) {
    if (statement.waits.empty()) return;
    WaitSums sums = SumWaits(statement.waits, classifier);
    out.Text("<WAIT>\n");
    for (size_t i = 0; i <= kWaitClassCount; ++i) {
        // Total first, then the classes.
        double sum = i == 0 ? sums[kWaitClassCount] : sums[i - 1];
        out.Text("<WAITDATA name=\"").Text(labels[i]).Text("\" elapsed=\"");
        WriteFixed2(out, sum / u);
        out.Text("\"></WAITDATA>\n");
    }
    out.Text("</WAIT>\n");
}

// Only the first parse and the first exec record are read. Without a parse the misses are 0, and
// without an exec the goal is -1, which ends up as UNKNOWN.
void WriteMissesAndGoal(DocumentBuffer& out, const CTraceStatement& statement) {
    int32_t miss = statement.parses.empty() ? 0 : statement.parses.front().mis;
    out.Text("<MISSES miss=\"").Int(miss).Text("\"></MISSES>\n");
    int32_t goal = statement.execs.empty() ? -1 : statement.execs.front().og;
    // Goal tails by optimizer goal number; any other number is unknown.
    static const std::string_view kGoalTails[] = {
        "\"UNKNOWN\"></OPTIMIZER>\n", "\"ALL ROWS\"></OPTIMIZER>\n", "\"FIRST ROW\"></OPTIMIZER>\n",
        "\"RULE\"></OPTIMIZER>\n", "\"CHOOSE\"></OPTIMIZER>\n"};
    // The range check keeps the index inside the table: goal 3 picks RULE, while 7 or -1 falls
    // back to entry 0.
    out.Text("<OPTIMIZER goal=").Text(kGoalTails[(goal >= 1 && goal <= 4) ? goal : 0]);
}

}  // namespace summary
