// The statement document: the finished statements whose SQL text holds the statement id, with
// call statistics, wait classes and execution-plan rows split into operation and option.

#include <cstdint>
#include <limits>

#include "exceptions/exceptions.h"
#include "trace/document/plan_names.h"
#include "trace/document/document_buffer.h"
#include "trace/document/document_file.h"
#include "trace/document/document_name.h"
#include "trace/document/documents.h"
#include "trace/document/parallel_document.h"
#include "trace/document/summary_sections.h"
#include "trace/reading/dialect_plan_rows.h"

namespace {

constexpr const char* kModule = "TraceParser";
constexpr const char* kClass = "CTraceParser::CreateXML";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One signed decimal as "%I64d" reads it: leading white space, an optional sign, at least one
// digit; out-of-range values saturate. Returns false (pos unchanged) when no number is there.
bool ScanInt64(std::string_view text, size_t& pos, int64_t& value) {
    size_t i = pos;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (overflow) magnitude = limit;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    pos = i;
    return true;
}

// Matches a literal such as "r=" after any run of white space.
bool ScanLiteral(std::string_view text, size_t& pos, std::string_view literal) {
    size_t i = pos;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (text.compare(i, literal.size(), literal) != 0) return false;
    pos = i + literal.size();
    return true;
}

struct RowSourceStats {
    int64_t cr = 0;  // numbers that cannot be read stay 0
    int64_t r = 0;
    int64_t w = 0;
    std::string_view time;
};

// The statistics "cr=N r=N w=N time=T" of a row-source text, when it has all four keys.
bool ReadRowSourceStats(std::string_view op, RowSourceStats& stats) {
    size_t cr = op.find("cr=");
    size_t time = op.find("time=");
    if (cr == std::string_view::npos || op.find("r=") == std::string_view::npos ||
        op.find("w=") == std::string_view::npos || time == std::string_view::npos) {
        return false;
    }
    size_t pos = cr + 3;
    if (ScanInt64(op, pos, stats.cr) && ScanLiteral(op, pos, "r=") && ScanInt64(op, pos, stats.r) &&
        ScanLiteral(op, pos, "w=")) {
        ScanInt64(op, pos, stats.w);
    }
    stats.time = op.substr(time + 5);
    if (stats.time.find(')') != std::string_view::npos) stats.time.remove_suffix(1);
    return true;
}

// The statistics of a row-source text. In a trace of 10g or later (`modern`) they may be of its
// form, with physical reads and writes as pr= and pw= and the optimizer's estimates after the
// time; an older trace's text is read as it always was.
bool ReadStats(std::string_view op, bool modern, RowSourceStats& stats) {
    dialect::ModernRowSource row;
    if (!modern || !dialect::ReadModernRowSource(op, row)) return ReadRowSourceStats(op, stats);
    stats.cr = row.cr;
    stats.r = row.pr;
    stats.w = row.pw;
    stats.time = row.time;
    return true;
}

using Doc = DocumentBuffer;

void WritePlanRow(DocumentBuffer& out, const StatRecord& t, bool modern) {
    PlanSplit split = SplitPlanOperation(t.op);
    summary::WriteStatDataStart(out, t);
    out.Text("\" operation=\"").Text(OperationName(split.operation)).Text("\" option=\"")
        .Text(OptionName(split.option));
    RowSourceStats stats;
    if (ReadStats(t.op, modern, stats)) {
        // The time text is escaped so an odd one cannot break the document; real ones
        // ("210 us") are unchanged by it.
        char* p = out.Reserve(96);
        p = Doc::Literal(p, "\" cr=\"");
        p = Doc::Number(p, stats.cr);
        p = Doc::Literal(p, "\" r=\"");
        p = Doc::Number(p, stats.r);
        p = Doc::Literal(p, "\" w=\"");
        p = Doc::Number(p, stats.w);
        p = Doc::Literal(p, "\" time=\"");
        out.Commit(p);
        out.Escaped(stats.time);
    }
    out.Commit(Doc::Literal(out.Reserve(24), "\"></STATDATA>\r\n"));
}

// The statements whose SQL text contains the statement id, each with its plan rows; counts them.
class StatementIdFormatter : public StatementFormatter {
public:
    StatementIdFormatter(std::string_view statementId, uint64_t timeDivisor, bool modern)
        : statementId_(statementId), u_(static_cast<double>(timeDivisor)), f_(1.0 / u_), modern_(modern),
          classifier_(modern) {}
    std::unique_ptr<StatementFormatter> Clone() const override {
        auto clone = std::make_unique<StatementIdFormatter>(*this);
        clone->matches_ = 0;
        return clone;
    }
    size_t EstimateBytes(const CTraceStatement& s) const override {
        // Unknown until the text is searched: as if it matched, the search itself counted too.
        return 800 + s.pic.sqlText.size() / 4 + 220 * s.stats.size();
    }
    void Format(DocumentBuffer& out, CTraceStatement& s) override {
        if (s.pic.sqlText.find(statementId_) == std::string_view::npos) return;
        ++matches_;
        out.Commit(Doc::Literal(out.Reserve(16), "<STATEMENT>\r\n"));
        summary::WriteCallSection(out, s, f_);
        summary::WriteWaitSection(out, s, u_, summary::kStatementWaitLabels, classifier_);
        if (!s.stats.empty()) {
            out.Commit(Doc::Literal(out.Reserve(8), "<STAT>\r\n"));
            for (const StatRecord& t : s.stats) WritePlanRow(out, t, modern_);
            out.Commit(Doc::Literal(out.Reserve(16), "</STAT>\r\n"));
        }
        summary::WriteMissesAndGoal(out, s);
        out.Commit(Doc::Literal(out.Reserve(16), "</STATEMENT>\r\n"));
    }
    void Absorb(const StatementFormatter& clone) override {
        matches_ += static_cast<const StatementIdFormatter&>(clone).matches_;
    }
    uint64_t Matches() const { return matches_; }

private:
    std::string_view statementId_;
    double u_;
    double f_;
    bool modern_;
    summary::WaitClassifier classifier_;  // one per thread
    uint64_t matches_ = 0;
};

}  // namespace

void WriteStatementDocument(const DocumentInput& input) {
    if (input.statements.empty()) {
        throw exceptions::ExceptionBase(kModule, kClass, "CreateSortedXML",
                                        "Trace parser did not find the parsed trace info! Please check if the trace "
                                        "file has reached max_dump_file_size.");
    }
    if (input.statementId.empty()) {
        throw exceptions::ExceptionBase(kModule, kClass, "CreateSortedXML",
                                        "Trace parser did not find a SQL with given statement id! Please check if "
                                        "the trace file has reached max_dump_file_size.");
    }
    summary::CheckTraceName(input.traceName, "CreateSortedXML");
    StagedDocument staged("CreateXML", "Trace parser could not create the output XML file specified!");
    staged.Open(input);
    StatementIdFormatter formatter(input.statementId, input.timeDivisor, input.modern);
    {
        DocumentBuffer out(staged.File(), DocumentBuffer::LineEnds::CrLf);
        out.Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS>\n");
        WriteStatementSections(out, input.statements, formatter, input.settings);
        out.Text("</STATEMENTS>\n");
    }
    staged.Commit();
    const uint64_t matches = formatter.Matches();
    if (matches == 0) {
        throw exceptions::ExceptionBase(kModule, kClass, "CreateXML",
                                        "Trace parser did not find a SQL with the statement id! Please check if the "
                                        "trace file has reached max_dump_file_size.");
    }
    if (matches > 1) {
        throw exceptions::ExceptionBase(kModule, kClass, "CreateXML",
                                        "Trace parser did not find a unique SQL with the statement id!");
    }
}
