#pragma once
// The tool's commands. Each takes the arguments after its name and returns the process's exit
// status; results go to standard output, failures to standard error.

#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

// Exit statuses shared by the commands.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Parse(const Args& args);
int Statement(const Args& args);
int Invoke(const Args& args);

}  // namespace cli
