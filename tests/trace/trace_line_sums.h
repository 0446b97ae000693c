#pragma once
// A reader of trace lines for the tests, written apart from the parser so the parser's totals can
// be checked against it: per statement the number of PARSE, EXEC and FETCH lines, the sums of
// their c= and e=, and the sum of the ela= of its WAIT lines, with the trace's time unit.
//
// It reads as simply as a person would with a text editor: a cursor number (kept as its digits,
// so no width can cut it) belongs to the statement of the last PARSING IN CURSOR or PARSE ERROR
// for it, until an "Oracle process number" line starts a new session; CLOSE lines change nothing.
// SQL texts are read by len= as the parser reads them: at least one line, then until the text
// holds len - 2 characters, so a len= longer than the text takes the lines after it as text.
// Lines longer than the parser's line buffer are taken in the same pieces it takes them in
// (ASCII traces: the pieces are cut at 1023 bytes).

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trace_test {

struct StatementSums {
    std::string sqlText;  // empty for a statement made by PARSE ERROR, as the documents show it
    bool parseError = false;
    int64_t parses = 0;
    int64_t execs = 0;
    int64_t fetches = 0;
    uint64_t cpu = 0;      // sum of c=, in the trace's unit
    uint64_t elapsed = 0;  // sum of e=
    uint64_t waits = 0;    // sum of ela=
    int64_t Count() const { return parses + execs + fetches; }
};

struct TraceSums {
    uint64_t timeDivisor = 100;
    bool modern = false;  // a banner of release 10 or later, or, without a banner, a 10g shape
    std::vector<StatementSums> statements;  // in the order they were opened

    double Seconds(uint64_t units) const { return static_cast<double>(units) / static_cast<double>(timeDivisor); }

    // The statements of each SQL text summed (what aggregation merges), with how many there were.
    struct TextSums {
        StatementSums sums;
        int statements = 0;
    };
    std::map<std::string, TextSums> ByText() const {
        std::map<std::string, TextSums> out;
        for (const StatementSums& s : statements) {
            TextSums& t = out[s.sqlText];
            t.sums.sqlText = s.sqlText;
            t.sums.parses += s.parses;
            t.sums.execs += s.execs;
            t.sums.fetches += s.fetches;
            t.sums.cpu += s.cpu;
            t.sums.elapsed += s.elapsed;
            t.sums.waits += s.waits;
            ++t.statements;
        }
        return out;
    }
};

namespace line_sums_detail {

inline bool Starts(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// The number after the first `key` in `line`, or `otherwise`.
inline int64_t NumberAfter(std::string_view line, std::string_view key, int64_t otherwise) {
    size_t at = line.find(key);
    if (at == std::string_view::npos) return otherwise;
    std::string digits(line.substr(at + key.size(), 24));
    char* end = nullptr;
    long long v = std::strtoll(digits.c_str(), &end, 10);
    return end == digits.c_str() ? otherwise : v;
}

// The characters after '#' up to ':' or a blank.
inline std::string CursorKey(std::string_view line) {
    size_t hash = line.find('#');
    if (hash == std::string_view::npos) return std::string();
    size_t end = line.find_first_of(": \n", hash + 1);
    return std::string(line.substr(hash + 1, end == std::string_view::npos ? std::string_view::npos : end - hash - 1));
}

// The lines as the parser's local reader hands them out: CR LF read as LF, long lines in pieces.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::string line = text.substr(start, end - start);
        if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
        for (size_t piece = 0; piece < line.size(); piece += 1023) lines.push_back(line.substr(piece, 1023));
        start = end;
    }
    return lines;
}

inline bool IsIsoStamp(std::string_view line) {
    if (line.size() < 15 || !Starts(line, "*** ")) return false;
    for (size_t i : {4, 5, 6, 7, 9, 10, 12, 13})
        if (line[i] < '0' || line[i] > '9') return false;
    return line[8] == '-' && line[11] == '-' && line[14] == 'T';
}

inline bool TenGShape(std::string_view line) {
    auto has = [&](std::string_view what) { return line.find(what) != std::string_view::npos; };
    return (Starts(line, "PARSING IN CURSOR #") && has(" sqlid='")) ||
           ((Starts(line, "PARSE #") || Starts(line, "EXEC #") || Starts(line, "FETCH #")) && has(",plh=")) ||
           Starts(line, "CLOSE #") || Starts(line, " Bind#") || (Starts(line, "WAIT #") && has("tim=")) ||
           IsIsoStamp(line);
}

}  // namespace line_sums_detail

inline TraceSums SumTraceLines(const std::string& text) {
    using namespace line_sums_detail;
    TraceSums out;
    const std::vector<std::string> lines = Lines(text);
    std::map<std::string, size_t> statementOf;  // cursor digits -> index into out.statements
    bool modernBanner = false, classicBanner = false, shape = false;
    uint64_t classicDivisor = 100;
    int modernRelease = 0;
    size_t i = 0;
    auto readSql = [&](int64_t len) {
        std::string sql;
        do {
            if (i >= lines.size()) break;
            sql += lines[i++];
        } while (static_cast<int64_t>(sql.size()) < len - 2);
        return sql;
    };
    auto open = [&](const std::string& cursor, std::string sql, bool parseError) {
        StatementSums s;
        s.sqlText = parseError ? std::string() : std::move(sql);
        s.parseError = parseError;
        out.statements.push_back(std::move(s));
        statementOf[cursor] = out.statements.size() - 1;
    };
    auto find = [&](std::string_view line) -> StatementSums* {
        auto it = statementOf.find(CursorKey(line));
        return it == statementOf.end() ? nullptr : &out.statements[it->second];
    };
    while (i < lines.size()) {
        const std::string_view line = lines[i++];
        shape = shape || TenGShape(line);
        if (Starts(line, "Oracle Database ") || Starts(line, "Oracle AI Database ")) {
            modernBanner = true;
            modernRelease = static_cast<int>(NumberAfter(line, " Release ", 0));
        } else if (Starts(line, "Oracle") && line.size() > 6 && line[6] != ' ') {
            classicBanner = true;
            classicDivisor = line[6] > '8' ? 1000000 : 100;
        } else if (Starts(line, "Oracle process number")) {
            statementOf.clear();  // a new session: no cursor is open
        } else if (Starts(line, "PARSING IN CURSOR #")) {
            std::string cursor = CursorKey(line);
            int64_t len = NumberAfter(line, " len=", -1);
            open(cursor, readSql(len), false);
        } else if (Starts(line, "PARSE ERROR #")) {
            std::string cursor = CursorKey(line);
            int64_t len = NumberAfter(line, ":len=", 0);
            open(cursor, readSql(len), true);
        } else if (Starts(line, "PARSE #") || Starts(line, "EXEC #") || Starts(line, "FETCH #")) {
            if (StatementSums* s = find(line)) {
                (line[0] == 'P' ? s->parses : line[0] == 'E' ? s->execs : s->fetches) += 1;
                s->cpu += static_cast<uint64_t>(NumberAfter(line, ":c=", -1));
                s->elapsed += static_cast<uint64_t>(NumberAfter(line, ",e=", -1));
            }
        } else if (Starts(line, "WAIT #")) {
            if (StatementSums* s = find(line)) s->waits += static_cast<uint64_t>(NumberAfter(line, "ela=", 0));
        }
    }
    if (modernBanner) {
        out.timeDivisor = modernRelease >= 9 ? 1000000 : 100;
        out.modern = modernRelease >= 10;
    } else if (classicBanner) {
        out.timeDivisor = classicDivisor;
    } else if (shape) {
        out.timeDivisor = 1000000;
        out.modern = true;
    }
    return out;
}

}  // namespace trace_test
