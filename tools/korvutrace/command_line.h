#pragma once
// What every command of the tool shares: its arguments, exit statuses, options described by a
// table, and the two forms its messages take on standard error.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

constexpr int kOk = 0;
constexpr int kFailed = 1;  // the work failed; the message names what and why
constexpr int kUsage = 2;   // the command line was wrong; nothing was done

// One option of a command. An option with a valueName takes a value ("-w DIR", "--dir DIR",
// "--dir=DIR"); one without is a flag.
struct OptionSpec {
    char shortName;         // 0: long form only
    const char* longName;   // the key the parsed value is found under
    const char* valueName;  // nullptr: a flag
    const char* help;
};

struct ParsedOptions {
    std::map<std::string, std::string> values;  // by long name; a flag's value is ""
    std::vector<std::string> positional;        // "-" counts as one (standard input)
    bool Has(const std::string& name) const { return values.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& otherwise = "") const;
};

// Splits args by the table; "--" ends the options. Returns false with `error` set for an unknown
// option, a missing value or an option given twice.
bool ParseOptions(const std::vector<OptionSpec>& specs, const Args& args, ParsedOptions& out, std::string& error);
// The table as help text, one option a line.
std::string OptionsHelp(const std::vector<OptionSpec>& specs);

// A strict decimal: digits only, no sign, at most max.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max);

// "korvutrace COMMAND: what\nTry 'korvutrace help COMMAND'.\n" on stderr; returns kUsage.
int UsageError(const std::string& command, const std::string& what);
// "korvutrace: SUBJECT: what (reason)" on stderr (no parentheses when reason is empty); returns
// kFailed. subject is a path, or what the failure concerns.
int Failure(const std::string& subject, const std::string& what, const std::string& reason = "");

}  // namespace cli
