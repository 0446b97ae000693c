// The aggregated per-statement document: call statistics, wait classes, row sources, misses and
// optimizer goal of every finished statement.

#include "exceptions/exceptions.h"
#include "trace/document/document_buffer.h"
#include "trace/document/document_file.h"
#include "trace/document/document_name.h"
#include "trace/document/documents.h"
#include "trace/document/parallel_document.h"
#include "trace/document/staged_documents.h"
#include "trace/document/summary_sections.h"

namespace {

using Doc = DocumentBuffer;

// Writes each statement as one STATEMENT element in a fixed order. Strings passed to Literal skip
// line-end translation, so they spell out CR LF themselves.
class TkprofFormatter : public StatementFormatter {
public:
    // The call lines multiply by f_ and the wait lines divide by u_: with a divisor of 1000000, f_
    // is 0.000001 and 2500000 becomes 2.5 either way. u_ must stay declared before f_, because
    // members are initialised in declaration order.
    TkprofFormatter(uint64_t timeDivisor, bool modern)
        : u_(static_cast<double>(timeDivisor)), f_(1.0 / u_), classifier_(modern) {}
    std::unique_ptr<StatementFormatter> Clone() const override { return std::make_unique<TkprofFormatter>(*this); }
    // A rough size only: 1000 bytes of SQL and 4 plan rows give 900 + 1000 + 600 = 2500. Format
    // does not depend on it, since each piece reserves its own room.
    size_t EstimateBytes(const CTraceStatement& s) const override {
        return 900 + s.pic.sqlText.size() + 150 * s.stats.size();
    }
    // The statement is not const because WriteCallSection adds the call totals into s.total, so
    // format each statement once.
    void Format(DocumentBuffer& out, CTraceStatement& s) override {
        // A "]]>" inside the text is split across two CDATA sections so the document stays
        // well-formed; the text read back is unchanged.
        out.Commit(Doc::Literal(out.Reserve(32), "<STATEMENT>\r\n<SQL><![CDATA["));
        out.CData(s.pic.sqlText);
        out.Commit(Doc::Literal(out.Reserve(16), "]]></SQL>\r\n"));
        summary::WriteCallSection(out, s, f_);
        summary::WriteWaitSection(out, s, u_, summary::kTkprofWaitLabels, classifier_);
        if (!s.stats.empty()) {
            // Exactly 8 bytes: Literal leaves out the terminating zero. A longer tag needs a
            // larger Reserve.
            out.Commit(Doc::Literal(out.Reserve(8), "<STAT>\r\n"));
            for (const StatRecord& t : s.stats) {
                summary::WriteStatDataStart(out, t);
                // WriteStatDataStart stops inside the op attribute, so its closing quote comes
                // first here.
                out.Commit(Doc::Literal(out.Reserve(24), "\"></STATDATA>\r\n"));
            }
            out.Commit(Doc::Literal(out.Reserve(16), "</STAT>\r\n"));
        }
        summary::WriteMissesAndGoal(out, s);
        out.Commit(Doc::Literal(out.Reserve(16), "</STATEMENT>\r\n"));
    }

private:
    double u_;
    double f_;
    summary::WaitClassifier classifier_;  // one per thread
};

}  // namespace

StagedDocument StageAggregatedDocument(const DocumentInput& input) {
    if (input.statements.empty()) {
        throw exceptions::ExceptionBase("TraceParser", "CTraceParser::CreateXML", "CreateSortedXML",
                                        "Trace parser did not find the parsed trace info!");
    }
    summary::CheckTraceName(input.traceName, "CreateSortedXML");
    StagedDocument staged("CreateTkprofXML", "Trace parser could not create the output XML file specified!");
    staged.Open(input);
    {
        // The inner scope destroys the buffer, and so flushes it, before the staged document is
        // returned.
        DocumentBuffer out(staged.File(), DocumentBuffer::LineEnds::CrLf);
        out.Text("<STATEMENTS>\n");
        TkprofFormatter formatter(input.timeDivisor, input.modern);
        WriteStatementSections(out, input.statements, formatter, input.settings);
        // Once, after the last statement.
        out.Text("</STATEMENTS>\n");
    }
    return staged;
}

// If staging throws, Commit is not reached.
void WriteAggregatedDocument(const DocumentInput& input) { StageAggregatedDocument(input).Commit(); }
