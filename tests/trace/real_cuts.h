#pragma once
// Small fixtures cut from the real traces when a test runs (the real traces are read in place and
// never copied into the repository): fixtures/real-cuts.txt names each cut, its real trace and its
// line ranges.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "trace_test_util.h"

namespace trace_test {

struct RealCut {
    std::string name;
    std::string source;  // file name in the real traces folder
    std::vector<std::pair<size_t, size_t>> ranges;
};

inline std::vector<RealCut> RealCuts() {
    std::vector<RealCut> cuts;
    std::ifstream in(FixturePath("real-cuts.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        RealCut cut;
        fields >> cut.name >> cut.source;
        std::string range;
        while (fields >> range) {
            size_t dash = range.find('-');
            cut.ranges.emplace_back(std::stoul(range.substr(0, dash)), std::stoul(range.substr(dash + 1)));
        }
        cuts.push_back(cut);
    }
    return cuts;
}

// The text of a cut: its lines with their line feeds; nullopt when the real traces are not there.
inline std::optional<std::string> CutText(const RealCut& cut) {
    std::ifstream in(RealTraces() + "/" + cut.source, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    std::string text;
    for (const auto& [first, last] : cut.ranges) {
        for (size_t n = first; n <= last && n <= lines.size(); ++n) text += lines[n - 1];
    }
    return text;
}

inline std::optional<std::string> CutText(const std::string& name) {
    for (const RealCut& cut : RealCuts()) {
        if (cut.name == name) return CutText(cut);
    }
    return std::nullopt;
}

}  // namespace trace_test
