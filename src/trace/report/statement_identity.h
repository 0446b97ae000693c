#pragma once
// Identifiers of a statement's text and plan that newer traces give (the SQL id and the plan hash
// value). The report prints a line for each field that a statement has; the model of 8i/9i
// traces has none, so the table is empty until the model carries them, and each becomes one row.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/report/measures.h"

namespace report {

struct IdentityField {
    std::string_view label;  // as printed: "sqlid", "plan hash"
    std::optional<std::string> (*value)(const StatementFigures& statement);  // nullopt: not known
};

const std::vector<IdentityField>& IdentityFields();

}  // namespace report
