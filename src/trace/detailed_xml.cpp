// The detailed document: every finished statement with each of its trace lines as one element.
#include "exceptions/exceptions.h"
#include "trace/document_buffer.h"
#include "trace/trace_parser.h"

namespace {

// Starts with the blank before c and ends inside the tim value, whose quote is still open. The
// caller must close it: the parse and fetch elements do so at once, while the exec element first
// adds one more attribute.
void WriteCall(DocumentBuffer& out, const CallRecord& r) {
    out.Text(" c=\"").Int(r.c).Text("\" e=\"").Int(r.e).Text("\" p=\"").Int(r.p).Text("\" cr=\"").Int(r.cr)
        .Text("\" cu=\"").Int(r.cu).Text("\" mis=\"").Int(r.mis).Text("\" r=\"").Int(r.r).Text("\" dep=\"").Int(r.dep)
        .Text("\" og=\"").Int(r.og).Text("\" tim=\"").Int(r.tim);
}

// Groups a statement's records by kind in a fixed order: parses, binds, execs, fetches, stats,
// waits. Records keep their order within a kind, but the order of lines across kinds is not shown.
// A kind without records loses its enclosing element too, so binds or waits left out by a flag
// look the same as none at all.
void WriteStatement(DocumentBuffer& out, const CTraceStatement& s, bool skipBinds, bool skipWaits) {
    out.Text("<STATEMENT>\n<CURSORNO cursor=\"").Int(s.getCursor()).Text("\"></CURSORNO>\n");
    // SQL text needs CData and attribute texts need Escaped, and the two cannot be swapped:
    // entities are not resolved inside a CDATA section, and a bare quote would end an attribute.
    out.Text("<SQL><![CDATA[").CData(s.pic.sqlText).Text("]]></SQL>");
    const ParseInCursorRecord& p = s.pic;
    out.Text("<PARSEINCURSOR cursor=\"").Int(p.cursor).Text("\" len=\"").Int(p.len).Text("\" dep=\"").Int(p.dep)
        .Text("\" uid=\"").Int(p.uid).Text("\" oct=\"").Int(p.oct).Text("\" lid=\"").Int(p.lid).Text("\" tim=\"")
        .Int(p.tim).Text("\" hv=\"").Int(p.hv).Text("\" ad=\"").Escaped(p.ad).Text("\"></PARSEINCURSOR>\n");
    if (!s.parses.empty()) {
        out.Text("<PARSE>\n");
        for (const CallRecord& r : s.parses) {
            out.Text("<PARSEDATA");
            WriteCall(out, r);
            out.Text("\"></PARSEDATA>\n");
        }
        out.Text("</PARSE>\n");
    }
    if (!skipBinds && !s.binds.empty()) {
        out.Text("<BIND>\n");
        for (const BindRecord& b : s.binds) {
            out.Text("<BINDDATA bind=\"").Int(b.bind).Text("\" dty=\"").Int(b.dty).Text("\" mxl=\"").Int(b.mxl)
                .Text("\" pl=\"").Int(b.pl).Text("\" mal=\"").Int(b.mal).Text("\" scl=\"").Int(b.scl)
                .Text("\" pre=\"").Int(b.pre).Text("\" oacflg=\"").Int(b.oacflg).Text("\" oacflg2=\"").Int(b.oacfl2)
                .Text("\" size=\"").Int(b.size).Text("\" offset=\"").Int(b.offset).Text("\" bfp=\"").Escaped(b.bfp)
                .Text("\" bln=\"").Int(b.bln).Text("\" avl=\"").Int(b.avl).Text("\" flg=\"").Int(b.flg)
                .Text("\" value=\"").Escaped(b.value).Text("\" exebnd=\"").Int(b.exebnd).Text("\"></BINDDATA>\n");
        }
        out.Text("</BIND>\n");
    }
    if (!s.execs.empty()) {
        out.Text("<EXEC>\n");
        for (const ExecRecord& r : s.execs) {
            out.Text("<EXECDATA");
            WriteCall(out, r);
            // Closes the tim value WriteCall left open and adds exebnd, which the bind elements
            // carry as well.
            out.Text("\" exebnd=\"").Int(r.exebnd).Text("\"></EXECDATA>\n");
        }
        out.Text("</EXEC>\n");
    }
    if (!s.fetches.empty()) {
        out.Text("<FETCH>\n");
        for (const CallRecord& r : s.fetches) {
            out.Text("<FETCHDATA");
            WriteCall(out, r);
            out.Text("\"></FETCHDATA>\n");
        }
        out.Text("</FETCH>\n");
    }
    if (!s.stats.empty()) {
        out.Text("<STAT>\n");
        for (const StatRecord& t : s.stats) {
            out.Text("<STATDATA id=\"").Int(t.id).Text("\" cnt=\"").Int(t.cnt).Text("\" pid=\"").Int(t.pid)
                .Text("\" pos=\"").Int(t.pos).Text("\" obj=\"").Int(t.obj).Text("\" op=\"").Escaped(t.op)
                .Text("\"></STATDATA>\n");
        }
        out.Text("</STAT>\n");
    }
    if (!skipWaits && !s.waits.empty()) {
        out.Text("<WAIT>\n");
        for (const WaitRecord& w : s.waits) {
            out.Text("<WAITDATA nam=\"").Escaped(w.nam).Text("\" ela=\"").Int(w.ela).Text("\" p1=\"").Int(w.p1)
                .Text("\" p2=\"").Int(w.p2).Text("\" p3=\"").Int(w.p3).Text("\" tim=\"").Int(w.tim)
                .Text("\"></WAITDATA>\n");
        }
        out.Text("</WAIT>\n");
    }
    out.Text("</STATEMENT>\n");
}

// Takes the SQL and the figures from parseError, not from pic, and writes no record lists. The
// cursor still comes from the statement itself.
void WriteParseErrorStatement(DocumentBuffer& out, const CTraceStatement& s) {
    const ParseErrorRecord& e = s.parseError;
    out.Text("<STATEMENT>\n<CURSORNO cursor=\"").Int(s.getCursor()).Text("\"></CURSORNO>\n");
    out.Text("<SQL><![CDATA[").CData(e.sqlText).Text("]]></SQL>");
    out.Text("<PARSEERRORDATA len=\"").Int(e.len).Text("\" dep=\"").Int(e.dep).Text("\" uid=\"").Int(e.uid)
        .Text("\" oct=\"").Int(e.oct).Text("\" lid=\"").Int(e.lid).Text("\" tim=\"").Int(e.tim).Text("\" err=\"")
        .Int(e.err).Text("\"/>");
    out.Text("</STATEMENT>\n");
}

}  // namespace

// workingDir is joined to the name as it stands, so it has to end with its separator. With
// workingDir "out/" the name "db_42.trc" gives "out/db_42.xml".
std::string CTraceParser::OutputPath(const std::string& name) const {
    // The three characters after the first '.' become "xml".
    std::string converted = name;
    size_t dot = converted.find('.');
    if (dot == std::string::npos) {
        converted += ".xml";
    } else {
        // replace takes what is there when fewer than three characters follow the dot, so "a.t"
        // and "a." both become "a.xml".
        converted.replace(dot + 1, 3, "xml");
    }
    return workingDir.empty() ? converted : workingDir + converted;
}

// Opens the output before anything is formatted and throws if that fails. The statements are then
// written in the order of finishedStatements, each in the form its isParseError selects.
void CTraceParser::CreateXML(const std::string& name) {
    platform::TextFile file;
    if (!file.Open(OutputPath(name), "w")) {
        throw exceptions::ExceptionBase("TraceParser", "CTraceParser::CreateXML", "CreateXML",
                                        "Trace parser failed to create output XML file!");
    }
    {
        // The buffer has a block of its own so that it is destroyed before Close below, while the
        // file can still take what its destructor writes.
        DocumentBuffer out(file);
        out.Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        out.Text("<STATEMENTS tim=\"").Escaped(sessionTime).Text("\" FirstParseInCursorTim=\"")
            .Int(firstParseInCursorTim).Text("\">\n");
        for (const CTraceStatement& s : finishedStatements) {
            if (topLevelOnly && s.pic.dep != 0) continue;
            if (s.isParseError == 0) {
                WriteStatement(out, s, skipBinds, skipWaits);
            } else {
                WriteParseErrorStatement(out, s);
            }
        }
        out.Text("</STATEMENTS>\n");
    }
    file.Close();
}

std::string CTraceParser::EscapeXml(std::string_view text) {
    std::string out;
    AppendEscapedXml(out, text);
    return out;
}

// Copies the text in runs between the characters that need an entity. For a<b& the step at index 1
// appends "a" and the entity and sets start to 2; the step at index 3 appends "b" and its entity
// and sets start to 4, which leaves an empty tail. The apostrophe is kept, so the result suits
// attributes in double quotes.
void CTraceParser::AppendEscapedXml(std::string& out, std::string_view text) {
    // Covers the text without its entities; append grows the string further when there are some.
    out.reserve(out.size() + text.size());
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            // This continue belongs to the for loop: an ordinary character is passed over and
            // stays in the run that began at start.
            default: continue;
        }
        out.append(text.data() + start, i - start);
        out.append(entity);
        start = i + 1;
    }
    // The run after the last entity, or the whole text if nothing was replaced.
    out.append(text.data() + start, text.size() - start);
}
