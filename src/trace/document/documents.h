#pragma once
// The three documents of a parse, each written from the model alone: the finished statements and
// the few facts of the parse a document shows, handed over in one read-only input.
//
// Every writer writes its document to DocumentPath(workingDir, traceName) in binary mode with the
// CR LF line ends of a text-mode file spelled out, and replaces a file that is there. Failures
// throw exceptions::ExceptionBase (module "TraceParser", class "CTraceParser::CreateXML") with
// the messages the parser's callers know; a document cut short (a full disk) is one that could
// not be made.

#include <cstdint>
#include <string_view>

#include "trace/document/parallel_document.h"
#include "trace/model/statement_range.h"

struct DocumentInput {
    explicit DocumentInput(StatementRange finished) : statements(finished) {}

    // The finished statements in list order. The aggregated and statement documents add each
    // written statement's call totals into its `total`; nothing else of them changes.
    StatementRange statements;
    // The directory prefix (see document_name.h) and the name of the parsed trace.
    std::string_view workingDir;
    std::string_view traceName;
    DocumentWriterSettings settings;
    // The local trace file the parse read (empty: it read a stream or the database), which no
    // document may replace.
    std::string_view traceBeingRead;

    // The detailed document: the session's time text and the tim of the first PARSING IN CURSOR
    // line, and what it leaves out.
    std::string_view sessionTime;
    int64_t firstParseInCursorTim = 0;
    bool skipBinds = false;
    bool skipWaits = false;
    bool topLevelOnly = false;  // statements of dep 0 only

    // The aggregated and statement documents: trace time units per second, and whether the trace
    // is of 10g or later (its wait events are classed by the modern table too).
    uint64_t timeDivisor = 100;
    bool modern = false;

    // The statement document: the text whose statements it shows.
    std::string_view statementId;
};

// Every statement with each of its trace lines as one element.
void WriteDetailedDocument(const DocumentInput& input);

// Call statistics, wait classes, row sources, misses and optimizer goal of every statement.
// Fails without writing when there are no statements or traceName lacks ".trc"/".TRC".
void WriteAggregatedDocument(const DocumentInput& input);

// The detailed document of `detailed` and the aggregated one of `aggregated` (the same statements),
// written side by side with the outcome of WriteDetailedDocument(detailed) followed by
// WriteAggregatedDocument(aggregated): the same bytes; a failure of the detailed one is what is
// thrown and leaves the aggregated one unwritten; a failure of the aggregated one is thrown with
// the detailed one in place. Each has as many workers as detailed.settings gives one document, and
// no more of them format at once than that (aggregated.settings.threads and turns are not used);
// with one thread the two are written one after the other on the calling thread.
void WriteDetailedAndAggregatedDocuments(const DocumentInput& detailed, const DocumentInput& aggregated);

// The statements whose SQL text contains statementId, with their plan rows. Fails without writing
// when there are no statements, statementId is empty or traceName lacks ".trc"/".TRC"; once the
// document is written, fails when no statement or more than one matched.
void WriteStatementDocument(const DocumentInput& input);

// The statement document's time unit, by the caller's Oracle release (its first number) rather
// than the trace banner: centiseconds before release 9, microseconds from it.
inline uint64_t StatementTimeDivisor(uint16_t majorRelease) { return majorRelease < 9 ? 100 : 1000000; }
