#pragma once
// `korvutrace report`: the statements that cost most, their call grids, plans and waits, and the
// trace's totals, as text or as a self-contained XHTML page with charts.

#include "commands.h"

namespace cli {

// report [-o FILE] [--format text|html] [--sort KEYS] [--top N] [--sys|--no-sys] TRACE...
int Report(const Args& args);

// The usage lines of the command, for the tool's help.
extern const char kReportUsage[];
// The command's help, as `korvutrace help report` and `report --help` print it.
std::string ReportHelp();

}  // namespace cli
