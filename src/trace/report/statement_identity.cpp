#include "trace/report/statement_identity.h"

#include <charconv>

namespace report {

namespace {

std::string_view SqlId(const StatementFigures& s, IdentityBuffer&) { return s.statement->pic.sqlId; }

// Every call of one cursor opening names the same plan; a merged statement shows the first.
std::string_view PlanHash(const StatementFigures& s, IdentityBuffer& buf) {
    if (s.planHash == 0) return {};
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), s.planHash).ptr;
    return std::string_view(buf.data(), static_cast<size_t>(end - buf.data()));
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
