#pragma once
// Chart: how the non-idle wait time of the whole trace divides into wait classes (one bar of
// shares), and the events that waited longest.

#include <string>

#include "trace/report/measures.h"

namespace report {

void WriteWaitShareChart(std::string& out, const TraceFigures& trace);

}  // namespace report
