#pragma once
// The report as plain text: the header, each shown statement with its SQL text, call grid,
// misses, optimizer goal, plan and waits, then the totals, the whole trace's waits (idle events
// apart) and the time not accounted for. Times in seconds with two decimals, numbers
// right-aligned in columns. Line ends are "\n".

#include <string>
#include <string_view>

#include "trace/report/measures.h"
#include "trace/report/report_text.h"
#include "trace/report/report_tables.h"

namespace report {

void WriteTextReport(const TraceFigures& trace, ReportText& out);

// One table with padded columns and rules under the titles and before a total row, its lines
// (and any "\n" in its cells) ended with `eol`.
void AppendTextTable(std::string& out, const Table& table, std::string_view eol = "\n");
// "label: value" lines, the values lined up, ended (as any "\n" in the values) with `eol`.
void AppendTextFacts(std::string& out, const Facts& facts, std::string_view eol = "\n");

}  // namespace report
