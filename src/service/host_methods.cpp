// The host-side entries: a parse over a stream source that the host supplies, or of a plain local
// file the host names.

#include <optional>
#include <string>

#include "service/korvu_trace.h"
#include "service/method_frame.h"
#include "trace/reading/line_source.h"
#include "trace/trace_parser.h"

using automation::ToNarrow;
using service::RunMethod;

namespace {

// The name as given (empty for a null string), after checking that it has a document name.
std::string CheckedName(BSTR name) {
    std::string narrow = ToNarrow(name);
    if (!narrow.empty()) {
        std::string document = narrow;
        CKorvuTrace::ConvertFilename(document);
    }
    return narrow;
}

// The whole parse of the host's trace; a stream source is opened with `name`.
void ParseTrace(CTraceParser& parser, const HostTrace& trace, const std::string& name, int32_t offset) {
    if (trace.source() != nullptr) return parser.Parse(*trace.source(), name, offset);
    parser.SetReadProgress(trace.progress());
    parser.Parse(trace.path(), offset);
}

void Count(const CTraceParser& parser, ParseTally* tally) {
    if (!tally) return;
    *tally = ParseTally{};
    tally->timeDivisor = parser.GetTimeDivisor();
    tally->linesSkipped = parser.GetLinesSkipped();
    const CTraceParser::StatementCounts counts = parser.CountStatements();
    tally->statements = counts.statements;
    tally->calls = counts.calls;
    tally->waits = counts.waits;
}

}  // namespace

HRESULT CKorvuTrace::ParseStream(const HostTrace& trace, int32_t offset, USHORT isAggregated, BSTR detailedName,
                                 BSTR summaryName, ParseTally* tally, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        std::string detailed = CheckedName(detailedName);
        std::string summary = CheckedName(summaryName);
        CTraceParser parser(sortOptions_.get(), isAggregated > 0);
        parser.SetWorkingDir(workingDir_);
        // The detailed document alone, of statements in their closing order, is written while
        // the trace is read, so its statements need not all be held at once.
        const bool streamed = StreamsDetailed(parser, !detailed.empty() && summary.empty());
        if (streamed) parser.StreamDetailedDocument(detailed);
        ParseTrace(parser, trace, detailed.empty() ? summary : detailed, offset);
        Count(parser, tally);
        if (streamed) return S_OK;
        if (sortOptions_) parser.Sort();
        const auto named = [](const std::string& name) {
            return name.empty() ? std::nullopt : std::optional<std::string>(name);
        };
        parser.CreateDocuments(named(detailed), named(summary));
        return S_OK;
    });
}

HRESULT CKorvuTrace::StreamTraceInfo(const HostTrace& trace, int32_t offset, BSTR statement_id, BSTR OraVer,
                                     BSTR documentName, ParseTally* tally, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        std::string name = CheckedName(documentName);
        if (name.empty()) ConvertFilename(name);  // no name: the conversion's own message
        CTraceParser parser(ToNarrow(statement_id), ToNarrow(OraVer));
        parser.SetWorkingDir(workingDir_);
        ParseTrace(parser, trace, name, offset);
        Count(parser, tally);
        parser.CreateSortedXML(name);
        return S_OK;
    });
}
