#include "trace/trace_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "exceptions/exceptions.h"
#include "platform/files/utf8_cut.h"
#include "trace/reading/field_scanner.h"
#include "trace/reading/line_scan.h"
#include "trace/reading/read_ahead.h"

namespace {

constexpr const char* kModule = "TraceParser";
constexpr const char* kParseClass = "CTraceParser::Parse";

// The line patterns of the grammar.
constexpr tracescan::Pattern kParseErrorPattern("PARSE ERROR #%d:len=%d dep=%d uid=%I64d oct=%I64d lid=%I64d tim=%I64d err=%I64d");
constexpr tracescan::Pattern kBindsPattern("BINDS #%d:");
constexpr tracescan::Pattern kValuePattern("   value=%s");

// Texts are cut where the line buffer would cut them.
static_assert(linescan::kMaxFieldLength == CTraceParser::kLineBufferSize - 1, "fields are cut to the line buffer");
using linescan::Bounded;

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// The character at a 0-based position, or -1 beyond the end of the line (which matches nothing).
int At(std::string_view line, size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : -1; }

using FinishedIndex = SqlTextIndex<CTraceParser::StatementList::iterator>;
constexpr uint32_t kNoEntry = FinishedIndex::kNoEntry;
static_assert(kNoEntry == UINT32_MAX, "a statement's sqlIndexEntry starts as none");

// Whether the statement's text is still the one the parser hashed (a caller may point it elsewhere).
bool HashedTextCurrent(const CTraceStatement& s) {
    return s.hashedSqlText.data() == s.pic.sqlText.data() && s.hashedSqlText.size() == s.pic.sqlText.size();
}

// The statement's SQL text hash, taken when the statement was made unless its text changed since.
uint64_t SqlTextHash(const CTraceStatement& s) {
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

bool CTraceParser::RawLine(std::string_view& line) {
    const char* text = nullptr;
    switch (sourceMode) {
        case kLocalFile:
            text = ReadFromFile();
            if (text == nullptr) return false;
            line = std::string_view(lineBuffer, lineLength);
            return true;
        case kStream: text = ReadFromStream(); break;
        case kDatabase: text = ReadFromDatabase(); break;
        default: return false;
    }
    if (text == nullptr) return false;
    line = std::string_view(text);
    return true;
}

bool CTraceParser::NextLine(std::string_view& line) {
    bool marker;
    storedScan = nullptr;
    if (readAhead) {
        const ReadAheadReader::Line* next = readAhead->Next();
        if (next == nullptr) return false;
        line = std::string_view(next->text, next->length);
        marker = next->dumpLimitMarker;
        scanned = &next->scan;
    } else {
        if (!RawLine(line)) return false;
        marker = linescan::IsDumpLimitMarker(line);
    }
    if (marker) {
        throw exceptions::ExceptionBase(kModule, kParseClass, "Parse", "Trace file has reached max_dump_file_size!");
    }
    return true;
}

const char* CTraceParser::ReadLine() {
    std::string_view line;
    if (!NextLine(line)) return nullptr;
    return line.data();
}

const char* CTraceParser::ReadFromFile() {
    if (!traceFile.IsOpen() || traceFile.AtEnd()) return nullptr;
    size_t length = 0;
    if (traceFile.GetLinePiece(lineBuffer, kLineBufferSize, length) == 0) return nullptr;
    lineLength = length;
    return lineBuffer;
}

const char* CTraceParser::ReadFromStream() { return streamSource ? streamSource->ReadLine() : nullptr; }

const char* CTraceParser::ReadFromDatabase() { return databaseSource ? databaseSource->ReadLine() : nullptr; }

void CTraceParser::StoreLineBuffer(std::string_view line) {
    size_t n = std::min(line.size(), kLineBufferSize - 1);
    // The fields scanned ahead for the line go with its copy, while the line is the last one read.
    storedScan = scanned != nullptr && scanned->line == line.data() && n == line.size() ? scanned : nullptr;
    if (line.data() != lineBuffer) std::memmove(lineBuffer, line.data(), n);
    lineBuffer[n] = '\0';
    lineLength = n;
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
    if (!traceFile.Open(name, "r")) {
        throw exceptions::ExceptionBase(kModule, kParseClass, "fopen", "Trace parser failed to open parse file!");
    }
    if (!traceFile.Seek(offset)) {
        traceFile.Close();
        throw exceptions::ExceptionBase(kModule, kParseClass, "fopen",
                                        "Trace parser failed to move file cursor to offset!");
    }
    sourceMode = kLocalFile;
    ResetFlags(0);
    try {
        StartReadAhead();
        std::string_view line;
        while (readAhead ? NextLine(line) : !traceFile.AtEnd() && NextLine(line)) ProcessLine(line);
    } catch (...) {
        StopReadAhead();
        traceFile.Close();
        throw;
    }
    StopReadAhead();
    traceFile.Close();
    sessionTimeTaken = false;
    CloseAll();
}

// The loop of a parse that reads an opened source to its end: the source is remembered in
// `current` while the parse runs, and closed afterwards, also when the parse fails (the first
// failure is the one reported).
template <class Source, class LineReader>
void CTraceParser::ParseSource(Source& source, Source*& current, LineReader&& next) {
    current = &source;
    try {
        std::string_view line;
        while (next(line)) ProcessLine(line);
    } catch (...) {
        current = nullptr;
        try {
            source.CloseDataStream();
        } catch (...) {
        }
        throw;
    }
    current = nullptr;
    CloseAll();
    source.CloseDataStream();
}

void CTraceParser::Parse(CStreamSource& source, const std::string& name, int32_t offset) {
    fileName = name;
    source.OpenDataStream(name, offset);
    sourceMode = kStream;
    ResetFlags(0);
    // Main-loop lines come straight from the source; handlers read through ReadLine.
    ParseSource(source, streamSource, [&](std::string_view& line) {
        const char* text = source.ReadLine();
        if (text) line = text;
        return text != nullptr;
    });
}

void CTraceParser::Parse(CDatabaseSource& source, const std::string& name, const std::string& marker) {
    fileName = name;
    source.OpenDataStream(name, marker);
    sourceMode = kDatabase;
    ResetFlags(0);
    // Every line through ReadLine, so every line gets the dump-size check.
    ParseSource(source, databaseSource, [&](std::string_view& line) { return NextLine(line); });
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
    if (!traceFile.IsOpen()) {
        // Read from the beginning; the file stays open between calls.
        if (!traceFile.Open(name, "r")) {
            throw exceptions::ExceptionBase(kModule, kParseClass, "fopen", "Trace parser failed to open parse file.");
        }
    }
    countLimit = count;
    ResetFlags(flags);
    sourceMode = kLocalFile;
    stopRequested = false;
    std::string_view line;
    while (!traceFile.AtEnd() && !stopRequested) {
        if (!NextLine(line)) break;
        ProcessLine(line);
    }
    if (!traceFile.AtEnd()) return true;  // the count limit stopped the loop
    traceFile.Close();
    return FinishIncremental(count);
}

bool CTraceParser::ParseEx(CStreamSource& source, const std::string& name, uint16_t count, uint8_t flags) {
    fileName = name;
    if (endReached) return CloseStatements(count) > 0;
    countLimit = count;
    ResetFlags(flags);
    sourceMode = kStream;
    stopRequested = false;
    streamSource = &source;
    try {
        // The stop flag is tested before each read, so no line is read that is not processed.
        while (!stopRequested) {
            const char* text = source.ReadLine();
            if (text == nullptr) break;
            ProcessLine(text);
        }
    } catch (...) {
        streamSource = nullptr;
        throw;
    }
    streamSource = nullptr;
    if (stopRequested) return true;
    return FinishIncremental(count);
}

// ---------------------------------------------------------------------------------------------
// Grammar

// A line is recognised by its first character and single characters at fixed positions (a
// position past the end matches nothing); anything else is ignored:
//   "*** S..."            first session header: the session time (text after ") ")
//   "BINDS #"             bind block; its last line is handled only when it is an EXEC
//   "EXEC #" "FETCH #" "PARSE #"   call records
//   "Oracle8i..." / "Oracle9i..."  release banner: the time unit
//   "Oracle process number"        a new session section: every open statement closes
//   "PARSING IN CURSOR #" "PARSE ERROR #"   a statement and its SQL text
//   "STAT #" "WAIT #"     plan row and wait records
void CTraceParser::ProcessLine(std::string_view line) {
    if (line.empty()) return;
    switch (line[0]) {
        case '*':
            if (!sessionTimeTaken && At(line, 1) == '*' && At(line, 2) == '*' && At(line, 4) == 'S') {
                TakeSessionTime(line);
            }
            break;
        case 'B':
            if (At(line, 6) == '#' && !skipBinds) {
                OnBinds(line);
                // The line that ended the block is dispatched only when it is an EXEC.
                std::string_view last(lineBuffer, lineLength);
                if (Contains(last, "EXEC")) OnExec(last);
            }
            break;
        case 'E':
            if (At(line, 1) == 'X' && At(line, 5) == '#') OnExec(line);
            break;
        case 'F':
            if (At(line, 6) == '#') OnFetch(line);
            break;
        case 'O':
            if (At(line, 1) == 'r' && line.size() > 6 && line[6] != ' ') {
                TakeTimeUnit(line);
            } else if (At(line, 7) == 'p' && At(line, 15) == 'n') {
                CloseAll();  // a new session section starts
            }
            break;
        case 'P':
            if (At(line, 4) == 'I') {
                OnParsingInCursor(line);
            } else if (At(line, 6) == '#') {
                OnParse(line);
            } else if (At(line, 5) == ' ' && At(line, 6) == 'E') {
                OnParseError(line);
            }
            break;
        case 'S':
            if (At(line, 5) == '#') OnStat(line);
            break;
        case 'W':
            if (At(line, 5) == '#' && !skipWaits) OnWait(line);
            break;
        default: break;
    }
}

void CTraceParser::TakeSessionTime(std::string_view line) {
    size_t paren = line.find(')');
    if (paren == std::string_view::npos) return;  // a later header may still match
    sessionTimeTaken = true;
    // Past ')' and one blank; a multi-byte character in the blank's place goes whole.
    sessionTime.assign(platform::WithoutFirstCharacters(line.substr(paren), 2));
}

void CTraceParser::TakeTimeUnit(std::string_view line) {
    // Position 6 holds the release digit; releases above 8 count microseconds.
    timeDivisor = static_cast<signed char>(line[6]) > '8' ? 1000000 : 100;
}

const linescan::ScannedLine* CTraceParser::ScannedAhead(std::string_view line, linescan::Kind kind) const {
    // The line buffer holds a copy of the last line read when a BINDS block handed it back.
    const linescan::ScannedLine* s = line.data() == lineBuffer ? storedScan : scanned;
    if (s == nullptr || s->kind != kind) return nullptr;
    return s->line == line.data() || s == storedScan ? s : nullptr;
}

void CTraceParser::StartReadAhead() {
    if (!readAheadEnabled) return;
    readAhead = std::make_unique<ReadAheadReader>(std::move(traceFile), kLineBufferSize, ReadAheadReader::DefaultThreads());
    // A model built this fast spends much of its time on fresh pages: they are made ready ahead.
    chunkSupply = std::make_unique<platform::ChunkSupply>(ModelArena::kMaxChunk);
    modelArena.SetChunkSupply(chunkSupply.get());
}

void CTraceParser::StopReadAhead() {
    scanned = nullptr;
    storedScan = nullptr;
    readAhead.reset();
    modelArena.SetChunkSupply(nullptr);
    chunkSupply.reset();
}

void CTraceParser::OnParse(std::string_view line) {
    CallRecord record;
    if (const auto* ahead = ScannedAhead(line, linescan::Kind::Parse)) record = ahead->call;
    else linescan::ScanParse(line, record);
    currentTim = record.tim;
    CTraceStatement* statement = FindStatement(record.cursor);
    if (statement == nullptr) return;
    statement->parses.push_back(record);
    statement->parseTotals.Add(record);
}

void CTraceParser::OnExec(std::string_view line) {
    ExecRecord record;
    if (const auto* ahead = ScannedAhead(line, linescan::Kind::Exec)) static_cast<CallRecord&>(record) = ahead->call;
    else linescan::ScanExec(line, record);
    currentTim = record.tim;
    CTraceStatement* statement = FindStatement(record.cursor);
    if (statement == nullptr) return;
    record.exebnd = static_cast<int32_t>(static_cast<uint32_t>(statement->getBindSetCount()) - 1u);
    statement->execs.push_back(record);
    statement->execTotals.Add(record);
}

void CTraceParser::OnFetch(std::string_view line) {
    CallRecord record;
    if (const auto* ahead = ScannedAhead(line, linescan::Kind::Fetch)) record = ahead->call;
    else linescan::ScanFetch(line, record);
    currentTim = record.tim;
    CTraceStatement* statement = FindStatement(record.cursor);
    if (statement == nullptr) return;
    statement->fetches.push_back(record);
    statement->fetchTotals.Add(record);
}

void CTraceParser::ReadSqlText(std::string& sqlText, int32_t len) {
    // At least one line; then until the text holds len - 2 characters or the input ends.
    const int64_t wanted = static_cast<int64_t>(len) - 2;
    sqlText.clear();
    std::string_view line;
    do {
        if (!NextLine(line)) break;
        sqlText.append(line);
    } while (static_cast<int64_t>(sqlText.size()) < wanted);
}

void CTraceParser::OnParsingInCursor(std::string_view line) {
    linescan::CursorFields scannedHere;
    const linescan::CursorFields* fields = &scannedHere;
    if (const auto* ahead = ScannedAhead(line, linescan::Kind::ParsingInCursor)) fields = &ahead->cursor;
    else linescan::ScanParsingInCursor(line, scannedHere);
    ParseInCursorRecord record = fields->record;
    // What the statement's text is looked up in is asked for while the text is read.
    if (fields->sqlHashed) {
        if (!aggregate) textArena.PrefetchShared(fields->sqlHash);
        else if (finishedIndexBuilt) finishedBySql.Prefetch(fields->sqlHash);
    }
    const bool hashed = fields->sqlHashed;
    const uint32_t hashedLength = fields->sqlLength;
    const uint64_t hash = fields->sqlHash;
    // Kept aside before the SQL text lines overwrite the line; without the closing quote.
    std::string_view ad = line.substr(fields->adStart, fields->adLength);
    adScratch.assign(platform::WithoutLastCharacters(ad, 1));
    record.ad = adScratch;
    ReadSqlText(sqlScratch, record.len);
    record.sqlText = sqlScratch;
    OpenStatement(record, hashed && sqlScratch.size() == hashedLength ? hash : HashSqlText(sqlScratch));
}

void CTraceParser::OnParseError(std::string_view line) {
    ParseErrorRecord record;
    tracescan::Scan(line, kParseErrorPattern,
                    {&record.cursor, &record.len, &record.dep, &record.uid, &record.oct, &record.lid,
                     &record.tim, &record.err});
    ReadSqlText(sqlScratch, record.len);
    record.sqlText = sqlScratch;
    OpenParseErrorStatement(record);
}

void CTraceParser::OnBinds(std::string_view line) {
    int32_t cursor = 0;
    tracescan::Scan(line, kBindsPattern, {&cursor});
    CTraceStatement* statement = FindStatement(cursor);
    std::string_view current;
    bool have = NextLine(current);
    int32_t bindSet = 0;
    if (statement != nullptr) {
        bindSet = statement->getBindSetCount();
        statement->incrementBindSetCount();
    }
    auto keep = [&](const BindRecord& record) {
        if (statement != nullptr) statement->binds.push_back(record);
    };
    while (have) {
        if (!Contains(current, "bind")) {
            StoreLineBuffer(current);  // the line that ends the block
            return;
        }
        if (!Contains(current, "dty")) {
            have = NextLine(current);
            continue;
        }
        BindRecord record;
        if (const auto* ahead = ScannedAhead(current, linescan::Kind::Bind)) record = ahead->bind;
        else linescan::ScanBind(current, record);
        record.cursor = cursor;
        record.exebnd = bindSet;
        have = NextLine(current);
        if (!have) {
            keep(record);
            continue;
        }
        if (Contains(current, "bfp")) {
            linescan::BfpFields bfp;
            if (const auto* ahead = ScannedAhead(current, linescan::Kind::Bfp)) bfp = ahead->bfp;
            else linescan::ScanBfp(current, bfp);
            record.bln = bfp.bln;
            record.avl = bfp.avl;
            record.flg = bfp.flg;
            if (statement != nullptr) record.bfp = StoreText(*statement, current.substr(bfp.bfpStart, bfp.bfpLength));
            have = NextLine(current);
            if (!have) {
                keep(record);
                continue;
            }
        }
        if (Contains(current, "value")) {
            size_t quote = current.find('"');
            if (quote != std::string_view::npos) {
                std::string_view rest = current.substr(quote + 1);
                if (rest.size() >= 2 && statement != nullptr) {
                    // Less the closing quote and line feed, or, on a line cut for the buffer,
                    // its last two characters.
                    record.value = StoreText(*statement, Bounded(platform::WithoutLastCharacters(rest, 2)));
                }
            } else {
                std::string_view value;
                tracescan::Scan(current, kValuePattern, {&value});
                if (statement != nullptr) record.value = StoreText(*statement, Bounded(value));
            }
            have = NextLine(current);
        }
        keep(record);
    }
    lineLength = 0;  // the input ended inside the block
    lineBuffer[0] = '\0';
}

void CTraceParser::OnWait(std::string_view line) {
    linescan::WaitFields scannedHere;
    const linescan::WaitFields* fields = &scannedHere;
    if (const auto* ahead = ScannedAhead(line, linescan::Kind::Wait)) fields = &ahead->wait;
    else linescan::ScanWait(line, scannedHere);
    if (!fields->complete) return;
    WaitRecord record;
    record.cursor = fields->cursor;
    if (fields->nameLength != 0) {
        record.nam = InternWaitName(line.substr(fields->nameStart, fields->nameLength), fields->nameHash);
    }
    record.ela = fields->ela;
    record.p1 = fields->p1;
    record.p2 = fields->p2;
    record.p3 = fields->p3;
    // A wait carries the time at which it started, counted on from the last call's tim.
    record.tim = currentTim;
    currentTim = WrappingAdd(currentTim, record.ela);
    CTraceStatement* statement = FindStatement(record.cursor);
    if (statement != nullptr) statement->waits.push_back(record);
}

void CTraceParser::OnStat(std::string_view line) {
    linescan::StatFields scannedHere;
    const linescan::StatFields* fields = &scannedHere;
    if (const auto* ahead = ScannedAhead(line, linescan::Kind::Stat)) fields = &ahead->stat;
    else linescan::ScanStat(line, scannedHere);
    CTraceStatement* statement = FindStatement(fields->record.cursor);
    if (statement == nullptr) return;
    StatRecord record = fields->record;
    if (fields->hasOp) record.op = StoreText(*statement, line.substr(fields->opStart, fields->opLength));
    statement->stats.push_back(record);
}

std::string_view CTraceParser::InternWaitName(std::string_view name, uint64_t hash) {
    return waitNames.Intern(name, hash);
}

// ---------------------------------------------------------------------------------------------
// Statement assembly

CTraceStatement& CTraceParser::NewActive(int32_t cursor) {
    CTraceStatement& statement = activeStatements.emplace_back(&modelArena);
    statement.sequenceNo = nextSequenceNo++;
    statement.cursor = cursor;
    activeByCursor.PushBack(cursor, std::prev(activeStatements.end()));
    return statement;
}

void CTraceParser::Unregister(StatementList::iterator it) { activeByCursor.Erase(it->cursor, it); }

void CTraceParser::Rebind(StatementList::iterator it, int32_t cursor) {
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
    const int32_t cursor = record.cursor;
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
        CTraceStatement& fresh = NewActive(cursor);
        fresh.pic = record;
        // Statements of the same text share one copy of it. Aggregation merges them already, and
        // a text it did not find again is mostly new, so it is stored without looking for it.
        fresh.sqlTextHash = sqlHash;
        fresh.pic.sqlText = aggregate ? StoreText(fresh, record.sqlText)
                                      : textArena.AddShared(record.sqlText, fresh.sqlTextHash, fresh.textBlocks);
        fresh.pic.ad = StoreText(fresh, record.ad);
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
    const int32_t cursor = record.cursor;
    CloseCursor(cursor);
    CTraceStatement& statement = NewActive(cursor);
    statement.parseError = record;
    statement.parseError.sqlText = StoreText(statement, record.sqlText);
    statement.sqlTextHash = FinishedIndex::Hash(statement.pic.sqlText);
    statement.hashedSqlText = statement.pic.sqlText;
    statement.isParseError = 1;
    cachedCursor = cursor;
    cachedStatement = &statement;
}

CTraceStatement* CTraceParser::FindStatement(int32_t cursor) {
    if (cursor == cachedCursor) return cachedStatement;
    StatementList::iterator it;
    if (!activeByCursor.Front(cursor, it)) return nullptr;
    cachedCursor = cursor;
    cachedStatement = &*it;
    return cachedStatement;
}

void CTraceParser::Close(StatementList::iterator it) {
    CTraceStatement* statement = &*it;
    if (statement == cachedStatement) {
        cachedCursor = 0;
        cachedStatement = nullptr;
    }
    Unregister(it);
    finishedStatements.splice(finishedStatements.end(), activeStatements, it);
    if (!finishedIndexBuilt) return;
    if (statement->sqlIndexEntry != kNoEntry && HashedTextCurrent(*statement)) {
        finishedBySql.Append(statement->sqlIndexEntry, it);
    } else {
        finishedBySql.Append(statement->pic.sqlText, SqlTextHash(*statement), it);
    }
}

void CTraceParser::CloseCursor(int32_t cursor) {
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
    for (CTraceStatement& statement : activeStatements) statement.sqlIndexEntry = kNoEntry;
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
    for (CTraceStatement& statement : finishedStatements) textArena.Release(statement.textBlocks);
    finishedStatements.clear();
}

std::string_view CTraceParser::StoreText(CTraceStatement& statement, std::string_view text) {
    return textArena.Add(text, statement.textBlocks);
}

void CTraceParser::SetWorkingDir(const std::string& dir) { workingDir = dir + "\\"; }
