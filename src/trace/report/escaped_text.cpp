#include "trace/report/escaped_text.h"

#include "trace/document/document_buffer.h"
#include "trace/trace_parser.h"

namespace report {

void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (xmltext::kAttribute.kind[static_cast<unsigned char>(c)] != xmltext::kPass) {
            CTraceParser::AppendEscapedXml(out, text);
            return;
        }
    }
    out += text;
}

}  // namespace report
