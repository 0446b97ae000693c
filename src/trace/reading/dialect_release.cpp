/*
 * Answers from single lines, keeping no state between calls, what a trace's dialect is. A banner
 * is known by its prefix, and the number in it sets the time unit and the dialect together. Other
 * lines are compared with a small table of shapes, except that one starting with a star is judged
 * by the time stamp test alone.
 */
#include "trace/reading/dialect_release.h"

#include <array>

#include "trace/reading/field_scanner.h"
#include "trace/reading/dialect_text.h"

namespace dialect {

namespace {

constexpr std::array<std::string_view, 2> kBannerPrefixes = {"Oracle Database ", "Oracle AI Database "};

// A line of this first text that also holds the second (anywhere after the first) is of a 10g
// shape; an empty second text needs nothing more.
struct ShapeRow {
    std::string_view start;
    std::string_view holds;
};
constexpr std::array<ShapeRow, 7> kModernShapes = {{
    {"PARSING IN CURSOR #", " sqlid='"},
    {"PARSE #", ",plh="},
    {"EXEC #", ",plh="},
    {"FETCH #", ",plh="},
    {"CLOSE #", ""},
    {" Bind#", ""},
    {"WAIT #", "tim="},
}};

// "*** YYYY-MM-DDT": '9' stands for any digit.
constexpr std::string_view kIsoStamp = "*** 9999-99-99T";

}  // namespace

ReleaseBanner ReadReleaseBanner(std::string_view line) {
    ReleaseBanner banner;
    for (std::string_view prefix : kBannerPrefixes) banner.isBanner = banner.isBanner || StartsWith(line, prefix);
    if (!banner.isBanner) return banner;
    size_t release = line.find(" Release ");
    if (release == std::string_view::npos) return banner;
    size_t pos = release + 9;
    int64_t major = 0;
    // ReadInteger would skip blanks and accept a sign, so the digit must stand directly at pos. It
    // stops at the first dot: "19.0.0.0.0" gives 19.
    if (pos >= line.size() || !IsDigit(line[pos]) || !tracescan::ReadInteger(line, pos, major)) return banner;
    // Clamped before narrowing, so a huge number cannot wrap to a small or negative release.
    banner.major = major > INT32_MAX ? INT32_MAX : static_cast<int32_t>(major);
    banner.timeDivisor = banner.major >= 9 ? 1000000 : 100;
    banner.modern = banner.major >= 10;
    return banner;
}

bool IsIsoTimeStamp(std::string_view line) {
    if (line.size() < kIsoStamp.size()) return false;
    for (size_t i = 0; i < kIsoStamp.size(); ++i) {
        if (kIsoStamp[i] == '9' ? !IsDigit(line[i]) : line[i] != kIsoStamp[i]) return false;
    }
    return true;
}

bool ShowsModernShape(std::string_view line) {
    if (line.empty()) return false;
    if (line[0] == '*') return IsIsoTimeStamp(line);
    for (const ShapeRow& row : kModernShapes) {
        // The first row whose start fits decides; a "PARSE #" line without ",plh=" gives false.
        if (StartsWith(line, row.start)) return row.holds.empty() || line.find(row.holds, row.start.size()) != std::string_view::npos;
    }
    return false;
}

}  // namespace dialect
