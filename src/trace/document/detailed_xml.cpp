// The detailed document: every finished statement with each of its trace lines as one element.
#include <system_error>

#include "trace/document/detailed_stream.h"
#include "trace/document/document_buffer.h"
#include "trace/document/document_file.h"
#include "trace/document/document_name.h"
#include "trace/document/documents.h"
#include "trace/document/parallel_document.h"
#include "trace/document/staged_documents.h"
#include "trace/document/summary_sections.h"

namespace {

// The document is written to a binary file with its CR LF line ends spelled out, so every element
// is formatted in one pass straight into the output buffer.
using Doc = DocumentBuffer;

// A text of the document template, line ends already CR LF.
template <size_t N>
void Fixed(Doc& out, const char (&text)[N]) {
    // N counts the closing zero of the literal, so the room reserved is enough for its characters.
    out.Commit(Doc::Literal(out.Reserve(N), text));
}

// Writes at p without checking for room and returns the new end, so the caller reserves for the
// whole element beforehand. The longest number is 20 characters, so the eleven attributes take at
// most 285 bytes, and with its tags and exebnd an exec element takes at most 339 of the 512 its
// caller reserves. The last value's quote stays open, with or without plh, and the caller closes
// it.
char* Call(char* p, const CallRecord& r) {
    p = Doc::Literal(p, " c=\"");
    p = Doc::Number(p, r.c);
    p = Doc::Literal(p, "\" e=\"");
    p = Doc::Number(p, r.e);
    p = Doc::Literal(p, "\" p=\"");
    p = Doc::Number(p, r.p);
    p = Doc::Literal(p, "\" cr=\"");
    p = Doc::Number(p, r.cr);
    p = Doc::Literal(p, "\" cu=\"");
    p = Doc::Number(p, r.cu);
    p = Doc::Literal(p, "\" mis=\"");
    p = Doc::Number(p, r.mis);
    p = Doc::Literal(p, "\" r=\"");
    p = Doc::Number(p, r.r);
    p = Doc::Literal(p, "\" dep=\"");
    p = Doc::Number(p, r.dep);
    p = Doc::Literal(p, "\" og=\"");
    p = Doc::Number(p, r.og);
    p = Doc::Literal(p, "\" tim=\"");
    p = Doc::Number(p, r.tim);
    // The plan hash of 11.1.0.7 and later, only where a line gave one (never in 8i/9i traces).
    if (r.plh == 0) return p;
    p = Doc::Literal(p, "\" plh=\"");
    return Doc::Number(p, r.plh);
}

// Shared start of both statement forms; the SQL is passed in because one keeps it in pic and the
// other in parseError. The text before the SQL takes at most 80 bytes with a 20 character cursor,
// which fits the 96 reserved.
void WriteCursorAndSql(Doc& out, const CTraceStatement& s, std::string_view sqlText) {
    char* p = out.Reserve(96);
    p = Doc::Literal(p, "<STATEMENT>\r\n<CURSORNO cursor=\"");
    p = Doc::Number(p, s.getCursor());
    p = Doc::Literal(p, "\"></CURSORNO>\r\n<SQL><![CDATA[");
    // What was written through p counts only from here, so it must be committed before CData adds
    // its own bytes behind it.
    out.Commit(p);
    out.CData(sqlText);
    Fixed(out, "]]></SQL>");
}

// Fixed texts and numbers are written through a raw pointer, and texts of unknown length through
// Escaped. Each change between the two follows the same order: Commit the pointer, call Escaped,
// then Reserve anew. Escaped may flush the buffer or move on to another block, so a pointer from
// before it must not be used again.
void WriteStatement(Doc& out, const CTraceStatement& s, bool skipBinds, bool skipWaits) {
    WriteCursorAndSql(out, s, s.pic.sqlText);
    const ParseInCursorRecord& pic = s.pic;
    // Eight numbers of up to 20 characters and their labels make at most 237 bytes before ad. One
    // more numeric attribute of this size would pass 256, so the reservation has to grow with it.
    char* p = out.Reserve(256);
    p = Doc::Literal(p, "<PARSEINCURSOR cursor=\"");
    p = Doc::Number(p, pic.cursor);
    p = Doc::Literal(p, "\" len=\"");
    p = Doc::Number(p, pic.len);
    p = Doc::Literal(p, "\" dep=\"");
    p = Doc::Number(p, pic.dep);
    p = Doc::Literal(p, "\" uid=\"");
    p = Doc::Number(p, pic.uid);
    p = Doc::Literal(p, "\" oct=\"");
    p = Doc::Number(p, pic.oct);
    p = Doc::Literal(p, "\" lid=\"");
    p = Doc::Number(p, pic.lid);
    p = Doc::Literal(p, "\" tim=\"");
    p = Doc::Number(p, pic.tim);
    p = Doc::Literal(p, "\" hv=\"");
    p = Doc::Number(p, pic.hv);
    p = Doc::Literal(p, "\" ad=\"");
    out.Commit(p);
    out.Escaped(pic.ad);
    // Left out entirely when empty, so documents of traces without the id do not carry an empty
    // attribute. The quote that closes ad comes from whichever text follows.
    if (!pic.sqlId.empty()) {  // 11g and later only
        Fixed(out, "\" sqlid=\"");
        out.Escaped(pic.sqlId);
    }
    Fixed(out, "\"></PARSEINCURSOR>\r\n");

    if (!s.parses.empty()) {
        Fixed(out, "<PARSE>\r\n");
        for (const CallRecord& r : s.parses) {
            p = out.Reserve(512);
            p = Doc::Literal(p, "<PARSEDATA");
            p = Call(p, r);
            p = Doc::Literal(p, "\"></PARSEDATA>\r\n");
            out.Commit(p);
        }
        Fixed(out, "</PARSE>\r\n");
    }
    // Binds are dropped here as a whole section; EstimateBytes has to honour the same flag.
    if (!skipBinds && !s.binds.empty()) {
        Fixed(out, "<BIND>\r\n");
        for (const BindRecord& b : s.binds) {
            p = out.Reserve(512);
            p = Doc::Literal(p, "<BINDDATA bind=\"");
            p = Doc::Number(p, b.bind);
            p = Doc::Literal(p, "\" dty=\"");
            p = Doc::Number(p, b.dty);
            p = Doc::Literal(p, "\" mxl=\"");
            p = Doc::Number(p, b.mxl);
            p = Doc::Literal(p, "\" pl=\"");
            p = Doc::Number(p, b.pl);
            p = Doc::Literal(p, "\" mal=\"");
            p = Doc::Number(p, b.mal);
            p = Doc::Literal(p, "\" scl=\"");
            p = Doc::Number(p, b.scl);
            p = Doc::Literal(p, "\" pre=\"");
            p = Doc::Number(p, b.pre);
            p = Doc::Literal(p, "\" oacflg=\"");
            p = Doc::Number(p, b.oacflg);
            p = Doc::Literal(p, "\" oacflg2=\"");
            p = Doc::Number(p, b.oacfl2);
            p = Doc::Literal(p, "\" size=\"");
            p = Doc::Number(p, b.size);
            p = Doc::Literal(p, "\" offset=\"");
            p = Doc::Number(p, b.offset);
            p = Doc::Literal(p, "\" bfp=\"");
            out.Commit(p);
            out.Escaped(b.bfp);
            // A new reservation, because bfp went through the buffer since the last one; the same
            // happens again after value.
            p = out.Reserve(256);
            p = Doc::Literal(p, "\" bln=\"");
            p = Doc::Number(p, b.bln);
            p = Doc::Literal(p, "\" avl=\"");
            p = Doc::Number(p, b.avl);
            p = Doc::Literal(p, "\" flg=\"");
            p = Doc::Number(p, b.flg);
            p = Doc::Literal(p, "\" value=\"");
            out.Commit(p);
            out.Escaped(b.value);
            p = out.Reserve(64);
            p = Doc::Literal(p, "\" exebnd=\"");
            p = Doc::Number(p, b.exebnd);
            p = Doc::Literal(p, "\"></BINDDATA>\r\n");
            out.Commit(p);
        }
        Fixed(out, "</BIND>\r\n");
    }
    if (!s.execs.empty()) {
        Fixed(out, "<EXEC>\r\n");
        for (const ExecRecord& r : s.execs) {
            p = out.Reserve(512);
            p = Doc::Literal(p, "<EXECDATA");
            p = Call(p, r);
            p = Doc::Literal(p, "\" exebnd=\"");
            p = Doc::Number(p, r.exebnd);
            p = Doc::Literal(p, "\"></EXECDATA>\r\n");
            out.Commit(p);
        }
        Fixed(out, "</EXEC>\r\n");
    }
    if (!s.fetches.empty()) {
        Fixed(out, "<FETCH>\r\n");
        for (const CallRecord& r : s.fetches) {
            p = out.Reserve(512);
            p = Doc::Literal(p, "<FETCHDATA");
            p = Call(p, r);
            p = Doc::Literal(p, "\"></FETCHDATA>\r\n");
            out.Commit(p);
        }
        Fixed(out, "</FETCH>\r\n");
    }
    if (!s.stats.empty()) {
        Fixed(out, "<STAT>\r\n");
        for (const StatRecord& t : s.stats) {
            // Leaves its last attribute value open, as Call does, and the next line supplies the
            // quote and the end of the element.
            summary::WriteStatDataStart(out, t);
            Fixed(out, "\"></STATDATA>\r\n");
        }
        Fixed(out, "</STAT>\r\n");
    }
    if (!skipWaits && !s.waits.empty()) {
        Fixed(out, "<WAIT>\r\n");
        for (const WaitRecord& w : s.waits) {
            // Only the fixed start is reserved here, since the length of the event name is not
            // known; the numbers get their own room after it.
            p = out.Reserve(32);
            p = Doc::Literal(p, "<WAITDATA nam=\"");
            out.Commit(p);
            out.Escaped(w.nam);
            p = out.Reserve(256);
            p = Doc::Literal(p, "\" ela=\"");
            p = Doc::Number(p, w.ela);
            p = Doc::Literal(p, "\" p1=\"");
            p = Doc::Number(p, w.p1);
            p = Doc::Literal(p, "\" p2=\"");
            p = Doc::Number(p, w.p2);
            p = Doc::Literal(p, "\" p3=\"");
            p = Doc::Number(p, w.p3);
            p = Doc::Literal(p, "\" tim=\"");
            p = Doc::Number(p, w.tim);
            p = Doc::Literal(p, "\"></WAITDATA>\r\n");
            out.Commit(p);
        }
        Fixed(out, "</WAIT>\r\n");
    }
    Fixed(out, "</STATEMENT>\r\n");
}

// Has one data element and no record sections. The end of the statement is part of the last
// literal, so unlike WriteStatement nothing follows the final Commit.
void WriteParseErrorStatement(Doc& out, const CTraceStatement& s) {
    const ParseErrorRecord& e = s.parseError;
    WriteCursorAndSql(out, s, e.sqlText);
    char* p = out.Reserve(256);
    p = Doc::Literal(p, "<PARSEERRORDATA len=\"");
    p = Doc::Number(p, e.len);
    p = Doc::Literal(p, "\" dep=\"");
    p = Doc::Number(p, e.dep);
    p = Doc::Literal(p, "\" uid=\"");
    p = Doc::Number(p, e.uid);
    p = Doc::Literal(p, "\" oct=\"");
    p = Doc::Number(p, e.oct);
    p = Doc::Literal(p, "\" lid=\"");
    p = Doc::Number(p, e.lid);
    p = Doc::Literal(p, "\" tim=\"");
    p = Doc::Number(p, e.tim);
    p = Doc::Literal(p, "\" err=\"");
    p = Doc::Number(p, e.err);
    p = Doc::Literal(p, "\"/></STATEMENT>\r\n");
    out.Commit(p);
}

// Each statement as the detailed document shows it.
class DetailedFormatter : public StatementFormatter {
public:
    DetailedFormatter(bool skipBinds, bool skipWaits, bool topLevelOnly)
        : skipBinds_(skipBinds), skipWaits_(skipWaits), topLevelOnly_(topLevelOnly) {}
    // The formatter holds nothing but its three flags, so a clone shares no state with the
    // original and can format on another thread.
    std::unique_ptr<StatementFormatter> Clone() const override { return std::make_unique<DetailedFormatter>(*this); }
    // Must skip what Format skips, or the estimate drifts from the output. A statement with 100
    // bytes of SQL, one parse, one exec, two fetches, one stat and three waits is put at 300 + 100
    // + 800 + 150 + 390 = 1740 bytes. It is no upper bound: long names, bind values or escaped
    // characters can take more.
    size_t EstimateBytes(const CTraceStatement& s) const override {
        if (Skipped(s)) return 0;
        if (s.isParseError != 0) return 240 + s.parseError.sqlText.size();
        // About the size of each element with typical numbers.
        return 300 + s.pic.sqlText.size() + 200 * (s.parses.size() + s.execs.size() + s.fetches.size()) +
               (skipBinds_ ? 0 : 280 * s.binds.size()) + 150 * s.stats.size() +
               (skipWaits_ ? 0 : 130 * s.waits.size());
    }
    // Writes no bytes at all for a skipped statement. The statement is only read, although the
    // interface passes it as changeable.
    void Format(DocumentBuffer& out, CTraceStatement& s) override {
        if (Skipped(s)) return;
        if (s.isParseError == 0) {
            WriteStatement(out, s, skipBinds_, skipWaits_);
        } else {
            WriteParseErrorStatement(out, s);
        }
    }

private:
    // The one test behind both EstimateBytes and Format, so the two agree on which statements
    // count.
    bool Skipped(const CTraceStatement& s) const { return topLevelOnly_ && s.pic.dep != 0; }
    bool skipBinds_;
    bool skipWaits_;
    bool topLevelOnly_;
};

// The document's head, with the session's time and the first PARSING IN CURSOR line's tim.
void WriteHead(Doc& out, std::string_view sessionTime, int64_t firstParseInCursorTim) {
    // Text turns each LF into CR LF in a buffer opened with CrLf, so the line ends here and in
    // WriteTail are plain LF. The literals given to Fixed go in unchanged and must spell out CR
    // LF.
    out.Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out.Text("<STATEMENTS tim=\"").Escaped(sessionTime).Text("\" FirstParseInCursorTim=\"")
        .Int(firstParseInCursorTim).Text("\">\n");
}

void WriteTail(Doc& out) { out.Text("</STATEMENTS>\n"); }

// Both ways of writing the document build their StagedDocument from these two texts, which keeps
// their failure reports alike.
constexpr const char* kMethod = "CreateXML";
constexpr const char* kCreateFailed = "Trace parser failed to create output XML file!";

}  // namespace

// Writes the whole document but does not put it in place: the caller gets it uncommitted and
// decides when, or whether, to call Commit.
StagedDocument StageDetailedDocument(const DocumentInput& input) {
    StagedDocument staged(kMethod, kCreateFailed);
    staged.Open(input);
    {
        // Refers to the file inside staged, so it has its own block: its destructor flushes the
        // last bytes before staged is returned.
        DocumentBuffer out(staged.File(), DocumentBuffer::LineEnds::CrLf);
        WriteHead(out, input.sessionTime, input.firstParseInCursorTim);
        DetailedFormatter formatter(input.skipBinds, input.skipWaits, input.topLevelOnly);
        WriteStatementSections(out, input.statements, formatter, input.settings);
        WriteTail(out);
    }
    return staged;
}

void WriteDetailedDocument(const DocumentInput& input) { StageDetailedDocument(input).Commit(); }

// The three strings are declared before input_ and formatter_ before sections_, so what is
// referred to is built first and destroyed last.
DetailedDocumentStream::DetailedDocumentStream(const DocumentInput& input)
    : workingDir_(input.workingDir),
      traceName_(input.traceName),
      traceBeingRead_(input.traceBeingRead),
      input_(input),
      staged_(kMethod, kCreateFailed),
      formatter_(std::make_unique<DetailedFormatter>(input.skipBinds, input.skipWaits, input.topLevelOnly)) {
    // After the member-wise copy these texts are set from the stream's own strings, so that the
    // writing thread does not depend on the caller's input staying alive.
    input_.workingDir = workingDir_;
    input_.traceName = traceName_;
    input_.traceBeingRead = traceBeingRead_;
}

// A thread that can still be joined means Commit was not reached. Abandon has to come before join,
// since the thread may be waiting for statements that will not be added any more. Returning
// without a join would end the program, as destroying a joinable std::thread does.
DetailedDocumentStream::~DetailedDocumentStream() {
    if (!thread_.joinable()) return;
    sections_->Abandon();
    thread_.join();
}

// Everything Run reads is set before the thread starts: the head's facts, then the sections. Begun
// turns true with sections_, also when no thread could be started.
void DetailedDocumentStream::Begin(std::string_view sessionTime, int64_t firstParseInCursorTim,
                                   StatementRange::Iterator first) {
    sessionTime_ = sessionTime;
    input_.sessionTime = sessionTime_;
    input_.firstParseInCursorTim = firstParseInCursorTim;
    sections_ = std::make_unique<StreamedSections>(first, *formatter_, input_.settings);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: Commit writes the whole document.
    }
}

// End comes first, because Write can finish only once it knows that no statement will follow.
// Without a thread, Run does all the writing here on the caller's thread. failure_ is read after
// the join, when nothing else can write it, and a failed document is never committed.
void DetailedDocumentStream::Commit() {
    sections_->End();
    if (thread_.joinable()) thread_.join(); else Run();
    if (failure_) std::rethrow_exception(failure_);
    staged_.Commit();
}

// Runs on the stream's thread or inside Commit. The buffer is destroyed at the end of the try
// block, so its last bytes are flushed before Commit gets past its join.
void DetailedDocumentStream::Run() {
    try {
        staged_.Open(input_);
        DocumentBuffer out(staged_.File(), DocumentBuffer::LineEnds::CrLf);
        WriteHead(out, input_.sessionTime, input_.firstParseInCursorTim);
        sections_->Write(out);
        WriteTail(out);
    } catch (...) {
        // An exception that left a thread's function would end the program, so it is kept for
        // Commit. The parse is not interrupted and learns of the failure there.
        failure_ = std::current_exception();
    }
}
