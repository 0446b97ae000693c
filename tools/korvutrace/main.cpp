// korvutrace: drives the trace component from the command line, for people and scripts.

#include <cstdio>
#include <string>

#include "commands.h"

namespace {

std::string GeneralHelp() {
    std::string text =
        "usage: korvutrace COMMAND [OPTION]... [ARG]...\n"
        "       korvutrace help [COMMAND] | COMMAND --help | --version\n\nCommands:\n";
    for (const cli::Command& c : cli::Commands()) {
        std::string name = c.name;
        name.resize(12, ' ');
        text += "  " + name + c.summary + "\n";
    }
    return text +
           "\nExit status: 0 done, 1 failed (the message says what and why), 2 wrong command line\n"
           "(nothing done).\n";
}

int Help(const cli::Args& topic) {
    if (topic.empty()) {
        std::fputs(GeneralHelp().c_str(), stdout);
        return cli::kOk;
    }
    const cli::Command* command = cli::FindCommand(topic[0]);
    if (!command || topic.size() > 1) {
        std::fprintf(stderr, "korvutrace help: no command '%s'\n%s", topic[0].c_str(), GeneralHelp().c_str());
        return cli::kUsage;
    }
    std::fputs(command->help().c_str(), stdout);
    return cli::kOk;
}

bool AsksForHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int main(int argc, char** argv) {
    cli::Args args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(GeneralHelp().c_str(), stderr);
        return cli::kUsage;
    }
    const std::string& first = args[0];
    if (first == "--version") {
        std::printf("korvutrace %s\n", KORVUTRACE_VERSION);
        return cli::kOk;
    }
    if (AsksForHelp(first)) return Help({});
    if (first == "help") return Help(cli::Args(args.begin() + 1, args.end()));
    const cli::Command* command = cli::FindCommand(first);
    if (!command) {
        std::fprintf(stderr, "korvutrace: unknown command '%s'\n%s", first.c_str(), GeneralHelp().c_str());
        return cli::kUsage;
    }
    cli::Args rest(args.begin() + 1, args.end());
    // "COMMAND --help" (or -h) anywhere before a "--" asks for the command's help.
    for (const std::string& a : rest) {
        if (a == "--") break;
        if (AsksForHelp(a)) return Help({first});
    }
    return command->run(rest);
}
