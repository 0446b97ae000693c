#include "trace/report/statement_identity.h"

#include <cstdint>

namespace report {

namespace {

std::optional<std::string> SqlId(const CTraceStatement& s) {
    if (s.pic.sqlId.empty()) return std::nullopt;
    return std::string(s.pic.sqlId);
}

// The plan hash of the first call that names one (every call of one cursor opening names the
// same plan; a merged statement shows the first).
template <class Calls>
uint32_t FirstPlanHash(const Calls& calls) {
    for (const CallRecord& call : calls) {
        if (call.plh != 0) return call.plh;
    }
    return 0;
}

std::optional<std::string> PlanHash(const CTraceStatement& s) {
    uint32_t plh = FirstPlanHash(s.parses);
    if (plh == 0) plh = FirstPlanHash(s.execs);
    if (plh == 0) plh = FirstPlanHash(s.fetches);
    if (plh == 0) return std::nullopt;
    return std::to_string(plh);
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
