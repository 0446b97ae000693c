#pragma once
// Trace texts and a parse-and-read helper for the document writer and sort tests.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "trace/trace_parser.h"

namespace tkprof_test {

constexpr const char* kRelease8Banner = "Oracle8i Enterprise Edition Release 8.1.7.4.0 - Production\n";
constexpr const char* kRelease9Banner = "Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n";

// A PARSING IN CURSOR line with its SQL text (one line per "\n"-separated part) and END OF STMT.
inline std::string Pic(int cursor, const std::string& sql, int dep = 0) {
    return "=====================\nPARSING IN CURSOR #" + std::to_string(cursor) + " len=" +
           std::to_string(sql.size()) + " dep=" + std::to_string(dep) +
           " uid=5 oct=3 lid=5 tim=1000 hv=77 ad='4f3c'\n" + sql + "\nEND OF STMT\n";
}

// "KIND #cursor:c=..,e=..,p=..,cr=..,cu=..,mis=..,r=..,dep=0,og=..,tim=.."
inline std::string Call(const char* kind, int cursor, long c, long e, int mis = 0, int og = 4, int r = 0, int p = 0,
                        int cr = 0) {
    return std::string(kind) + " #" + std::to_string(cursor) + ":c=" + std::to_string(c) + ",e=" + std::to_string(e) +
           ",p=" + std::to_string(p) + ",cr=" + std::to_string(cr) + ",cu=0,mis=" + std::to_string(mis) +
           ",r=" + std::to_string(r) + ",dep=0,og=" + std::to_string(og) + ",tim=2000\n";
}

inline std::string Wait(int cursor, const std::string& name, long ela) {
    return "WAIT #" + std::to_string(cursor) + ": nam='" + name + "' ela= " + std::to_string(ela) +
           " p1=0 p2=0 p3=0\n";
}

inline std::string Stat(int cursor, int id, const std::string& op) {
    return "STAT #" + std::to_string(cursor) + " id=" + std::to_string(id) + " cnt=1 pid=" + std::to_string(id - 1) +
           " pos=1 obj=42 op='" + op + "'\n";
}

// A PARSE ERROR line with its text, for the cursor.
inline std::string ParseError(int cursor, long tim) {
    return "=====================\nPARSE ERROR #" + std::to_string(cursor) +
           ":len=15 dep=0 uid=57 oct=3 lid=57 tim=" + std::to_string(tim) + " err=923\nselect 1 form x\n";
}

// Release-9 statements `first` .. `first + count - 1` that vary in every way the writers care
// about: nested and top-level, parse errors, binds with markup, waits of several classes (in
// mixed case), row sources with and without statistics, "]]>" in a text, multi-line texts, and
// now and then one statement with hundreds of records (larger than a small batch on its own).
// Seven cursors take turns, so each statement closes when its cursor's next one opens.
inline std::string MixedStatements(int first, int count) {
    static const char* const kWaits[] = {"db file sequential read", "SQL*Net message to client", "latch free",
                                         "Enqueue", "buffer busy waits", "some other wait"};
    std::string t;
    for (int i = first; i < first + count; ++i) {
        const int cursor = i % 7 + 1;
        if (i % 61 == 17) {
            t += ParseError(cursor, 5000 + i);
            continue;
        }
        std::string sql = "select /* KX-" + std::to_string(i % 13) + " */ c" + std::to_string(i) + " from t";
        if (i % 5 == 0) sql += "\nwhere a = :1\nand b = ']]>'";
        if (i == 42) sql += " /* UNIQUE-ONE */";
        t += Pic(cursor, sql, i % 4 == 3 ? 1 : 0);
        const int calls = (i % 97 == 50) ? 300 : i % 6;
        t += Call("PARSE", cursor, 10000 * (i % 3), 12345 + i, i % 2, i % 5);
        if (i % 3 == 0) {
            t += "BINDS #" + std::to_string(cursor) +
                 ":\n bind 0: dty=1 mxl=32(07) mal=00 scl=00 pre=00 oacflg=03 oacfl2=10 size=32 offset=0\n"
                 "   bfp=0a1b2c50 bln=32 avl=07 flg=05\n   value=\"A&B<C>" + std::to_string(i) + "\"\n";
        }
        t += Call("EXEC", cursor, 0, 80 + i, 0, i % 5);
        for (int k = 0; k < calls; ++k) {
            t += Wait(cursor, kWaits[(i + k) % 6], 1000 * k + i);
            t += Call("FETCH", cursor, 1000 * k, 1500 * k + 7, 0, 4, k, k % 3, 2 * k);
        }
        for (int k = 1; k <= i % 4; ++k) {
            t += Stat(cursor, k, k % 2 ? "TABLE ACCESS FULL EMP (cr=7 r=1 w=0 time=210 us)" : "INDEX UNIQUE SCAN PK");
        }
    }
    return t;
}

constexpr const char* kMixedBanner = "Oracle9i Enterprise Edition Release 9.2.0.4.0 - Production\n";
// A session header: the time after it heads the detailed document.
constexpr const char* kSessionHeader = "*** SESSION ID:(12.34) 2026-12-18 10:00:00.000\n";

// A trace of `count` MixedStatements, with a time stamp line but no session header.
inline std::string MixedTrace(int count) {
    return std::string(kMixedBanner) + "*** 2026-12-18 10:00:00.000\n" + MixedStatements(0, count);
}

// Writes the trace text into dir and parses it with the parser.
inline void ParseText(CTraceParser& parser, const testing_support::TempDir& dir, const std::string& trace) {
    const std::string path = dir.file("input.trc");
    testing_support::WriteFile(path, trace);
    parser.Parse(path, 0);
}

// Document text as written (CR LF line ends) turned back to LF, for readable expectations.
inline std::string ReadDocument(const std::string& path) {
    std::string bytes = testing_support::ReadFile(path);
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    return text;
}

inline std::string RealTraces() { return testing_support::RealTracesDir(); }

// True when xmllint accepts the file as well-formed XML.
inline bool WellFormed(const std::string& path) {
    std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// True when the bytes are well-formed UTF-8 sequences (documents copy trace bytes as they are, so only such traces
// can give well-formed documents).
inline bool IsUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (extra == 4 || (extra > 0 && i + extra >= bytes.size())) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

inline bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

}  // namespace tkprof_test
