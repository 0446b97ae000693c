/*
 * Formats the pieces of a statement's section: call totals, wait times by class, misses with
 * optimizer goal, and the start of a plan row. Each piece reserves room for its longest form,
 * fills it through a raw pointer and commits the end reached, so a longer literal or a new
 * attribute needs its reservation checked. Times stay in trace units until they are written, when
 * the caller's factor or divisor scales them.
 */
#include "trace/document/summary_sections.h"

#include "exceptions/exceptions.h"
#include "trace/document/document_name.h"

namespace summary {

// The caller passes its own method name, so the exception names the operation that was asked for.
void CheckTraceName(std::string_view fileName, const char* method) {
    if (!HasTraceExtension(fileName)) {
        throw exceptions::ExceptionBase("TraceParser", "CTraceParser::CreateXML", method,
                                        "Trace parser found that filename specified is invalid!");
    }
}

void WriteCallTotals(DocumentBuffer& out, std::string_view tag, const CallTotals& totals, double f) {
    using Doc = DocumentBuffer;
    // Room for the tag twice, two times, four counters of up to 20 characters (the longest 64-bit
    // decimal, sign included) and 70 characters of fixed text within the 96.
    char* p = out.Reserve(2 * tag.size() + 2 * Doc::kMaxFixed2 + 4 * 20 + 96);
    p = Doc::Literal(p, "<");
    p = Doc::Copy(p, tag);
    p = Doc::Literal(p, " count=\"");
    p = Doc::Number(p, totals.count);
    p = Doc::Literal(p, "\" cpu=\"");
    p = Doc::Fixed2(p, totals.cpu * f);
    p = Doc::Literal(p, "\" elapsed=\"");
    p = Doc::Fixed2(p, totals.elapsed * f);
    p = Doc::Literal(p, "\" disk=\"");
    p = Doc::Number(p, totals.disk);
    p = Doc::Literal(p, "\" query=\"");
    p = Doc::Number(p, totals.query);
    p = Doc::Literal(p, "\" current=\"");
    p = Doc::Number(p, totals.current);
    p = Doc::Literal(p, "\" rows=\"");
    p = Doc::Number(p, totals.rows);
    p = Doc::Literal(p, "\"></");
    p = Doc::Copy(p, tag);
    p = Doc::Literal(p, ">\r\n");
    out.Commit(p);
}

void WriteCallSection(DocumentBuffer& out, CTraceStatement& statement, double f) {
    WriteCallTotals(out, "PARSE", statement.parseTotals, f);
    WriteCallTotals(out, "EXEC", statement.execTotals, f);
    WriteCallTotals(out, "FETCH", statement.fetchTotals, f);
    // The total gathers the unscaled sums, so it is not a sum of the figures already formatted
    // above. Nothing resets it first: a second call for the same statement would add the three
    // parts again.
    statement.total.Add(statement.parseTotals);
    statement.total.Add(statement.execTotals);
    statement.total.Add(statement.fetchTotals);
    WriteCallTotals(out, "TOTAL", statement.total, f);
}

// A cached class holds only while the text at that address stays unchanged and the same rule set
// applies, since the key covers neither. The map has no lock, so each thread needs its own
// classifier.
WaitClass WaitClassifier::Classify(std::string_view name) {
    // Wait names are usually stored once per distinct text, so the text's address is a cheap key;
    // equal texts at different addresses just take one entry each.
    const NameAddress key(name);
    auto it = byText_.find(key);
    if (it != byText_.end()) return it->second;
    WaitClass c = modern_ ? ClassifyModernWait(name) : ClassifyWait(name);
    // The cap bounds the memory. Once 4096 entries exist, new names are classified on every call,
    // with the same result.
    if (byText_.size() < 4096) byText_.emplace(key, c);
    return c;
}

// Slots 0 to 5 hold the classes and the slot after them the total. The total lists its terms by
// hand, so a further class would have to be added there too. Another order of these floating-point
// additions could change the last digits.
WaitSums SumWaits(const RecordArray<WaitRecord>& waits, WaitClassifier& classifier) {
    WaitSums sums{};
    for (const WaitRecord& w : waits) {
        // The step through uint64_t makes a negative ela count as a huge positive one: -1 adds
        // about 1.8e19.
        sums[static_cast<size_t>(classifier.Classify(w.nam))] += static_cast<double>(static_cast<uint64_t>(w.ela));
    }
    // Added in class order, as the documents always have.
    sums[kWaitClassCount] = sums[0] + sums[1] + sums[2] + sums[3] + sums[4] + sums[5];
    return sums;
}

// Labels begin with the total and then follow the class order, one place behind the sums: label 1
// belongs to sums[0].
const WaitLabels kTkprofWaitLabels = {"Total Waits", "Network", "I/O", "Buffer", "Lock", "Latch", "Other"};
const WaitLabels kStatementWaitLabels = {"TotalWaits", "Network", "IO", "Buffer", "Lock", "Latch", "Other"};

void WriteWaitSection(DocumentBuffer& out, const CTraceStatement& statement, double u, const WaitLabels& labels,
                      WaitClassifier& classifier) {
    // Without waits the whole element is left out; with at least one, all seven rows appear, zero
    // sums included.
    if (statement.waits.empty()) return;
    WaitSums sums = SumWaits(statement.waits, classifier);
    using Doc = DocumentBuffer;
    out.Commit(Doc::Literal(out.Reserve(8), "<WAIT>\r\n"));
    for (size_t i = 0; i <= kWaitClassCount; ++i) {
        // Total first, then the classes.
        double sum = i == 0 ? sums[kWaitClassCount] : sums[i - 1];
        char* p = out.Reserve(labels[i].size() + Doc::kMaxFixed2 + 48);
        p = Doc::Literal(p, "<WAITDATA name=\"");
        p = Doc::Copy(p, labels[i]);
        p = Doc::Literal(p, "\" elapsed=\"");
        // Divides by u, where the call totals multiply by a factor. The two can differ in the last
        // bit, so swapping one for the other may change a rounded figure.
        p = Doc::Fixed2(p, sum / u);
        p = Doc::Literal(p, "\"></WAITDATA>\r\n");
        out.Commit(p);
    }
    out.Commit(Doc::Literal(out.Reserve(9), "</WAIT>\r\n"));
}

void WriteMissesAndGoal(DocumentBuffer& out, const CTraceStatement& statement) {
    using Doc = DocumentBuffer;
    // Only the first parse and the first execution count. Without an execution the goal is -1,
    // which selects the UNKNOWN tail.
    int32_t miss = statement.parses.empty() ? 0 : statement.parses.front().mis;
    int32_t goal = statement.execs.empty() ? -1 : statement.execs.front().og;
    // Goal tails by optimizer goal number; any other number is unknown.
    static constexpr std::string_view kGoalTails[] = {
        "\"UNKNOWN\"></OPTIMIZER>\r\n", "\"ALL ROWS\"></OPTIMIZER>\r\n", "\"FIRST ROW\"></OPTIMIZER>\r\n",
        "\"RULE\"></OPTIMIZER>\r\n", "\"CHOOSE\"></OPTIMIZER>\r\n"};
    char* p = out.Reserve(128);
    p = Doc::Literal(p, "<MISSES miss=\"");
    p = Doc::Number(p, miss);
    p = Doc::Literal(p, "\"></MISSES>\r\n<OPTIMIZER goal=");
    // The range test also guards the array: 4 picks CHOOSE, while 0, -1 or 7 fall back to entry 0.
    // The tails bring the opening quote that the literal before leaves out.
    p = Doc::Copy(p, kGoalTails[(goal >= 1 && goal <= 4) ? goal : 0]);
    out.Commit(p);
}

// Leaves the op attribute open, so the caller must go on with its closing quote and finish the
// element.
void WriteStatDataStart(DocumentBuffer& out, const StatRecord& row) {
    using Doc = DocumentBuffer;
    char* p = out.Reserve(128);
    p = Doc::Literal(p, "<STATDATA id=\"");
    p = Doc::Number(p, row.id);
    p = Doc::Literal(p, "\" cnt=\"");
    p = Doc::Number(p, row.cnt);
    p = Doc::Literal(p, "\" pid=\"");
    p = Doc::Number(p, row.pid);
    p = Doc::Literal(p, "\" pos=\"");
    p = Doc::Number(p, row.pos);
    p = Doc::Literal(p, "\" obj=\"");
    p = Doc::Number(p, row.obj);
    p = Doc::Literal(p, "\" op=\"");
    out.Commit(p);
    // The op text may have any length, so it stays outside the reservation above, which must be
    // committed before the buffer is written to again.
    out.Escaped(row.op);
}

}  // namespace summary
