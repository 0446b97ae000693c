/*
 * Holds the table that ties a command's name to its help and run functions, and finds an entry by
 * exact name. The table is built on first use and then stays unchanged, so pointers from
 * FindCommand remain valid while the program runs.
 */
#include "commands.h"
#include "report_command.h"

namespace cli {

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"parse", "write the detailed and/or aggregated document of a trace", &ParseHelp, &Parse},
        {"statement", "write the document of the statement that carries an id", &StatementHelp, &Statement},
        {"report", "a report a person reads: costly statements, waits, totals (text or a page)", &ReportHelp,
         &Report},
        {"invoke", "call interface methods of the module by name, as a host does", &InvokeHelp, &Invoke},
    };
    return commands;
}

const Command* FindCommand(const std::string& name) {
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace cli
