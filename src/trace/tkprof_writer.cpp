// The aggregated per-statement document: call statistics, wait classes, row sources, misses and
// optimizer goal of every finished statement.

#include "exceptions/exceptions.h"
#include "platform/files/textfile.h"
#include "trace/document_buffer.h"
#include "trace/summary_sections.h"
#include "trace/trace_parser.h"

void CTraceParser::CreateTkprofXML(const std::string& fileName) {
    if (finishedStatements.empty()) {
        throw exceptions::ExceptionBase("TraceParser", "CTraceParser::CreateXML", "CreateSortedXML",
                                        "Trace parser did not find the parsed trace info!");
    }
    summary::CheckTraceName(fileName, "CreateSortedXML");
    platform::TextFile file;
    if (!file.Open(OutputPath(fileName), "w")) {
        throw exceptions::ExceptionBase("TraceParser", "CTraceParser::CreateXML", "CreateTkprofXML",
                                        "Trace parser could not create the output XML file specified!");
    }
    const double u = static_cast<double>(timeDivisor);
    const double f = 1.0 / u;
    summary::WaitClassifier classifier;
    {
        DocumentBuffer out(file);
        out.Text("<STATEMENTS>\n");
        for (CTraceStatement& s : finishedStatements) {
            // A "]]>" inside the text is split across two CDATA sections so the document stays
            // well-formed; the text read back is unchanged.
            out.Text("<STATEMENT>\n<SQL><![CDATA[").CData(s.pic.sqlText).Text("]]></SQL>\n");
            summary::WriteCallSection(out, s, f);
            summary::WriteWaitSection(out, s, u, summary::kTkprofWaitLabels, classifier);
            if (!s.stats.empty()) {
                out.Text("<STAT>\n");
                for (const StatRecord& t : s.stats) {
                    out.Text("<STATDATA id=\"").Int(t.id).Text("\" cnt=\"").Int(t.cnt).Text("\" pid=\"").Int(t.pid)
                        .Text("\" pos=\"").Int(t.pos).Text("\" obj=\"").Int(t.obj).Text("\" op=\"").Escaped(t.op)
                        .Text("\"></STATDATA>\n");
                }
                out.Text("</STAT>\n");
            }
            summary::WriteMissesAndGoal(out, s);
            out.Text("</STATEMENT>\n");
        }
        // Once, after the last statement.
        out.Text("</STATEMENTS>\n");
    }
    file.Close();
}
