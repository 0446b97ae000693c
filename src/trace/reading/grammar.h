#pragma once
// The grammar of trace lines, stated once: the kinds of line that are recognised, the characters
// that tell each kind, and the patterns its fields are read with. The parser's dispatch
// (CTraceParser::ProcessLine), the scanning ahead on the reading threads (line_scan.h) and the
// reading of a BINDS block all go by this file, so a new kind of line, or a release's own form of
// one, is a row of kRules and a handler in the parser.
//
// A line is recognised by the characters it starts with and single characters at fixed 0-based
// positions; a position past the end of the line never matches, whatever the test. The rows are
// tried in their order, the first that matches decides; a line no row matches is ignored.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trace/reading/field_scanner.h"

namespace grammar {

enum class Kind : uint8_t {
    None,             // not recognised: ignored
    SessionHeader,    // "*** SESSION ID:(...) <time>": the session time
    Banner,           // the release banner ("Oracle9i ..."): the time unit
    ReleaseBanner,    // the banner of 10g and later ("Oracle Database 19c ... Release 19..."): unit and dialect
    ProcessNumber,    // "Oracle process number: <n>": a new session section starts
    ParsingInCursor,  // "PARSING IN CURSOR #<n> ..." and its SQL text
    ParseError,       // "PARSE ERROR #<n>:..." and its SQL text
    Parse,
    Exec,
    Fetch,
    Binds,            // "BINDS #<n>:" and the bind lines after it
    Stat,
    Wait,
    Close,            // "CLOSE #<n>:...": recognised, and deliberately without effect
    // Lines of a BINDS block, read by its handler and never dispatched on their own.
    Bind,             // " bind <n>: dty=..."
    Bfp,              // "   bfp=..."
    Value,            // "   value=..."
    kCount
};
constexpr size_t kKindCount = static_cast<size_t>(Kind::kCount);

// The field patterns (field_scanner.h says how a pattern reads).
inline constexpr tracescan::Pattern kParsePattern("PARSE #%I64d:c=%I64d,e=%I64d,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%I64d");
inline constexpr tracescan::Pattern kExecPattern("EXEC #%I64d:c=%I64d,e=%I64d,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%I64d");
inline constexpr tracescan::Pattern kFetchPattern("FETCH #%I64d:c=%I64d,e=%I64d,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%I64d");
inline constexpr tracescan::Pattern kParsingInCursorPattern("PARSING IN CURSOR #%I64d len=%d dep=%d uid=%d oct=%d lid=%d tim=%I64d hv=%I64d ad='%s'");
inline constexpr tracescan::Pattern kParseErrorPattern("PARSE ERROR #%I64d:len=%d dep=%d uid=%I64d oct=%I64d lid=%I64d tim=%I64d err=%I64d");
inline constexpr tracescan::Pattern kStatPattern("STAT #%I64d id=%d cnt=%d pid=%d pos=%d obj=%d op='%s'");
inline constexpr tracescan::Pattern kBindsPattern("BINDS #%I64d:");
inline constexpr tracescan::Pattern kBindPattern(" bind %d: dty=%d mxl=%d(%d) mal=%d scl=%d pre=%d oacflg=%d oacfl2=%d size=%d offset=%d");
inline constexpr tracescan::Pattern kBfpPattern("   bfp=%s bln=%d avl=%d flg=%d");
inline constexpr tracescan::Pattern kValuePattern("   value=%s");
// A WAIT line: its cursor, then, from its "ela", the time and the three parameters.
inline constexpr tracescan::Pattern kWaitPattern("WAIT #%I64d:");
inline constexpr tracescan::Pattern kWaitRestPattern("ela= %I64d p1=%I64d p2=%I64d p3=%I64d");

// One character at a position: equal to `c`, or (equal false) present and different from it.
struct CharTest {
    uint8_t position = 0;  // 0: no test (the first character is the lead's)
    char c = 0;
    bool equal = true;
};

struct Rule {
    Kind kind;
    std::string_view lead;  // the line starts with these characters (at least one)
    CharTest tests[3];      // and all of these hold
    // How its fields are read, in the order a line gives them; null where the handler reads the
    // line by hand or the line has no fields.
    const tracescan::Pattern* patterns[2];
};

inline constexpr Rule kRules[] = {
    // kind                  lead          character tests                 patterns
    {Kind::SessionHeader,   "*",          {{1, '*'}, {2, '*'}, {4, 'S'}}, {}},
    {Kind::Binds,           "B",          {{6, '#'}},                     {&kBindsPattern}},
    {Kind::Exec,            "E",          {{1, 'X'}, {5, '#'}},           {&kExecPattern}},
    {Kind::Fetch,           "F",          {{6, '#'}},                     {&kFetchPattern}},
    // Position 6 of a banner is the release digit; a blank there is some other product line.
    {Kind::Banner,          "O",          {{1, 'r'}, {6, ' ', false}},    {}},
    {Kind::ProcessNumber,   "O",          {{7, 'p'}, {15, 'n'}},          {}},
    // "Oracle Database ..." and "Oracle AI Database ...": the handler reads the release.
    {Kind::ReleaseBanner,   "Oracle ",    {{7, 'D'}},                     {}},
    {Kind::ReleaseBanner,   "Oracle ",    {{7, 'A'}, {8, 'I'}},           {}},
    {Kind::Close,           "C",          {{1, 'L'}, {6, '#'}},           {}},
    {Kind::ParsingInCursor, "P",          {{4, 'I'}},                     {&kParsingInCursorPattern}},
    {Kind::Parse,           "P",          {{6, '#'}},                     {&kParsePattern}},
    {Kind::ParseError,      "P",          {{5, ' '}, {6, 'E'}},           {&kParseErrorPattern}},
    {Kind::Stat,            "S",          {{5, '#'}},                     {&kStatPattern}},
    {Kind::Wait,            "W",          {{5, '#'}},                     {&kWaitPattern, &kWaitRestPattern}},
    {Kind::Bind,            " bind",      {},                             {&kBindPattern}},
    {Kind::Bfp,             "   bfp=",    {},                             {&kBfpPattern}},
    {Kind::Value,           "   value=",  {},                             {&kValuePattern}},
};

// The words of a BINDS block (the 8i/9i form). A line without kBindWord ends the block; a line
// with it but without kDtyWord gives no record; kBfpWord and kValueWord mark the lines that may
// follow a bind line. The line that ended the block is handled only when it holds kFollowUpWord.
inline constexpr std::string_view kBindWord = "bind";
inline constexpr std::string_view kDtyWord = "dty";
inline constexpr std::string_view kBfpWord = "bfp";
inline constexpr std::string_view kValueWord = "value";
inline constexpr std::string_view kFollowUpWord = "EXEC";

// The server's "trace file reached its size limit" marker: "***" together with "file" or "FILE".
bool IsDumpLimitMarker(std::string_view line);

namespace detail {

constexpr size_t kRuleCount = sizeof kRules / sizeof kRules[0];

constexpr bool EveryRowHasALead() {
    for (const Rule& rule : kRules) {
        if (rule.lead.empty()) return false;
    }
    return true;
}
static_assert(EveryRowHasALead(), "a row is found by its first character");

// The rows compiled for classifying: each row's lead after its first character becomes tests
// of single characters too, and the rows are sorted by their first character (keeping their
// order), rows begin[c] .. begin[c + 1] for a first character c.
constexpr size_t kMaxLead = 9;
struct Matcher {
    Kind kind = Kind::None;
    uint8_t count = 0;
    uint8_t lastPosition = 0;  // the line must be longer than this
    CharTest tests[kMaxLead - 1 + 3] = {};
};
struct Index {
    uint16_t begin[257] = {};
    Matcher matchers[kRuleCount] = {};
};

constexpr Matcher Compile(const Rule& rule) {
    Matcher matcher;
    matcher.kind = rule.kind;
    for (size_t i = 1; i < rule.lead.size(); ++i) {
        matcher.tests[matcher.count++] = CharTest{static_cast<uint8_t>(i), rule.lead[i], true};
    }
    for (const CharTest& test : rule.tests) {
        if (test.position != 0) matcher.tests[matcher.count++] = test;
    }
    for (size_t i = 0; i < matcher.count; ++i) {
        if (matcher.tests[i].position > matcher.lastPosition) matcher.lastPosition = matcher.tests[i].position;
    }
    return matcher;
}

constexpr Index BuildIndex() {
    Index index;
    size_t n = 0;
    for (size_t c = 0; c < 256; ++c) {
        index.begin[c] = static_cast<uint16_t>(n);
        for (const Rule& rule : kRules) {
            if (static_cast<unsigned char>(rule.lead[0]) == c) index.matchers[n++] = Compile(rule);
        }
    }
    index.begin[256] = static_cast<uint16_t>(n);
    return index;
}

constexpr bool LeadsFit() {
    for (const Rule& rule : kRules) {
        if (rule.lead.size() > kMaxLead) return false;
    }
    return true;
}
static_assert(LeadsFit(), "a lead has at most kMaxLead characters");

inline constexpr Index kIndex = BuildIndex();

inline bool Matches(const Matcher& matcher, std::string_view line) {
    if (matcher.lastPosition >= line.size()) return false;  // a position past the end never matches
    for (size_t i = 0; i < matcher.count; ++i) {
        const CharTest& test = matcher.tests[i];
        if ((line[test.position] == test.c) != test.equal) return false;
    }
    return true;
}

}  // namespace detail

// The kind of a line by the rows above.
inline Kind Classify(std::string_view line) {
    if (line.empty()) return Kind::None;
    const auto first = static_cast<unsigned char>(line[0]);
    for (size_t i = detail::kIndex.begin[first]; i < detail::kIndex.begin[first + 1]; ++i) {
        if (detail::Matches(detail::kIndex.matchers[i], line)) return detail::kIndex.matchers[i].kind;
    }
    return Kind::None;
}

}  // namespace grammar
