// The parser's members that hand its statements to the sort and the document writers.
#include <string>

#include "trace/document/document_buffer.h"
#include "trace/document/documents.h"
#include "trace/model/statement_sort.h"
#include "trace/trace_parser.h"

DocumentInput CTraceParser::DocumentInputFor(const std::string& traceName) {
    DocumentInput input(finishedStatements);
    input.workingDir = workingDir;
    input.traceName = traceName;
    input.settings = DocumentWriterSettings{writerThreads, writerBatchBytes};
    if (reader.ReadsFile()) input.traceBeingRead = fileName;
    input.sessionTime = sessionTime;
    input.firstParseInCursorTim = firstParseInCursorTim;
    input.skipBinds = skipBinds;
    input.skipWaits = skipWaits;
    input.topLevelOnly = topLevelOnly;
    input.timeDivisor = timeDivisor;
    input.modern = IsModern();
    input.statementId = statementId;
    return input;
}

void CTraceParser::CreateXML(const std::string& traceName) {
    WriteDetailedDocument(DocumentInputFor(traceName));
}

void CTraceParser::CreateTkprofXML(const std::string& traceName) {
    WriteAggregatedDocument(DocumentInputFor(traceName));
}

void CTraceParser::CreateDocuments(const std::optional<std::string>& detailedName,
                                   const std::optional<std::string>& aggregatedName) {
    if (detailedName && aggregatedName) {
        WriteDetailedAndAggregatedDocuments(DocumentInputFor(*detailedName), DocumentInputFor(*aggregatedName));
    } else if (detailedName) {
        CreateXML(*detailedName);
    } else if (aggregatedName) {
        CreateTkprofXML(*aggregatedName);
    }
}

void CTraceParser::CreateSortedXML(const std::string& traceName) {
    // The caller's release decides the unit, not the trace banner.
    timeDivisor = StatementTimeDivisor(oracleVersion[0]);
    WriteStatementDocument(DocumentInputFor(traceName));
}

void CTraceParser::Sort() {
    if (sortOptions == nullptr) return;
    if (SortStatements(finishedStatements, *sortOptions)) FinishedOrderChanged();
}

std::string CTraceParser::EscapeXml(std::string_view text) {
    std::string out;
    AppendEscapedXml(out, text);
    return out;
}

void CTraceParser::AppendEscapedXml(std::string& out, std::string_view text) {
    // Through the escaper every document uses, so this text is what a document would hold.
    DocumentBlockPool pool;
    DocumentMemory memory(pool);
    DocumentBuffer(memory).Escaped(text);
    out.reserve(out.size() + memory.Size());
    for (size_t i = 0; i < memory.PieceCount(); ++i) out.append(memory.Piece(i));
}
