#pragma once
// Names of execution-plan row sources: a STAT line's op text split into its operation
// (TABLE ACCESS, INDEX, ...) and the option that follows it (FULL, UNIQUE SCAN, ...).

#include <array>
#include <string_view>

constexpr int kNoPlanOperation = 62;  // operation index when no name matches
constexpr int kNoPlanOption = 70;     // option index when no option was looked for

struct PlanOptionRow {
    std::string_view name;
    int index;
};

// Operation names; a name's position is its operation index.
extern const std::array<std::string_view, 62> planOperationTable;
// Option names with their indexes, searched front to back; the last row is empty and matches
// any text.
extern const std::array<PlanOptionRow, 70> planOptionTable;

struct PlanSplit {
    int operation = kNoPlanOperation;
    int option = kNoPlanOption;
};

// The first operation name that `op` begins with and that is followed by a blank in `op`, then
// the first option row whose name the text after that blank begins with. Exact, case-sensitive.
PlanSplit SplitPlanOperation(std::string_view op);

// The name at a position of the table; empty outside it.
std::string_view OperationName(int index);
std::string_view OptionName(int index);
