#pragma once
// Chart: calls and waits of the first statements of the report's order over trace time, one row
// per statement. Each row is drawn at the chart's resolution: what falls into one column of
// pixels is one mark, so a statement of a million calls costs no more than one of a hundred.

#include <string>

#include "trace/report/measures.h"

namespace report {

void WriteTimelineChart(std::string& out, const TraceFigures& trace);

}  // namespace report
