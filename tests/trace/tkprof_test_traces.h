#pragma once
// Small trace texts and a parse-and-read helper for the summary writer and sort tests.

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
