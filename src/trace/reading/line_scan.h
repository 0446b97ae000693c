#pragma once
// The field scanning of the record lines (PARSE, EXEC, FETCH, WAIT, STAT) as pure functions of
// the line text, so a line can be scanned ahead of the parser, on the thread that reads the file,
// and the parser's handlers need only take the result. A handler given a line without a result
// scans it with the same functions, so both ways give the same records.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files/utf8_cut.h"
#include "trace/reading/dialect_binds.h"
#include "trace/reading/grammar.h"
#include "trace/model/statement.h"

namespace linescan {

// The longest text a field or wait name keeps: what the parser's line buffer holds, cut between
// characters.
constexpr size_t kMaxFieldLength = 1023;
inline std::string_view Bounded(std::string_view text) { return platform::CharacterPrefix(text, kMaxFieldLength); }

// What a PARSE, EXEC or FETCH line gives: the statement's cursor and the call's record.
struct CallFields {
    CursorNumber cursor = 0;
    CallRecord record;
};

// What a WAIT line gives before its name is interned: the name as a range of the line.
struct WaitFields {
    CursorNumber cursor = 0;
    bool complete = false;  // "nam=" and a later "ela" were found; otherwise the line is skipped
    uint32_t nameStart = 0;
    uint32_t nameLength = 0;  // 0: no name
    uint64_t nameHash = 0;    // NameTable::Hash of the name
    int64_t ela = 0;
    int64_t p1 = 0;
    int64_t p2 = 0;
    int64_t p3 = 0;
    bool hasTim = false;  // the line's "tim=" (10g and later): when the wait ended
    int64_t tim = 0;
};

// What a STAT line gives: the row's numbers and its row-source text as a range of the line.
struct StatFields {
    CursorNumber cursor = 0;
    StatRecord record;  // op left empty
    uint32_t opStart = 0;
    uint32_t opLength = 0;
    bool hasOp = false;
};

// A PARSING IN CURSOR line: the numbers, and the ad text (up to its end) as a range of the line.
// No texts: every line read ahead carries room for the largest scanned kind.
struct CursorFields {
    ParseInCursorNumbers numbers;
    uint32_t adStart = 0;
    uint32_t adLength = 0;
    uint32_t sqlIdStart = 0;  // the sql id (11g and later), without quotes; length 0: none
    uint32_t sqlIdLength = 0;
    // The SQL text the lines after this one make, when they were at hand: its length and
    // HashSqlText, so the parser can look for the text before it has read it.
    bool sqlHashed = false;
    uint32_t sqlLength = 0;
    uint64_t sqlHash = 0;
};

// A "   bfp=..." line of a BINDS block: bfp as a range of the line and the numbers after it.
struct BfpFields {
    uint32_t bfpStart = 0;
    uint32_t bfpLength = 0;
    int32_t bln = 0;
    int32_t avl = 0;
    int32_t flg = 0;
};

// The result of scanning one line ahead: its kind by the grammar and, for the kinds below, its
// fields. A line the grammar does not know (Kind::None) carries what it gives read as a line of a
// 10g bind block, whose lines the grammar does not tell apart (a line that starts with no blank:
// BindLineKind::End); the parser takes it only inside such a block.
struct ScannedLine {
    grammar::Kind kind = grammar::Kind::None;
    union {
        CallFields call;
        WaitFields wait;
        StatFields stat;
        CursorFields cursor;
        BindLineNumbers bind;  // the numbers of a " bind N: dty=..." line
        BfpFields bfp;
        dialect::BindLineFields bindLine;  // Kind::None
    };
    // The fields are set by ScanAhead, which chooses the member for the kind.
    ScannedLine() {}
};

void ScanParse(std::string_view line, CallFields& fields);
void ScanExec(std::string_view line, CallFields& fields);
void ScanFetch(std::string_view line, CallFields& fields);
void ScanWait(std::string_view line, WaitFields& fields);
void ScanStat(std::string_view line, StatFields& fields);
void ScanParsingInCursor(std::string_view line, CursorFields& fields);
// Fields a line does not give keep the values they have in `numbers` / `fields`.
void ScanBind(std::string_view line, BindLineNumbers& numbers);
void ScanBfp(std::string_view line, BfpFields& fields);

// Classifies `line` into `out` and scans the fields of the kinds that have a member above.
void ScanAhead(std::string_view line, ScannedLine& out);

}  // namespace linescan
