#pragma once
// The tool's commands. Each takes the arguments after its name and returns the process's exit
// status (command_line.h); results go to standard output, messages to standard error. The
// dispatcher answers "help COMMAND" and "COMMAND --help" from the table, so a command's run
// function sees neither.

#include <string>
#include <vector>

#include "command_line.h"

namespace cli {

struct Command {
    const char* name;
    const char* summary;     // one line for the list of commands
    std::string (*help)();   // the whole help text of the command
    int (*run)(const Args& args);
};

// Every command, in the order the general help lists them.
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

std::string ParseHelp();
int Parse(const Args& args);
std::string StatementHelp();
int Statement(const Args& args);
std::string InvokeHelp();
int Invoke(const Args& args);

}  // namespace cli
