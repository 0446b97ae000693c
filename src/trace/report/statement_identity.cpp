#include "trace/report/statement_identity.h"


namespace report {

namespace {

std::optional<std::string> SqlId(const StatementFigures& s) {
    if (s.statement->pic.sqlId.empty()) return std::nullopt;
    return std::string(s.statement->pic.sqlId);
}

// Every call of one cursor opening names the same plan; a merged statement shows the first.
std::optional<std::string> PlanHash(const StatementFigures& s) {
    if (s.planHash == 0) return std::nullopt;
    return std::to_string(s.planHash);
}

}  // namespace

const std::vector<IdentityField>& IdentityFields() {
    // One row per identifier the model carries; traces of 8i and 9i carry none, so they print
    // no such line.
    static const std::vector<IdentityField> kFields = {
        {"sqlid", &SqlId},
        {"plan hash", &PlanHash},
    };
    return kFields;
}

}  // namespace report
