#pragma once
// CTraceParser: reads an Oracle SQL trace line by line (a local file, a stream source or a
// database source), turns the lines that matter into records, ties them to statements through
// cursor numbers and keeps the statements for the document writers.
//
// A parser is used by one thread at a time. Its line and scratch storage are its own, so several
// parsers may run in one process. The statements, and the texts their records view, belong to the
// parser: they live until ClearFinished releases them, a streamed document has written them
// (StreamDetailedDocument) or the parser is destroyed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/assembly_observer.h"
#include "trace/model/cursor_table.h"
#include "trace/model/model_arena.h"
#include "trace/model/name_table.h"
#include "trace/model/sort_options.h"
#include "trace/model/sql_text_index.h"
#include "trace/model/statement.h"
#include "trace/model/text_arena.h"
#include "trace/parsed_statement.h"
#include "trace/reading/line_reader.h"

struct DocumentInput;
class DetailedDocumentStream;
class StatementReclaimer;

class CTraceParser {
public:
    // Statements live in list nodes that move between the two lists without being copied, so a
    // pointer to a statement stays valid until the statement is released. Nodes and record arrays
    // live in the parser's model storage. Each node holds the parser's bookkeeping beside the
    // statement (see parsed_statement.h); readers see it as a CTraceStatement.
    using StatementList = ParsedStatementList;

    // Size of the line buffer: a local line longer than kLineBufferSize - 1 bytes arrives in
    // pieces; a text field or wait name is cut to at most kLineBufferSize - 1 bytes. Both cuts
    // fall between UTF-8 characters, so a piece may be up to three bytes shorter.
    static constexpr size_t kLineBufferSize = LineReader::kLineBufferSize;

    // Incremental parse flags (ParseEx).
    static constexpr uint8_t kSkipWaits = 0x01;
    static constexpr uint8_t kSkipBinds = 0x02;
    static constexpr uint8_t kTopLevelOnly = 0x04;

    // No sort options, no aggregation (incremental sessions).
    CTraceParser();
    // With the service's sort options (may be null; not owned, must outlive the parser's Sort)
    // and whether statements with identical SQL text are merged.
    CTraceParser(const CSortOptions* sortOptions, bool aggregate);
    // For the statement information request: the statement id text and an Oracle version text
    // such as "9.2.0.1.0" (read as up to five numbers; missing ones stay 0).
    CTraceParser(const std::string& statementId, const std::string& oracleVersion);
    virtual ~CTraceParser();
    CTraceParser(const CTraceParser&) = delete;
    CTraceParser& operator=(const CTraceParser&) = delete;

    // Dispatches one line by its kind (see trace/reading/grammar.h).
    virtual void ProcessLine(std::string_view line);

    // Whole-trace parses; at their end every statement is finished. Failures: ExceptionBase.
    virtual void Parse(const std::string& fileName, int32_t offset);
    virtual void Parse(CDatabaseSource& source, const std::string& fileName, const std::string& marker);
    virtual void Parse(CStreamSource& source, const std::string& fileName, int32_t offset);
    // Incremental parses: read on until `count` statements are finished (0 = no limit); flags are
    // kSkipWaits | kSkipBinds | kTopLevelOnly. Returns whether more statements remain. The stream
    // source is opened and closed by the caller.
    virtual bool ParseEx(CStreamSource& source, const std::string& fileName, uint16_t count, uint8_t flags);
    virtual bool ParseEx(const std::string& fileName, uint16_t count, uint8_t flags);

    // The next line of the current source, or nullptr at its end. Throws ExceptionBase when the
    // line is the server's "trace file reached its size limit" marker.
    virtual const char* ReadLine();

    // The active statement bound to a cursor number, or nullptr.
    virtual CTraceStatement* FindStatement(CursorNumber cursor);
    // Close: move from the active list to the end of the finished list.
    virtual void CloseCursor(CursorNumber cursor);
    // Closes up to n active statements from the front; returns how many remain active.
    virtual size_t CloseStatements(int64_t n);
    virtual void CloseAll();

    // The detailed document of the finished statements, written to the working directory under
    // the trace's name with the extension rewritten to "xml".
    virtual void CreateXML(const std::string& fileName);
    // The aggregated per-statement document.
    virtual void CreateTkprofXML(const std::string& fileName);
    // The detailed document under `detailedName` and the aggregated one under `aggregatedName`,
    // each left out without its name. The two are written side by side, with the outcome of
    // CreateXML followed by CreateTkprofXML: a failure of the detailed one leaves the aggregated
    // one unwritten.
    virtual void CreateDocuments(const std::optional<std::string>& detailedName,
                                 const std::optional<std::string>& aggregatedName);
    // The document of the statements whose SQL text contains the statement id.
    virtual void CreateSortedXML(const std::string& fileName);

    // Whether a whole parse of a local file reads and scans its lines on a second thread (the
    // default) or on the caller's; the records are the same either way.
    void SetReadAhead(bool on) { reader.SetReadAhead(on); }
    // Told how far a whole parse of a local file has read (not owned; null: none).
    void SetReadProgress(ReadProgress* progress) { reader.SetProgress(progress); }
    // Told of every call and wait record added to a statement (not owned; null, the default: none).
    void SetAssemblyObserver(AssemblyObserver* observer) { assemblyObserver = observer; }
    // Whether the model keeps bind records and their texts, wait records and call records (true,
    // the defaults). A reader that shows none of a kind can leave it out: the lines are still
    // read as they are, so every other record is the same either way, the statements' call
    // totals are summed all the same, and the observer is still told of each call and wait.
    void SetKeepBinds(bool keep) { keepBinds = keep; }
    void SetKeepWaits(bool keep) { keepWaits = keep; }
    void SetKeepCalls(bool keep) { keepCalls = keep; }
    // Whether a statement keeps the plan rows of every closing (true, the default) or only its
    // first plan: the rows up to the first whose id comes again, which is where a reader that
    // shows the first plan of a merged statement ends it.
    void SetKeepLaterPlans(bool keep) { keepLaterPlans = keep; }
    // The document writers: how many threads format statements (1: the calling thread alone;
    // 0, the default: DocumentWriterSettings::DefaultThreads()) and the formatted size a batch of
    // statements aims at (0: the default). The documents' bytes depend on neither.
    void SetWriterThreads(unsigned threads) { writerThreads = threads; }
    void SetWriterBatchBytes(size_t bytes) { writerBatchBytes = bytes; }

    // The next whole parse (a Parse) writes the detailed document of `traceName` while it reads:
    // the document CreateXML would write of the same statements afterwards, byte for byte, whose
    // statements are released as soon as they are written. At that parse's end the document is
    // in place and no finished statement is kept (CountStatements still counts them); a parse
    // that fails throws its own failure and leaves the old document as it was, and one whose
    // document fails throws that document's failure (as CreateXML would). For that one parse
    // only, and only without aggregation (which may still change a finished statement); the
    // finished statements are not sorted either.
    void StreamDetailedDocument(const std::string& traceName) { streamedName = traceName; }

    // What the parses found: the finished statements, their call records and their wait
    // records, with the statements a streamed document released.
    using StatementCounts = ::StatementCounts;
    StatementCounts CountStatements() const;

    // workingDir = dir followed by "\\".
    virtual void SetWorkingDir(const std::string& dir);
    // Orders the finished statements by the sort options, if any.
    virtual void Sort();
    // Moves the first finished statement whose SQL text is exactly `sqlText` to the end of the
    // active list and returns it, or returns nullptr. Not while a parse streams its detailed
    // document (its finished statements are the document's by then).
    virtual CTraceStatement* ReopenBySql(std::string_view sqlText);
    // Releases every finished statement.
    virtual void ClearFinished();

    // '&' '<' '>' '"' replaced by their entities, as the documents write attribute texts.
    static std::string EscapeXml(std::string_view text);
    static void AppendEscapedXml(std::string& out, std::string_view text);

    // Read access for the service, the writers and tests.
    const StatementList& GetActiveStatements() const { return activeStatements; }
    const StatementList& GetFinishedStatements() const { return finishedStatements; }
    uint64_t GetTimeDivisor() const { return timeDivisor; }
    // Whether the trace speaks the dialect of 10g and later: by a banner of release 10 or later,
    // or, with no banner at all, by a line of a shape only those releases write.
    bool IsModern() const { return modernBannerSeen || (!anyBannerSeen && modernShapeSeen); }
    int64_t GetCurrentTim() const { return currentTim; }
    const std::string& GetSessionTime() const { return sessionTime; }
    int64_t GetFirstParseInCursorTim() const { return firstParseInCursorTim; }
    const std::string& GetWorkingDir() const { return workingDir; }
    const std::string& GetFileName() const { return fileName; }
    const std::string& GetStatementId() const { return statementId; }
    const std::array<uint16_t, 5>& GetOracleVersion() const { return oracleVersion; }
    const CSortOptions* GetSortOptions() const { return sortOptions; }
    bool IsAggregate() const { return aggregate; }
    bool IsTopLevelOnly() const { return topLevelOnly; }
    bool IsSkipWaits() const { return skipWaits; }
    bool IsSkipBinds() const { return skipBinds; }
    bool IsEndReached() const { return endReached; }
    // The lines dispatched that no grammar row matched, over every parse so far.
    uint64_t GetLinesSkipped() const { return linesSkipped; }

protected:
    // Each source's next line without the size-limit check (see LineReader).
    const char* ReadFromDatabase() { return reader.ReadFromDatabase(); }
    const char* ReadFromStream() { return reader.ReadFromStream(); }
    const char* ReadFromFile() { return reader.ReadFromFile(); }

    // Grammar handlers, one per recognised line form; each takes the line with the fields
    // scanned ahead for it, if any. The BINDS block hands the line after it back to the reader:
    // OnBinds says how that line is handled.
    enum class BlockEnd : uint8_t {
        FollowUp,  // 8i/9i: handled only when it is an EXEC
        Ordinary,  // handled as any other line (the reader gives it again)
    };
    virtual void OnParsingInCursor(const TraceLine& line);
    virtual void OnParse(const TraceLine& line);
    virtual void OnExec(const TraceLine& line);
    virtual void OnFetch(const TraceLine& line);
    virtual void OnStat(const TraceLine& line);
    virtual BlockEnd OnBinds(const TraceLine& line);
    virtual void OnWait(const TraceLine& line);
    virtual void OnParseError(const TraceLine& line);

private:
    // What ProcessLine does with each kind of line (the table is in trace_parser.cpp).
    struct Route;
    void Dispatch(const TraceLine& line);
    // Dispatches lines until the source ends or, when `stoppable`, the count limit is reached.
    void DispatchLines(bool stoppable);
    // A PARSE, EXEC or FETCH line's statement, if its cursor has one; its tim is the latest time.
    CTraceStatement* CallStatement(const linescan::CallFields& call);
    void OnSessionHeader(const TraceLine& line);
    void OnBanner(const TraceLine& line);
    void OnReleaseBanner(const TraceLine& line);
    // While no banner and no 10g shape was seen: whether `line` shows one (the trace is then
    // modern with microseconds, unless a banner says otherwise).
    void WatchForModernShape(std::string_view line);
    void OnProcessNumber(const TraceLine& line);
    // A BINDS block and the line after it.
    void OnBindsBlock(const TraceLine& line);
    // The binds of a block of the 10g form, from its first " Bind#" line `current` on, kept in
    // `statement` (null: only walked); the line that ends the block is handed back.
    void ReadModernBinds(TraceLine& current, CTraceStatement* statement, const BindRecord& shared);
    // The next line of a BINDS block (it counts for the 10g shapes too).
    bool NextBindLine(TraceLine& line);

    // A whole local parse reads its lines ahead on threads of their own when it can, and has the
    // model's next chunk of memory made ready meanwhile.
    void StartReadAhead();
    void StopReadAhead();

    // Reads SQL text lines after a PARSING IN CURSOR or PARSE ERROR line.
    void ReadSqlText(std::string& sqlText, int32_t len);
    // `sqlHash` is HashSqlText(record.sqlText).
    void OpenStatement(const ParseInCursorRecord& record, uint64_t sqlHash);
    // The index entry of a text (kNoEntry: none), building the index first if it is not.
    uint32_t FinishedEntry(std::string_view sqlText, uint64_t hash);
    // Moves the first finished statement of an index entry (kNoEntry: none) to the end of the
    // active list, as ReopenBySql does.
    CTraceStatement* Reopen(uint32_t entry);
    void OpenParseErrorStatement(const ParseErrorRecord& record);
    void Close(StatementList::iterator it);
    void Rebind(StatementList::iterator it, CursorNumber cursor);
    void Unregister(StatementList::iterator it);
    // A new statement at the end of the active list, bound to `cursor`.
    ParsedStatement& NewActive(CursorNumber cursor);
    void ResetFlags(uint8_t flags);
    bool FinishIncremental(uint16_t count);
    // Dispatches every line of an opened source the reader was set to, then closes it; with the
    // streamed document's name the parse took, if any.
    template <class Source>
    void ParseSource(Source& source, const std::optional<std::string>& streamed);
    // A copy of a record's text kept as long as the statement, which must be one of this
    // parser's (as every statement FindStatement gives is).
    std::string_view StoreText(CTraceStatement& statement, std::string_view text);
    // The value of an 8i/9i "value=" line, stored as the statement's text.
    void KeepBindValue(std::string_view line, CTraceStatement& keeper, BindRecord& record);
    // Without later plans kept: whether a plan row of `id` still belongs to the statement's
    // first plan (no row of its id is kept yet); the first that does not ends it for good.
    bool KeepsPlanRow(ParsedStatement& statement, int32_t id);
    // What the document writers read of this parse, for the trace `traceName` (they add into the
    // finished statements' totals).
    DocumentInput DocumentInputFor(const std::string& traceName);

    // A streamed detailed document (StreamDetailedDocument): its name is taken by the next whole
    // parse as it begins, also one that fails before it reads; the document is made once the
    // trace is opened, told after each Close, committed at the end, dropped when the parse fails.
    void StartStream(const std::optional<std::string>& name);
    void StreamClosed();
    // Releases the statements of the hand-overs the stream wrote since the last call, counting
    // them.
    void ReleaseWritten();
    // Closes every active statement at a whole parse's end; when that fails, the stream goes too.
    void CloseAtEnd();
    void FinishStream();
    void DropStream();

    // Index of the finished statements by SQL text, so ReopenBySql finds the first one in list
    // order without a linear search. Each entry holds the statements with that text in list
    // order. It is built on the first ReopenBySql and kept up to date by Close, ReopenBySql and
    // ClearFinished; any other change of finishedStatements (such as Sort reordering it) must
    // call FinishedOrderChanged, which drops the index so the next lookup rebuilds it. An active
    // statement keeps its text's entry number, which ClearFinishedIndex forgets with the index.
    void FinishedOrderChanged();
    void BuildFinishedIndex();
    void ClearFinishedIndex();

    // Declared before the statements, whose texts and records they hold, so they go after them.
    TextArena textArena;
    ModelArena modelArena;
    StatementList activeStatements{&modelArena};
    StatementList finishedStatements{&modelArena};
    // Active statements by cursor number, so FindStatement and CloseCursor need no linear search.
    // The cursor of an active statement changes only through Rebind.
    // Each cursor's statements are in list order; assembly keeps them to at most one, a direct
    // ReopenBySql may add a second.
    CursorTable<StatementList::iterator> activeByCursor;
    SqlTextIndex<StatementList::iterator> finishedBySql;
    bool finishedIndexBuilt = false;

    LineReader reader;
    std::unique_ptr<platform::ChunkSupply> chunkSupply;  // while a local file is read ahead
    CursorNumber cachedCursor = 0;
    CTraceStatement* cachedStatement = nullptr;
    bool aggregate = false;
    std::string workingDir;
    const CSortOptions* sortOptions = nullptr;
    uint64_t timeDivisor = 100;
    bool anyBannerSeen = false;
    bool modernBannerSeen = false;
    bool modernShapeSeen = false;
    bool watchingForShapes = true;  // no banner and no 10g shape seen yet
    int64_t currentTim = 0;
    std::string sessionTime;
    bool sessionTimeTaken = false;
    uint64_t nextSequenceNo = 0;
    int64_t firstParseInCursorTim = 0;
    bool firstParseInCursorPending = true;
    uint64_t countLimit = 0;
    bool stopRequested = false;
    bool endReached = false;
    uint64_t linesSkipped = 0;
    bool skipWaits = false;
    bool skipBinds = false;
    bool keepBinds = true;
    bool keepWaits = true;
    bool keepCalls = true;
    bool keepLaterPlans = true;
    bool topLevelOnly = false;
    std::string fileName;
    std::string statementId;
    std::array<uint16_t, 5> oracleVersion{};

    // A statement's SQL text and ad while its header is read, before the statement holds them.
    std::string sqlScratch;
    std::string adScratch;
    std::string sqlIdScratch;
    // The line ReadLine last gave, terminated (a line read ahead lies in its batch without a NUL).
    std::string readLineScratch;
    // Each distinct wait name once; WaitRecord::nam views these.
    NameTable waitNames;
    // The document writers' settings (SetWriterThreads, SetWriterBatchBytes).
    unsigned writerThreads = 0;
    size_t writerBatchBytes = 0;
    AssemblyObserver* assemblyObserver = nullptr;

    std::optional<std::string> streamedName;  // until the next whole parse takes it
    // Finished statements not yet handed over (the last ones of the list), and those handed
    // over and released since (from the front of the list).
    size_t streamUnsent = 0;
    size_t streamReleased = 0;
    // Each hand-over: how many statements the stream had then, and the first it had not.
    struct HandOver {
        size_t count;
        StatementList::iterator end;
    };
    std::deque<HandOver> streamHandOvers;
    // Each finished statement not yet released, in list order: its node and its text blocks,
    // taken as it closes, so releasing the statements reads none of them.
    struct Unreleased {
        const void* node;
        TextBlockRefs texts;
    };
    std::deque<Unreleased> streamUnreleased;
    StatementCounts released;
    // Last: they read the statements while they live, so they go before them.
    std::unique_ptr<DetailedDocumentStream> stream;
    std::unique_ptr<StatementReclaimer> reclaimer;  // destroys the released ones, when it could start
};
