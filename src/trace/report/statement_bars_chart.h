#pragma once
// Chart: the first statements of the report's order, each with bars of its CPU time, elapsed
// time and wait time, on one scale; each label leads to the statement's section.

#include <string>

#include "trace/report/measures.h"

namespace report {

void WriteStatementBarsChart(std::string& out, const TraceFigures& trace);

}  // namespace report
