/*
 * Turns a command's argument list into option values and positionals by walking a table of option
 * specs, and supplies the number check, help text and error printing that go with it. ParseOptions
 * looks each option up by letter or long name and stores its value under the long name, so callers
 * ask by that name whichever form was typed. The two message functions return an exit status,
 * which lets a caller print and return in one statement.
 */
#include "command_line.h"

#include <cstdio>

namespace cli {

std::string ParsedOptions::Get(const std::string& name, const std::string& otherwise) const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
}

namespace {

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
    for (const OptionSpec& s : specs)
        if (s.shortName != 0 && s.shortName == name) return &s;
    return nullptr;
}

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const OptionSpec& s : specs)
        if (name == s.longName) return &s;
    return nullptr;
}

}  // namespace

bool ParseOptions(const std::vector<OptionSpec>& specs, const Args& args, ParsedOptions& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            out.positional.insert(out.positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            return true;
        }
        if (a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
            continue;
        }
        const OptionSpec* option = nullptr;
        std::optional<std::string> inlineValue;
        if (a[1] == '-') {
            size_t eq = a.find('=');
            // In "--dir=DIR" the '=' is at index 5, so the name is the 3 characters from index 2;
            // without '=' the rest of the argument is the name.
            option = FindLong(specs, a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            if (eq != std::string::npos) inlineValue = a.substr(eq + 1);
        } else if (a.size() == 2) {
            // Letters can't be bundled or joined to a value: "-wDIR" is longer than two
            // characters, finds no option and is refused below.
            option = FindShort(specs, a[1]);
        }
        if (!option || (inlineValue && !option->valueName)) {
            error = "unknown option " + a;
            return false;
        }
        // The check uses the long name, so "-w A --dir B" counts as a repeat.
        if (out.Has(option->longName)) {
            error = "option " + a + " given twice";
            return false;
        }
        std::string value;
        if (option->valueName) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is taken even when it starts with '-', which is what lets "-o
                // -" work.
                value = args[++i];
            } else {
                error = "option " + a + " needs a value (" + option->valueName + ")";
                return false;
            }
        }
        out.values[option->longName] = value;
    }
    return true;
}

std::string OptionsHelp(const std::vector<OptionSpec>& specs) {
    std::string text;
    for (const OptionSpec& s : specs) {
        std::string left = s.shortName ? std::string("-") + s.shortName + ", " : std::string("    ");
        left += std::string("--") + s.longName;
        if (s.valueName) left += std::string(" ") + s.valueName;
        if (left.size() < 24) left.resize(24, ' ');
        else left += "\n" + std::string(24, ' ');
        text += "  " + left + s.help + "\n";
    }
    return text;
}

std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
    // The largest uint64_t has 20 digits. Leading zeros count towards that length.
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, so value neither passes max nor wraps. With max 65535 and
        // value 6553, digit 5 gives a limit of 6553 and passes, digit 6 gives 6552 and fails. The
        // digit > max test keeps max - digit from wrapping when max is below 9.
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

int UsageError(const std::string& command, const std::string& what) {
    std::fprintf(stderr, "korvutrace %s: %s\nTry 'korvutrace help %s'.\n", command.c_str(), what.c_str(),
                 command.c_str());
    return kUsage;
}

int Failure(const std::string& subject, const std::string& what, const std::string& reason) {
    if (reason.empty()) std::fprintf(stderr, "korvutrace: %s: %s\n", subject.c_str(), what.c_str());
    else std::fprintf(stderr, "korvutrace: %s: %s (%s)\n", subject.c_str(), what.c_str(), reason.c_str());
    return kFailed;
}

}  // namespace cli
