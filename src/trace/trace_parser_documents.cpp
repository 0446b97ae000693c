// The parser's members that hand its statements to the sort and the document writers.
#include <optional>
#include <string>
#include <system_error>

#include "trace/document/detailed_stream.h"
#include "trace/document/document_buffer.h"
#include "trace/document/documents.h"
#include "trace/model/statement_sort.h"
#include "trace/statement_reclaimer.h"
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

namespace {

// Finished statements handed to a streamed document at a time: enough that handing them over
// costs little, few enough that those waiting for the writers stay a small part of the model.
constexpr size_t kStreamHandOver = 1024;

}  // namespace

void CTraceParser::StartStream(const std::optional<std::string>& name) {
    if (!name || aggregate) return;
    stream = std::make_unique<DetailedDocumentStream>(DocumentInputFor(*name));
    // Statements go about in the order they came: their memory is taken back chunk by chunk,
    // and destroyed away from the parse where a thread can be had.
    modelArena.RecycleWholeChunks();
    try {
        reclaimer = std::make_unique<StatementReclaimer>(modelArena);
    } catch (const std::system_error&) {
        reclaimer.reset();  // they are destroyed here instead
    }
    // Statements finished before this parse come first, as in CreateXML's document.
    for (ParsedStatement& s : finishedStatements) streamUnreleased.push_back(Unreleased{&s, std::move(s.textBlocks)});
    streamUnsent = finishedStatements.size();
    streamReleased = 0;
}

void CTraceParser::StreamClosed() {
    ParsedStatement& closed = finishedStatements.back();
    streamUnreleased.push_back(Unreleased{&closed, std::move(closed.textBlocks)});
    if (++streamUnsent <= kStreamHandOver) return;
    if (!stream->Begun()) {
        // The head shows the first session header and the first PARSING IN CURSOR line; until
        // both were read, what comes later might still change it.
        if (!sessionTimeTaken || firstParseInCursorPending) return;
        stream->Begin(sessionTime, firstParseInCursorTim, StatementRange::PositionOf(finishedStatements.begin()));
    }
    ReleaseWritten();
    // The newest statement stays back: its node's link to the next one is still to be written.
    HandOver handOver{streamReleased + finishedStatements.size() - 1, std::prev(finishedStatements.end())};
    streamHandOvers.push_back(handOver);
    stream->Add(StatementRange::PositionOf(handOver.end));
    streamUnsent = 1;
}

void CTraceParser::ReleaseWritten() {
    // Written counts from the first statement handed over, and those went from the front.
    const size_t written = stream->Written();
    std::optional<HandOver> upTo;
    while (!streamHandOvers.empty() && streamHandOvers.front().count <= written) {
        upTo = streamHandOvers.front();
        streamHandOvers.pop_front();
    }
    if (!upTo) return;
    const size_t count = upTo->count - streamReleased;
    // Unlinking them walks their nodes, last read by the writer threads: asked for all at once,
    // their cache misses overlap.
    for (size_t i = 0; i < count; ++i) __builtin_prefetch(streamUnreleased[i].node);
    for (size_t i = 0; i < count; ++i) {
        textArena.Release(streamUnreleased.front().texts);
        streamUnreleased.pop_front();
    }
    streamReleased = upTo->count;
    StatementList gone(&modelArena);
    gone.splice(gone.end(), finishedStatements, finishedStatements.begin(), upTo->end);
    if (reclaimer) reclaimer->Take(gone); else StatementReclaimer::Destroy(gone, released);
}

void CTraceParser::CloseAtEnd() {
    try {
        CloseAll();
    } catch (...) {
        DropStream();
        throw;
    }
}

void CTraceParser::FinishStream() {
    if (!stream) return;
    try {
        if (!stream->Begun()) {
            stream->Begin(sessionTime, firstParseInCursorTim, StatementRange::PositionOf(finishedStatements.begin()));
        }
        streamHandOvers.push_back(HandOver{streamReleased + finishedStatements.size(), finishedStatements.end()});
        stream->Add(StatementRange::PositionOf(finishedStatements.end()));
        stream->Commit();
    } catch (...) {
        DropStream();  // the stream was for this parse alone, also when its document failed
        throw;
    }
    ReleaseWritten();
    DropStream();
}

void CTraceParser::DropStream() {
    stream.reset();
    if (reclaimer) released.Add(reclaimer->Finish());
    reclaimer.reset();
    // The statements kept get their texts back, as they would have without a stream.
    for (ParsedStatement& s : finishedStatements) {
        if (streamUnreleased.empty()) break;
        s.textBlocks = std::move(streamUnreleased.front().texts);
        streamUnreleased.pop_front();
    }
    streamUnreleased.clear();
    streamHandOvers.clear();
    streamUnsent = 0;
    streamReleased = 0;
}

CTraceParser::StatementCounts CTraceParser::CountStatements() const {
    StatementCounts counts = released;
    for (const CTraceStatement& s : finishedStatements) counts.Add(s);
    return counts;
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
