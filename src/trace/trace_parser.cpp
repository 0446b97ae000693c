#include "trace/trace_parser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "exceptions/exceptions.h"
#include "platform/files/paths.h"
#include "platform/files/utf8_cut.h"
#include "trace/document/detailed_stream.h"
#include "trace/statement_reclaimer.h"
#include "trace/reading/dialect_binds.h"
#include "trace/reading/dialect_release.h"
#include "trace/reading/field_scanner.h"
#include "trace/reading/line_scan.h"
#include "trace/reading/grammar.h"
#include "trace/reading/read_ahead.h"

namespace {

constexpr const char* kModule = "TraceParser";
constexpr const char* kParseClass = "CTraceParser::Parse";

// Texts are cut where the line buffer would cut them.
static_assert(linescan::kMaxFieldLength == CTraceParser::kLineBufferSize - 1, "fields are cut to the line buffer");
using linescan::Bounded;

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

using FinishedIndex = SqlTextIndex<CTraceParser::StatementList::iterator>;
constexpr uint32_t kNoEntry = FinishedIndex::kNoEntry;
static_assert(kNoEntry == UINT32_MAX, "a statement's sqlIndexEntry starts as none");

// Whether the statement's text is still the one the parser hashed (a caller may point it elsewhere).
bool HashedTextCurrent(const ParsedStatement& s) {
    return s.hashedSqlText.data() == s.pic.sqlText.data() && s.hashedSqlText.size() == s.pic.sqlText.size();
}

// The statement's SQL text hash, taken when the statement was made unless its text changed since.
uint64_t SqlTextHash(const ParsedStatement& s) {
    return HashedTextCurrent(s) ? s.sqlTextHash : FinishedIndex::Hash(s.pic.sqlText);
}

// A statement found again by its SQL text was usually last touched long before: its totals and
// the ends of its record arrays, which the next lines append to, are asked for all at once so
// their cache misses overlap instead of coming one line after the other.
void PrefetchForAppend(const CTraceStatement& s) {
    __builtin_prefetch(&s.parseTotals, 1);
    __builtin_prefetch(&s.execTotals, 1);
    __builtin_prefetch(&s.fetchTotals, 1);
    s.parses.PrefetchEnd();
    s.execs.PrefetchEnd();
    s.fetches.PrefetchEnd();
    s.waits.PrefetchEnd();
    s.stats.PrefetchEnd();
    s.binds.PrefetchEnd();
}

int64_t WrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t WrappingSubtract(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace

CTraceParser::CTraceParser() = default;

CTraceParser::CTraceParser(const CSortOptions* sortOptions_, bool aggregate_)
    : aggregate(aggregate_), sortOptions(sortOptions_) {}

CTraceParser::CTraceParser(const std::string& statementId_, const std::string& oracleVersion_)
    : statementId(statementId_) {
    int32_t parts[5] = {0, 0, 0, 0, 0};
    tracescan::Scan(oracleVersion_, "%d.%d.%d.%d.%d", {&parts[0], &parts[1], &parts[2], &parts[3], &parts[4]});
    for (size_t i = 0; i < 5; ++i) oracleVersion[i] = static_cast<uint16_t>(parts[i]);
}

CTraceParser::~CTraceParser() {
    DropStream();  // it may still read statements
    // The model goes as a whole with modelArena. Every statement keeps all its memory there (list
    // node, record arrays, text block list) and its texts in textArena, so its destructor would
    // only hand blocks back one by one: the two lists are moved into arena memory and left there,
    // which spares a walk over every statement.
    modelArena.BeginRelease();
    for (StatementList* list : {&activeStatements, &finishedStatements}) {
        void* place = modelArena.allocate(sizeof(StatementList), alignof(StatementList));
        new (place) StatementList(std::move(*list));
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

const char* CTraceParser::ReadLine() {
    TraceLine line;
    if (!reader.Next(line)) return nullptr;
    readLineScratch.assign(line.text);
    return readLineScratch.c_str();
}

void CTraceParser::StartReadAhead() {
    if (!reader.StartReadAhead(ReadAheadReader::DefaultThreads())) return;
    // A model built this fast spends much of its time on fresh pages: they are made ready ahead.
    chunkSupply = std::make_unique<platform::ChunkSupply>(ModelArena::kMaxChunk);
    modelArena.SetChunkSupply(chunkSupply.get());
}

void CTraceParser::StopReadAhead() {
    reader.StopReadAhead();
    modelArena.SetChunkSupply(nullptr);
    chunkSupply.reset();
}

void CTraceParser::DispatchLines(bool stoppable) {
    TraceLine line;
    // Until a banner or a 10g shape settles the dialect, each line is looked at for a shape; the
    // lines after that pay nothing for it.
    while (watchingForShapes && !(stoppable && stopRequested) && reader.NextToDispatch(line)) {
        WatchForModernShape(line.text);
        Dispatch(line);
    }
    while (!(stoppable && stopRequested) && reader.NextToDispatch(line)) Dispatch(line);
}

// ---------------------------------------------------------------------------------------------
// Parse entries

void CTraceParser::ResetFlags(uint8_t flags) {
    skipWaits = (flags & kSkipWaits) != 0;
    skipBinds = (flags & kSkipBinds) != 0;
    topLevelOnly = (flags & kTopLevelOnly) != 0;
}

void CTraceParser::Parse(const std::string& name, int32_t offset) {
    fileName = name;
    const std::optional<std::string> streamed = std::exchange(streamedName, std::nullopt);
    if (!reader.OpenFile(name)) {
        throw exceptions::ExceptionBase(kModule, kParseClass, "fopen", "Trace parser failed to open parse file!");
    }
    if (!reader.SeekFile(offset)) {
        reader.CloseFile();
        throw exceptions::ExceptionBase(kModule, kParseClass, "fopen",
                                        "Trace parser failed to move file cursor to offset!");
    }
    reader.ReadFile();
    ResetFlags(0);
    try {
        StartStream(streamed);
        StartReadAhead();
        DispatchLines(false);
    } catch (...) {
        StopReadAhead();
        reader.CloseFile();
        DropStream();
        throw;
    }
    StopReadAhead();
    reader.CloseFile();
    CloseAtEnd();
    sessionTimeTaken = false;
    FinishStream();
}

// The loop of a parse that reads an opened source to its end; the source is closed afterwards,
// also when the parse fails (the first failure is the one reported).
template <class Source>
void CTraceParser::ParseSource(Source& source, const std::optional<std::string>& streamed) {
    try {
        StartStream(streamed);
        DispatchLines(false);
    } catch (...) {
        reader.ForgetSource();
        DropStream();
        try {
            source.CloseDataStream();
        } catch (...) {
        }
        throw;
    }
    reader.ForgetSource();
    CloseAtEnd();
    source.CloseDataStream();
    FinishStream();
}

void CTraceParser::Parse(CStreamSource& source, const std::string& name, int32_t offset) {
    fileName = name;
    const std::optional<std::string> streamed = std::exchange(streamedName, std::nullopt);
    source.OpenDataStream(name, offset);
    reader.ReadStream(source);
    ResetFlags(0);
    ParseSource(source, streamed);
}

void CTraceParser::Parse(CDatabaseSource& source, const std::string& name, const std::string& marker) {
    fileName = name;
    const std::optional<std::string> streamed = std::exchange(streamedName, std::nullopt);
    source.OpenDataStream(name, marker);
    reader.ReadDatabase(source);
    ResetFlags(0);
    ParseSource(source, streamed);
}

bool CTraceParser::FinishIncremental(uint16_t count) {
    sessionTimeTaken = false;
    endReached = true;
    if (count == 0) {
        CloseAll();
        return false;
    }
    CloseStatements(static_cast<int64_t>(count) - static_cast<int64_t>(finishedStatements.size()));
    return !activeStatements.empty();
}

bool CTraceParser::ParseEx(const std::string& name, uint16_t count, uint8_t flags) {
    fileName = name;
    if (endReached) return CloseStatements(count) > 0;
    if (!reader.IsFileOpen()) {
        // Read from the beginning; the file stays open between calls.
        if (!reader.OpenFile(name)) {
            throw exceptions::ExceptionBase(kModule, kParseClass, "fopen", "Trace parser failed to open parse file.");
        }
    }
    countLimit = count;
    ResetFlags(flags);
    reader.ReadFile();
    stopRequested = false;
    DispatchLines(true);
    if (!reader.FileAtEnd()) return true;  // the count limit stopped the loop
    reader.CloseFile();
    return FinishIncremental(count);
}

bool CTraceParser::ParseEx(CStreamSource& source, const std::string& name, uint16_t count, uint8_t flags) {
    fileName = name;
    if (endReached) return CloseStatements(count) > 0;
    countLimit = count;
    ResetFlags(flags);
    reader.ReadStream(source);
    stopRequested = false;
    try {
        // The stop flag is tested before each read, so no line is read that is not processed.
        DispatchLines(true);
    } catch (...) {
        reader.ForgetSource();
        throw;
    }
    reader.ForgetSource();
    if (stopRequested) return true;
    return FinishIncremental(count);
}

// ---------------------------------------------------------------------------------------------
// Grammar

// What each kind of line is handed to, unless the parse skips that kind; the kinds without a
// route (BINDS block lines, unrecognised lines) are ignored.
struct CTraceParser::Route {
    grammar::Kind kind;
    void (CTraceParser::*handle)(const TraceLine&);
    bool CTraceParser::*skippedWhen;
};

namespace {

template <class Route, size_t N>
constexpr std::array<Route, grammar::kKindCount> ByKind(const Route (&routes)[N]) {
    std::array<Route, grammar::kKindCount> byKind{};
    for (const Route& route : routes) byKind[static_cast<size_t>(route.kind)] = route;
    return byKind;
}

}  // namespace

void CTraceParser::Dispatch(const TraceLine& line) {
    static constexpr Route kRoutes[] = {
        {grammar::Kind::SessionHeader, &CTraceParser::OnSessionHeader, nullptr},
        {grammar::Kind::Banner, &CTraceParser::OnBanner, nullptr},
        {grammar::Kind::ReleaseBanner, &CTraceParser::OnReleaseBanner, nullptr},
        {grammar::Kind::ProcessNumber, &CTraceParser::OnProcessNumber, nullptr},
        {grammar::Kind::ParsingInCursor, &CTraceParser::OnParsingInCursor, nullptr},
        {grammar::Kind::ParseError, &CTraceParser::OnParseError, nullptr},
        {grammar::Kind::Parse, &CTraceParser::OnParse, nullptr},
        {grammar::Kind::Exec, &CTraceParser::OnExec, nullptr},
        {grammar::Kind::Fetch, &CTraceParser::OnFetch, nullptr},
        {grammar::Kind::Binds, &CTraceParser::OnBindsBlock, &CTraceParser::skipBinds},
        {grammar::Kind::Stat, &CTraceParser::OnStat, nullptr},
        {grammar::Kind::Wait, &CTraceParser::OnWait, &CTraceParser::skipWaits},
        // A CLOSE neither closes nor unbinds its statement (a cursor kept in the session cursor
        // cache comes back with bare calls), and is neither timed nor counted.
        {grammar::Kind::Close, nullptr, nullptr},
    };
    static constexpr std::array<Route, grammar::kKindCount> kByKind = ByKind(kRoutes);
    const grammar::Kind kind = line.kind();
    linesSkipped += kind == grammar::Kind::None;
    const Route& route = kByKind[static_cast<size_t>(kind)];
    if (route.handle == nullptr || (route.skippedWhen != nullptr && this->*route.skippedWhen)) return;
    (this->*route.handle)(line);
}

void CTraceParser::ProcessLine(std::string_view line) {
    if (watchingForShapes) WatchForModernShape(line);
    Dispatch(TraceLine(line));
}

void CTraceParser::OnSessionHeader(const TraceLine& line) {
    if (sessionTimeTaken) return;  // the first header only
    size_t paren = line.text.find(')');
    if (paren == std::string_view::npos) return;  // a later header may still match
    sessionTimeTaken = true;
    // Past ')' and one blank; a multi-byte character in the blank's place goes whole.
    sessionTime.assign(platform::WithoutFirstCharacters(line.text.substr(paren), 2));
}

void CTraceParser::OnBanner(const TraceLine& line) {
    // Position 6 holds the release digit; releases above 8 count microseconds.
    timeDivisor = static_cast<signed char>(line.text[6]) > '8' ? 1000000 : 100;
    anyBannerSeen = true;
    watchingForShapes = false;
}

void CTraceParser::OnReleaseBanner(const TraceLine& line) {
    const dialect::ReleaseBanner banner = dialect::ReadReleaseBanner(line.text);
    if (!banner.isBanner || banner.timeDivisor == 0) return;  // no release in it: no banner
    timeDivisor = banner.timeDivisor;
    anyBannerSeen = true;
    modernBannerSeen = banner.modern;
    watchingForShapes = false;
    reader.SetAfterModernBanner(modernBannerSeen);
}

void CTraceParser::WatchForModernShape(std::string_view line) {
    if (!dialect::ShowsModernShape(line)) return;
    modernShapeSeen = true;
    watchingForShapes = false;
    timeDivisor = 1000000;
}

void CTraceParser::OnProcessNumber(const TraceLine&) { CloseAll(); }  // a new session section starts

void CTraceParser::OnBindsBlock(const TraceLine& line) {
    if (OnBinds(line) == BlockEnd::Ordinary) return;
    // The line that ended the block, as far as a line buffer holds it, is handled only when it
    // is an EXEC; otherwise it is dropped.
    TraceLine last;
    if (!reader.TakeBack(last)) return;
    if (watchingForShapes) WatchForModernShape(last.text);
    last = last.Prefix(kLineBufferSize - 1);
    if (Contains(last.text, grammar::kFollowUpWord)) OnExec(last);
}

namespace {

// A call line's fields: as scanned ahead, or scanned here into `scratch`.
const linescan::CallFields& CallFieldsOf(const TraceLine& line, grammar::Kind kind, linescan::CallFields& scratch) {
    if (const auto* ahead = line.Scanned(kind)) return ahead->call;
    if (kind == grammar::Kind::Parse) linescan::ScanParse(line.text, scratch);
    else if (kind == grammar::Kind::Exec) linescan::ScanExec(line.text, scratch);
    else linescan::ScanFetch(line.text, scratch);
    return scratch;
}

template <typename Record>
void AddCall(RecordArray<Record>& calls, CallTotals& totals, const Record& record, bool keep) {
    if (keep) calls.push_back(record);
    totals.Add(record);
}

}  // namespace

CTraceStatement* CTraceParser::CallStatement(const linescan::CallFields& call) {
    currentTim = call.record.tim;
    return FindStatement(call.cursor);
}

void CTraceParser::OnParse(const TraceLine& line) {
    linescan::CallFields scratch;
    const linescan::CallFields& call = CallFieldsOf(line, grammar::Kind::Parse, scratch);
    CTraceStatement* statement = CallStatement(call);
    if (statement == nullptr) return;
    AddCall(statement->parses, statement->parseTotals, call.record, keepCalls);
    if (assemblyObserver != nullptr) assemblyObserver->OnCall(*statement, AssemblyObserver::Call::Parse, call.record);
}

void CTraceParser::OnExec(const TraceLine& line) {
    linescan::CallFields scratch;
    const linescan::CallFields& call = CallFieldsOf(line, grammar::Kind::Exec, scratch);
    CTraceStatement* statement = CallStatement(call);
    if (statement == nullptr) return;
    ExecRecord record;
    static_cast<CallRecord&>(record) = call.record;
    record.exebnd = static_cast<int32_t>(static_cast<uint32_t>(statement->getBindSetCount()) - 1u);
    AddCall(statement->execs, statement->execTotals, record, keepCalls);
    if (assemblyObserver != nullptr) assemblyObserver->OnCall(*statement, AssemblyObserver::Call::Exec, record);
}

void CTraceParser::OnFetch(const TraceLine& line) {
    linescan::CallFields scratch;
    const linescan::CallFields& call = CallFieldsOf(line, grammar::Kind::Fetch, scratch);
    CTraceStatement* statement = CallStatement(call);
    if (statement == nullptr) return;
    AddCall(statement->fetches, statement->fetchTotals, call.record, keepCalls);
    if (assemblyObserver != nullptr) assemblyObserver->OnCall(*statement, AssemblyObserver::Call::Fetch, call.record);
}

void CTraceParser::ReadSqlText(std::string& sqlText, int32_t len) {
    // At least one line; then until the text holds len - 2 characters or the input ends.
    const int64_t wanted = static_cast<int64_t>(len) - 2;
    sqlText.clear();
    TraceLine line;
    do {
        if (!reader.Next(line)) break;
        sqlText.append(line.text);
    } while (static_cast<int64_t>(sqlText.size()) < wanted);
}

void CTraceParser::OnParsingInCursor(const TraceLine& line) {
    linescan::CursorFields scannedHere;
    const linescan::CursorFields* fields = &scannedHere;
    if (const auto* ahead = line.Scanned(grammar::Kind::ParsingInCursor)) fields = &ahead->cursor;
    else linescan::ScanParsingInCursor(line.text, scannedHere);
    ParseInCursorRecord record;
    static_cast<ParseInCursorNumbers&>(record) = fields->numbers;
    // What the statement's text is looked up in is asked for while the text is read.
    if (fields->sqlHashed) {
        if (!aggregate) textArena.PrefetchShared(fields->sqlHash);
        else if (finishedIndexBuilt) finishedBySql.Prefetch(fields->sqlHash);
    }
    const bool hashed = fields->sqlHashed;
    const uint32_t hashedLength = fields->sqlLength;
    const uint64_t hash = fields->sqlHash;
    // Kept aside before the SQL text lines overwrite the line; without the closing quote.
    std::string_view ad = line.text.substr(fields->adStart, fields->adLength);
    adScratch.assign(platform::WithoutLastCharacters(ad, 1));
    record.ad = adScratch;
    if (fields->sqlIdLength != 0) {
        sqlIdScratch.assign(line.text.substr(fields->sqlIdStart, fields->sqlIdLength));
        record.sqlId = sqlIdScratch;
    }
    ReadSqlText(sqlScratch, record.len);
    record.sqlText = sqlScratch;
    OpenStatement(record, hashed && sqlScratch.size() == hashedLength ? hash : HashSqlText(sqlScratch));
}

void CTraceParser::OnParseError(const TraceLine& line) {
    ParseErrorRecord record;
    tracescan::Scan(line.text, grammar::kParseErrorPattern,
                    {&record.cursor, &record.len, &record.dep, &record.uid, &record.oct, &record.lid,
                     &record.tim, &record.err});
    ReadSqlText(sqlScratch, record.len);
    record.sqlText = sqlScratch;
    OpenParseErrorStatement(record);
}

bool CTraceParser::NextBindLine(TraceLine& line) {
    if (!reader.Next(line)) return false;
    if (watchingForShapes) WatchForModernShape(line.text);
    return true;
}

CTraceParser::BlockEnd CTraceParser::OnBinds(const TraceLine& line) {
    CursorNumber cursor = 0;
    tracescan::Scan(line.text, grammar::kBindsPattern, {&cursor});
    CTraceStatement* statement = FindStatement(cursor);
    TraceLine current;
    bool have = NextBindLine(current);
    int32_t bindSet = 0;
    if (statement != nullptr) {
        bindSet = statement->getBindSetCount();
        statement->incrementBindSetCount();
    }
    // The 10g form may start after empty or " kkscoacd" lines; its first line tells it.
    bool preamble = false;
    while (have && dialect::IsBindBlockPreamble(current.text)) {
        preamble = true;
        have = NextBindLine(current);
    }
    if (!have) return BlockEnd::Ordinary;
    // Where the block's records and texts are kept, if anywhere.
    CTraceStatement* keeper = keepBinds ? statement : nullptr;
    if (dialect::OpensModernBindBlock(current.text)) {
        BindRecord shared;
        shared.exebnd = bindSet;
        ReadModernBinds(current, keeper, shared);
        return BlockEnd::Ordinary;
    }
    // The lines of an 8i/9i block hold "bind", so none has a 10g shape; the line that ends the
    // block is looked at where it is handled.
    if (preamble) {
        // By the 8i/9i rules the first of those lines ended the block and was dropped, and the
        // others are lines the grammar ignores: the line after them is an ordinary one.
        reader.PutBack(current);
        return BlockEnd::Ordinary;
    }
    auto keep = [&](const BindRecord& record) {
        if (keeper != nullptr) keeper->binds.push_back(record);
    };
    while (have) {
        if (!Contains(current.text, grammar::kBindWord)) {
            reader.PutBack(current);  // the line that ends the block
            return BlockEnd::FollowUp;
        }
        if (!Contains(current.text, grammar::kDtyWord)) {
            have = reader.Next(current);
            continue;
        }
        // Without a keeper the lines are only walked, so the block ends where it would.
        BindRecord record;
        if (keeper != nullptr) {
            if (const auto* ahead = current.Scanned(grammar::Kind::Bind)) static_cast<BindLineNumbers&>(record) = ahead->bind;
            else linescan::ScanBind(current.text, record);
            record.exebnd = bindSet;
        }
        have = reader.Next(current);
        if (!have) {
            keep(record);
            continue;
        }
        if (Contains(current.text, grammar::kBfpWord)) {
            if (keeper != nullptr) {
                linescan::BfpFields bfp;
                if (const auto* ahead = current.Scanned(grammar::Kind::Bfp)) bfp = ahead->bfp;
                else linescan::ScanBfp(current.text, bfp);
                record.bln = bfp.bln;
                record.avl = bfp.avl;
                record.flg = bfp.flg;
                record.bfp = StoreText(*keeper, current.text.substr(bfp.bfpStart, bfp.bfpLength));
            }
            have = reader.Next(current);
            if (!have) {
                keep(record);
                continue;
            }
        }
        if (Contains(current.text, grammar::kValueWord)) {
            if (keeper != nullptr) KeepBindValue(current.text, *keeper, record);
            have = reader.Next(current);
        }
        keep(record);
    }
    // The input ended inside the block: no line follows it.
    return BlockEnd::FollowUp;
}

void CTraceParser::KeepBindValue(std::string_view line, CTraceStatement& keeper, BindRecord& record) {
    const size_t quote = line.find('"');
    if (quote != std::string_view::npos) {
        std::string_view rest = line.substr(quote + 1);
        if (rest.size() >= 2) {
            // Less the closing quote and line feed, or, on a line cut for the buffer, its last
            // two characters.
            record.value = StoreText(keeper, Bounded(platform::WithoutLastCharacters(rest, 2)));
        }
        return;
    }
    std::string_view value;
    tracescan::Scan(line, grammar::kValuePattern, {&value});
    record.value = StoreText(keeper, Bounded(value));
}

void CTraceParser::ReadModernBinds(TraceLine& current, CTraceStatement* statement, const BindRecord& shared) {
    BindRecord record;
    bool open = false;
    auto keep = [&] {
        if (open && statement != nullptr) statement->binds.push_back(record);
    };
    // The texts a line gives are views into it: copied before the next line is read.
    auto store = [&](std::string_view& text) {
        text = statement != nullptr ? StoreText(*statement, Bounded(text)) : std::string_view();
    };
    dialect::BindLineFields scannedHere;
    for (bool have = true; have; have = NextBindLine(current)) {
        const dialect::BindLineFields* fields = &scannedHere;
        if (const auto* ahead = current.Scanned(grammar::Kind::None)) fields = &ahead->bindLine;
        else scannedHere = dialect::ScanBindLine(current.text);
        const dialect::BindLineKind kind = fields->kind;
        if (kind == dialect::BindLineKind::End) {
            keep();
            reader.PutBack(current);
            return;
        }
        if (kind == dialect::BindLineKind::NewBind) {
            keep();
            record = shared;
            open = true;
        }
        // Without a keeper the lines are only walked, so the block ends where it would.
        if (!open || statement == nullptr) continue;
        dialect::ApplyBindLine(current.text, *fields, record);
        if (fields->hasText) store(kind == dialect::BindLineKind::Value ? record.value : record.bfp);
    }
    keep();  // the input ended inside the block
}

void CTraceParser::OnWait(const TraceLine& line) {
    linescan::WaitFields scannedHere;
    const linescan::WaitFields* fields = &scannedHere;
    if (const auto* ahead = line.Scanned(grammar::Kind::Wait)) fields = &ahead->wait;
    else linescan::ScanWait(line.text, scannedHere);
    if (!fields->complete) return;
    WaitRecord record;
    uint32_t nameNumber = 0;
    if (fields->nameLength != 0) {
        const NameTable::Entry name =
            waitNames.Add(line.text.substr(fields->nameStart, fields->nameLength), fields->nameHash);
        record.nam = name.text;
        nameNumber = name.number;
    }
    record.ela = fields->ela;
    record.p1 = fields->p1;
    record.p2 = fields->p2;
    record.p3 = fields->p3;
    if (fields->hasTim) {
        // 10g and later write when the wait ended: it began ela before, and the line's time is
        // the latest seen.
        record.tim = WrappingSubtract(fields->tim, record.ela);
        currentTim = fields->tim;
    } else {
        // A wait carries the time at which it started, counted on from the last call's tim.
        record.tim = currentTim;
        currentTim = WrappingAdd(currentTim, record.ela);
    }
    CTraceStatement* statement = FindStatement(fields->cursor);
    if (statement == nullptr) return;
    if (keepWaits) statement->waits.push_back(record);
    if (assemblyObserver != nullptr) assemblyObserver->OnWait(*statement, record, nameNumber);
}

void CTraceParser::OnStat(const TraceLine& line) {
    linescan::StatFields scannedHere;
    const linescan::StatFields* fields = &scannedHere;
    if (const auto* ahead = line.Scanned(grammar::Kind::Stat)) fields = &ahead->stat;
    else linescan::ScanStat(line.text, scannedHere);
    CTraceStatement* statement = FindStatement(fields->cursor);
    if (statement == nullptr) return;
    StatRecord record = fields->record;
    if (!keepLaterPlans && !KeepsPlanRow(static_cast<ParsedStatement&>(*statement), record.id)) return;
    if (fields->hasOp) record.op = StoreText(*statement, line.text.substr(fields->opStart, fields->opLength));
    statement->stats.push_back(record);
}

bool CTraceParser::KeepsPlanRow(ParsedStatement& statement, int32_t id) {
    if (statement.firstPlanEnded) return false;
    for (const StatRecord& row : statement.stats) {
        if (row.id == id) {
            statement.firstPlanEnded = true;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Statement assembly

ParsedStatement& CTraceParser::NewActive(CursorNumber cursor) {
    ParsedStatement& statement = activeStatements.emplace_back(&modelArena);
    statement.sequenceNo = nextSequenceNo++;
    statement.cursor = cursor;
    activeByCursor.PushBack(cursor, std::prev(activeStatements.end()));
    return statement;
}

void CTraceParser::Unregister(StatementList::iterator it) { activeByCursor.Erase(it->cursor, it); }

void CTraceParser::Rebind(StatementList::iterator it, CursorNumber cursor) {
    Unregister(it);
    it->cursor = cursor;
    // The statement is the last of the active list, so it goes last for its cursor too.
    activeByCursor.PushBack(cursor, it);
}

void CTraceParser::OpenStatement(const ParseInCursorRecord& record, uint64_t sqlHash) {
    if (firstParseInCursorPending) {
        firstParseInCursorTim = record.tim;
        firstParseInCursorPending = false;
    }
    const CursorNumber cursor = record.cursor;
    CloseCursor(cursor);
    CTraceStatement* statement = nullptr;
    uint32_t entry = kNoEntry;
    if (aggregate) {
        entry = FinishedEntry(record.sqlText, sqlHash);
        statement = Reopen(entry);
        if (statement != nullptr) PrefetchForAppend(*statement);
        // The reopened statement keeps the data of its first occurrence.
        if (statement != nullptr) Rebind(std::prev(activeStatements.end()), cursor);
    }
    if (statement == nullptr) {
        ParsedStatement& fresh = NewActive(cursor);
        fresh.pic = record;
        // Statements of the same text share one copy of it. Aggregation merges them already, and
        // a text it did not find again is mostly new, so it is stored without looking for it.
        fresh.sqlTextHash = sqlHash;
        fresh.pic.sqlText = aggregate ? StoreText(fresh, record.sqlText)
                                      : textArena.AddShared(record.sqlText, fresh.sqlTextHash, fresh.textBlocks);
        fresh.pic.ad = StoreText(fresh, record.ad);
        if (!record.sqlId.empty()) fresh.pic.sqlId = StoreText(fresh, record.sqlId);
        fresh.hashedSqlText = fresh.pic.sqlText;
        // Its text's entry is made now, while the lookup above has its memory at hand, not when
        // the statement closes, by which time, with many cursors open, it has long gone cold.
        if (aggregate) fresh.sqlIndexEntry = entry != kNoEntry ? entry : finishedBySql.FindOrAdd(fresh.pic.sqlText, sqlHash);
        fresh.isParseError = 0;
        statement = &fresh;
    }
    cachedCursor = cursor;
    cachedStatement = statement;
    if (countLimit != 0 && finishedStatements.size() >= countLimit) stopRequested = true;
}

void CTraceParser::OpenParseErrorStatement(const ParseErrorRecord& record) {
    const CursorNumber cursor = record.cursor;
    CloseCursor(cursor);
    ParsedStatement& statement = NewActive(cursor);
    statement.parseError = record;
    statement.parseError.sqlText = StoreText(statement, record.sqlText);
    statement.sqlTextHash = FinishedIndex::Hash(statement.pic.sqlText);
    statement.hashedSqlText = statement.pic.sqlText;
    statement.isParseError = 1;
    cachedCursor = cursor;
    cachedStatement = &statement;
}

CTraceStatement* CTraceParser::FindStatement(CursorNumber cursor) {
    if (cursor == cachedCursor) return cachedStatement;
    StatementList::iterator it;
    if (!activeByCursor.Front(cursor, it)) return nullptr;
    cachedCursor = cursor;
    cachedStatement = &*it;
    return cachedStatement;
}

void CTraceParser::Close(StatementList::iterator it) {
    ParsedStatement* statement = &*it;
    if (statement == cachedStatement) {
        cachedCursor = 0;
        cachedStatement = nullptr;
    }
    Unregister(it);
    finishedStatements.splice(finishedStatements.end(), activeStatements, it);
    if (stream) StreamClosed();
    if (!finishedIndexBuilt) return;
    if (statement->sqlIndexEntry != kNoEntry && HashedTextCurrent(*statement)) {
        finishedBySql.Append(statement->sqlIndexEntry, it);
    } else {
        finishedBySql.Append(statement->pic.sqlText, SqlTextHash(*statement), it);
    }
}

void CTraceParser::CloseCursor(CursorNumber cursor) {
    StatementList::iterator it;
    if (activeByCursor.Front(cursor, it)) Close(it);
}

size_t CTraceParser::CloseStatements(int64_t n) {
    for (int64_t closed = 0; closed < n && !activeStatements.empty(); ++closed) Close(activeStatements.begin());
    return activeStatements.size();
}

void CTraceParser::CloseAll() {
    while (!activeStatements.empty()) Close(activeStatements.begin());
}

void CTraceParser::BuildFinishedIndex() {
    ClearFinishedIndex();
    for (auto it = finishedStatements.begin(); it != finishedStatements.end(); ++it) {
        finishedBySql.Append(it->pic.sqlText, SqlTextHash(*it), it);
    }
    finishedIndexBuilt = true;
}

void CTraceParser::FinishedOrderChanged() {
    ClearFinishedIndex();
    finishedIndexBuilt = false;
}

void CTraceParser::ClearFinishedIndex() {
    finishedBySql.Clear();
    // The entry numbers active statements keep are gone with it.
    for (ParsedStatement& statement : activeStatements) statement.sqlIndexEntry = kNoEntry;
}

CTraceStatement* CTraceParser::ReopenBySql(std::string_view sqlText) {
    return Reopen(FinishedEntry(sqlText, HashSqlText(sqlText)));
}

uint32_t CTraceParser::FinishedEntry(std::string_view sqlText, uint64_t hash) {
    if (!finishedIndexBuilt) BuildFinishedIndex();
    return finishedBySql.Find(sqlText, hash);
}

CTraceStatement* CTraceParser::Reopen(uint32_t entry) {
    StatementList::iterator it;
    if (entry == kNoEntry || !finishedBySql.TakeFirst(entry, it)) return nullptr;
    activeStatements.splice(activeStatements.end(), finishedStatements, it);
    activeByCursor.PushBack(it->cursor, it);
    it->sqlIndexEntry = entry;
    return &*it;
}

void CTraceParser::ClearFinished() {
    ClearFinishedIndex();
    for (ParsedStatement& statement : finishedStatements) textArena.Release(statement.textBlocks);
    finishedStatements.clear();
}

std::string_view CTraceParser::StoreText(CTraceStatement& statement, std::string_view text) {
    return textArena.Add(text, static_cast<ParsedStatement&>(statement).textBlocks);
}

void CTraceParser::SetWorkingDir(const std::string& dir) { workingDir = platform::DirectoryPrefix(dir); }
