#pragma once
// A statement as its parser keeps it: the model's statement and, beside it in the same list node,
// what only the parser needs to know about it (where its texts are stored, the hash of its SQL
// text, its entry in the index of finished statements). The writers and every other reader see
// the CTraceStatement alone.

#include <cstdint>
#include <list>
#include <memory_resource>
#include <string_view>

#include "trace/model/statement.h"
#include "trace/model/text_arena.h"

struct ParsedStatement : CTraceStatement {
    // With the record arrays and the text block list in `memory` (see CTraceStatement).
    explicit ParsedStatement(std::pmr::memory_resource* memory) : CTraceStatement(memory), textBlocks(memory) {}

    TextBlockRefs textBlocks;  // where the parser keeps the texts of this statement's records
    // The parser's hash of pic.sqlText for its index of texts, and which text it was taken of (a
    // caller may point pic.sqlText elsewhere; the hash is then taken anew).
    uint64_t sqlTextHash = 0;
    std::string_view hashedSqlText;
    // While the statement is active, the number of its text's entry in the parser's index of
    // finished statements (UINT32_MAX: none known), so closing it needs no second lookup.
    uint32_t sqlIndexEntry = UINT32_MAX;
    // Set once a plan row's id came again while only the first plan is kept
    // (CTraceParser::SetKeepLaterPlans).
    bool firstPlanEnded = false;
};

// The parser's lists of statements (see CTraceParser::StatementList).
using ParsedStatementList = std::pmr::list<ParsedStatement>;

// What parses found: statements, their call records and their wait records.
struct StatementCounts {
    uint64_t statements = 0;
    uint64_t calls = 0;  // PARSE, EXEC and FETCH records
    uint64_t waits = 0;
    void Add(const CTraceStatement& s) {
        ++statements;
        calls += s.parses.size() + s.execs.size() + s.fetches.size();
        waits += s.waits.size();
    }
    void Add(const StatementCounts& other) {
        statements += other.statements;
        calls += other.calls;
        waits += other.waits;
    }
};
