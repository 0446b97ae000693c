#pragma once
// `korvutrace report`: the statements that cost most, their call grids, plans and waits, and the
// trace's totals, as text or as a self-contained XHTML page with charts.

#include "commands.h"

namespace cli {

// report [-o FILE] [--format text|html] [--sort KEYS] [--top N] [--sys|--no-sys] [-q] TRACE...
// Every option value and the output's directory are checked before any trace is read (exit 2).
int Report(const Args& args);

// The command's help, as `korvutrace help report` and `report --help` print it.
std::string ReportHelp();

}  // namespace cli
