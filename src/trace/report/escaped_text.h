#pragma once
// Text of the trace (SQL texts, bind values, names) in the report's page: escaped and repaired
// into UTF-8 exactly as the documents' escaper does it.

#include <string>
#include <string_view>

#include "trace/document/document_buffer.h"

namespace report {

// Whether the escaper leaves `text` as it is (such text holds no "\n"): most names, every number.
inline bool PassesUnescaped(std::string_view text) {
    for (char c : text) {
        if (xmltext::kAttribute.kind[static_cast<unsigned char>(c)] != xmltext::kPass) return false;
    }
    return true;
}

// Hands `out` the escaped form of `text` as xmltext::Repair does (out.Run, out.Literal), each
// "\n" as out.LineFeed(): the documents' escaping, whatever `out` writes into.
template <class Out>
void Escape(std::string_view text, Out& out) {
    xmltext::Repair(text, xmltext::kAttribute, out);
}

// Appends `text` to `out` as XML character data fit for an attribute value too, any "\n" it
// holds (a SQL text's lines) written as `eol`.
void AppendEscaped(std::string& out, std::string_view text, std::string_view eol = "\n");

}  // namespace report
