#include "trace/report/escaped_text.h"

#include "trace/document/document_buffer.h"
#include "trace/trace_parser.h"

namespace report {

bool PassesUnescaped(std::string_view text) {
    for (char c : text) {
        if (xmltext::kAttribute.kind[static_cast<unsigned char>(c)] != xmltext::kPass) return false;
    }
    return true;
}

void AppendEscaped(std::string& out, std::string_view text, std::string_view eol) {
    if (PassesUnescaped(text)) {
        out += text;  // holds no "\n": the escaper takes that too
    } else if (eol == "\n") {
        CTraceParser::AppendEscapedXml(out, text);
    } else {
        std::string escaped;
        CTraceParser::AppendEscapedXml(escaped, text);
        for (char c : escaped) {
            if (c == '\n') {
                out += eol;
            } else {
                out += c;
            }
        }
    }
}

}  // namespace report
