#pragma once
// The report as one self-contained XHTML page: the sections of the text report as tables, a list
// of the shown statements that leads to their sections, and the charts as inline SVG. Inline
// style, no script, nothing fetched from outside the page; every text from the trace is escaped.

#include <string>

#include "trace/report/measures.h"
#include "trace/report/report_text.h"

namespace report {

void WriteHtmlReport(const TraceFigures& trace, ReportText& out);

}  // namespace report
