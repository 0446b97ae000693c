#pragma once
// The statement model built by the trace parser and read by every document writer: one record
// type per trace line kind, with the values a field keeps when its line does not supply it, and
// the statement that groups them. Field names are those of the trace keywords; fields are laid
// out for size, not in trace order. A record does not keep the cursor number of its line: the
// line's cursor only chooses the statement it goes to, and no document prints it per record.
//
// Text fields are views. The parser keeps the texts of a statement's records in its own storage,
// released with the statement, and each wait name once, so a view stays valid as long as the
// statement lives in its parser.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "trace/model/record_array.h"

// Cursor numbers are addresses of up to 15 digits from 11.2 on.
using CursorNumber = int64_t;

// One PARSE or FETCH line.
struct CallRecord {
    int32_t p = -1;  // physical reads
    int32_t cr = -1;
    int32_t cu = -1;
    int32_t mis = -1;
    int32_t r = -1;
    int32_t dep = -1;
    int32_t og = -1;
    uint32_t plh = 0;  // the plan hash value (",plh=", 11.1.0.7 and later; 0 without)
    int64_t c = -1;  // CPU time
    int64_t e = -1;  // elapsed time
    int64_t tim = 0;
};

// One EXEC line: the call fields and the index of the bind set the execution used.
struct ExecRecord : CallRecord {
    int32_t exebnd = 0;
};

// The numbers of a bind variable's first line (" bind N: dty=... offset=...").
struct BindLineNumbers {
    int32_t bind = -1;
    int32_t dty = 0;
    int32_t mxl = 0;
    int32_t pl = 0;  // the number in parentheses after mxl
    int32_t mal = 0;
    int32_t scl = 0;
    int32_t pre = 0;
    int32_t oacflg = 0;
    int32_t oacfl2 = 0;  // written out as "oacflg2"
    int32_t size = 0;
    int32_t offset = 0;
};

// One bind variable of a BINDS block.
struct BindRecord : BindLineNumbers {
    int32_t bln = 0;
    int32_t avl = 0;
    int32_t flg = 0;
    int32_t exebnd = 0;  // 0-based index of the block within its statement
    std::string_view bfp;
    std::string_view value;
};

// One WAIT line. `nam` views text owned by the parser that read the line (each distinct name is
// stored once); it stays valid as long as that parser lives.
struct WaitRecord {
    std::string_view nam;
    int64_t ela = 0;
    int64_t p1 = 0;
    int64_t p2 = 0;
    int64_t p3 = 0;
    int64_t tim = 0;  // trace time at which the wait started
};

// One STAT line: a row source of the execution plan.
struct StatRecord {
    int32_t id = -1;
    int32_t cnt = -1;
    int32_t pid = -1;
    int32_t pos = -1;
    int32_t obj = -1;
    std::string_view op;  // the whole row-source text between the quotes
};

// The numbers of a PARSING IN CURSOR line.
struct ParseInCursorNumbers {
    CursorNumber cursor = -1;
    int32_t len = -1;
    int32_t dep = -1;
    int32_t uid = -1;
    int32_t oct = -1;
    int32_t lid = -1;
    int64_t tim = 0;
    int64_t hv = 0;
};

// One PARSING IN CURSOR line and the SQL text after it.
struct ParseInCursorRecord : ParseInCursorNumbers {
    std::string_view ad;
    std::string_view sqlId;    // " sqlid='...'" of 11g and later, without quotes; empty without
    std::string_view sqlText;  // line feeds included
};

// One PARSE ERROR line and the SQL text after it.
struct ParseErrorRecord {
    CursorNumber cursor = -1;
    int32_t len = 0;
    int32_t dep = 0;
    int64_t uid = 0;
    int64_t oct = 0;
    int64_t lid = 0;
    int64_t tim = 0;
    int64_t err = 0;
    std::string_view sqlText;
};

// Running sums over call records. Integer sums wrap on overflow; the sort compares them as
// unsigned 64-bit values.
struct CallTotals {
    int64_t count = 0;
    double cpu = 0.0;      // sum of c taken as unsigned 64-bit values
    double elapsed = 0.0;  // sum of e, the same way
    int64_t disk = 0;      // sum of p, sign-extended
    int64_t query = 0;     // cr
    int64_t current = 0;   // cu
    int64_t rows = 0;      // r

    // One record more: count + 1 and every field added, defaults included.
    void Add(const CallRecord& record);
    // Field by field.
    void Add(const CallTotals& other);
};

// One traced statement, made from a PARSING IN CURSOR or a PARSE ERROR line and owned by its
// parser. Records are kept in arrival order.
class CTraceStatement {
public:
    CTraceStatement() = default;
    // With the record arrays in `memory`, which must outlive the statement. A copy gets the default
    // heap; a statement moved out of its parser keeps the parser's storage and must not outlive it.
    explicit CTraceStatement(std::pmr::memory_resource* memory)
        : waits(memory), binds(memory), stats(memory), parses(memory), execs(memory), fetches(memory) {}
    CTraceStatement(const CTraceStatement&) = default;
    CTraceStatement(CTraceStatement&&) = default;
    CTraceStatement& operator=(const CTraceStatement&) = default;
    CTraceStatement& operator=(CTraceStatement&&) = default;
    virtual ~CTraceStatement() = default;
    virtual CursorNumber getCursor() const { return cursor; }
    virtual int32_t getBindSetCount() const { return bindSetCount; }
    virtual void incrementBindSetCount() { bindSetCount = static_cast<int32_t>(static_cast<uint32_t>(bindSetCount) + 1u); }

    uint64_t sequenceNo = 0;  // 0-based creation number within one parser
    CursorNumber cursor = 0;  // cursor number the statement is currently bound to
    ParseInCursorRecord pic;  // defaults for a parse-error statement
    ParseErrorRecord parseError;  // defaults for an ordinary statement
    RecordArray<WaitRecord> waits;
    RecordArray<BindRecord> binds;  // all bind sets one after the other
    RecordArray<StatRecord> stats;
    RecordArray<CallRecord> parses;
    RecordArray<ExecRecord> execs;
    RecordArray<CallRecord> fetches;
    CallTotals parseTotals;
    CallTotals execTotals;
    CallTotals fetchTotals;
    CallTotals total;       // filled by the summary writers
    CallTotals sortTotals;  // filled by the sort
    int32_t isParseError = 0;
    int32_t bindSetCount = 0;
};
