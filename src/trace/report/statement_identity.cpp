#include "trace/report/statement_identity.h"

namespace report {

const std::vector<IdentityField>& IdentityFields() {
    static const std::vector<IdentityField> kFields = {
        // {"sqlid", [](const CTraceStatement& s) { return Present(s.sqlId); }},
        // {"plan hash", [](const CTraceStatement& s) { return Present(s.planHash); }},
    };
    return kFields;
}

}  // namespace report
