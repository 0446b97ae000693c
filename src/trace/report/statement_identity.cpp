#include "trace/report/statement_identity.h"

namespace report {

const std::vector<IdentityField>& IdentityFields() {
    // One row per identifier the model carries, such as
    //   {"sqlid", [](const CTraceStatement& s) { return <s's SQL id, or nullopt when it has none>; }}
    // Traces of 8i and 9i carry none.
    static const std::vector<IdentityField> kFields = {};
    return kFields;
}

}  // namespace report
