#pragma once
// Identifiers of a statement's text and plan that newer traces give (the SQL id and the plan hash
// value). The report prints a line for each field that a statement has; the model of 8i/9i
// traces has none, so the table is empty until the model carries them, and each becomes one row.

#include <array>
#include <string_view>
#include <vector>

#include "trace/report/measures.h"

namespace report {

// Room for a field's text that the statement does not hold as it is (a number's digits).
using IdentityBuffer = std::array<char, 24>;

struct IdentityField {
    std::string_view label;  // as printed: "sqlid", "plan hash"
    // The field's text, in the statement or in `buf`; empty: not known.
    std::string_view (*value)(const StatementFigures& statement, IdentityBuffer& buf);
};

const std::vector<IdentityField>& IdentityFields();

}  // namespace report
