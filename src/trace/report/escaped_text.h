#pragma once
// Text of the trace (SQL texts, bind values, names) in the report's page: escaped and repaired
// into UTF-8 exactly as the documents' escaper does it.

#include <string>
#include <string_view>

namespace report {

// Appends `text` to `out` as XML character data fit for an attribute value too. Text that needs
// nothing (the cells of numbers, most names) is appended as it is without the escaper's set-up.
// Whether AppendEscaped appends `text` as it is (such text holds no "\n").
bool PassesUnescaped(std::string_view text);
// Any "\n" the escaped text holds (a SQL text's lines) is written as `eol`.
void AppendEscaped(std::string& out, std::string_view text, std::string_view eol = "\n");

}  // namespace report
