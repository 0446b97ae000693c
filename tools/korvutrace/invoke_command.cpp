// invoke: interface methods called by name on one object of the module, as a host calls them.

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "automation_client.h"
#include "commands.h"
#include "exceptions/exceptions.h"
#include "platform/dynlib/dynlib.h"
#include "service/method_table.h"

namespace cli {
namespace {

// One call from the command line. Prepare rewrites it in place, the method to the name the
// interface describes and a module argument to its handle in decimal, so Invoke can pass both on
// unchanged.
struct PlannedCall {
    std::string method;
    std::vector<std::string> args;
};

// "A -- B x -- C" -> [A], [B x], [C].
std::vector<PlannedCall> SplitCalls(const Args& args) {
    std::vector<PlannedCall> calls;
    for (size_t i = 0; i < args.size(); ++i) {
        // Skipping separators here lets leading, trailing and doubled ones pass without making an
        // empty call; "--" alone yields no calls, which Invoke reports as a usage error.
        if (args[i] == "--") continue;
        PlannedCall call{args[i], {}};
        while (i + 1 < args.size() && args[i + 1] != "--") call.args.push_back(args[++i]);
        // The inner loop stopped before a "--", so the outer loop meets that separator next: for A
        // x -- B it leaves i on x, then "--" is skipped and B starts a new call.
        calls.push_back(std::move(call));
    }
    return calls;
}

// Output values on one line: backslash, CR and LF written as escapes.
std::string Escape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // The backslash is escaped too, so that values can be told apart: a line feed prints as
        // \n, a backslash followed by the letter n as \\n.
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// The module the tool drives: $KORVUTRACE_MODULE, else the one beside the loader library, which
// sits in the library directory of the build tree and of an install alike.
std::string ModulePath() {
    if (const char* env = std::getenv("KORVUTRACE_MODULE")) return env;
    std::string loader = platform::dynlib::LoaderFile();
    // The slash is kept: "/a/lib/x.so" gives "/a/lib/". Without a slash, npos + 1 wraps to 0 and
    // only the bare module name is left.
    return loader.substr(0, loader.find_last_of('/') + 1) + "KorvutraceV4.so";
}

// Checks a planned call against the interface and turns "@module:PATH" arguments of UI8
// parameters into module handles. Returns false (after saying why) on a usage error.
bool Prepare(const AutomationClient& client, PlannedCall& call) {
    MethodDescription method;
    try {
        method = client.Describe(call.method);
    } catch (const exceptions::ExceptionBase&) {
        UsageError("invoke", "unknown method " + call.method);
        return false;
    }
    std::vector<const ParamDescription*> ins;
    for (const auto& p : method.params) {
        // Only input parameters are matched with the arguments. The pointers lead into
        // method.params, which must stay unchanged while ins is used.
        if (!p.out) ins.push_back(&p);
    }
    if (ins.size() != call.args.size()) {
        UsageError("invoke", method.name + " takes " + std::to_string(ins.size()) + " argument(s), " +
                                 std::to_string(call.args.size()) + " given");
        return false;
    }
    for (size_t i = 0; i < ins.size(); ++i) {
        std::string& arg = call.args[i];
        const std::string& type = ins[i]->type;
        // Text goes through unchecked, so a BSTR argument that starts with "@module:" stays text.
        if (type == "BSTR") continue;
        const std::string kModule = "@module:";
        if (type == "UI8" && arg.compare(0, kModule.size(), kModule) == 0) {
            platform::dynlib::Error error;
            std::string path = arg.substr(kModule.size());
            auto handle = platform::dynlib::LoadLibrary(path, &error);
            if (handle == 0) {
                UsageError("invoke", path + ": cannot load (" + error.detail + ")");
                return false;
            }
            // The handle takes the argument's place as decimal text, the form other numbers are
            // given in, and needs no number check.
            arg = std::to_string(handle);
            continue;
        }
        // UI2 stops at 65535; another type that gets this far has the full 64-bit range.
        uint64_t max = type == "UI2" ? std::numeric_limits<uint16_t>::max() : std::numeric_limits<uint64_t>::max();
        if (!ParseNumber(arg, max)) {
            UsageError("invoke", method.name + "." + ins[i]->name + " takes a number of type " + type + ", not '" +
                                     arg + "'");
            return false;
        }
    }
    call.method = method.name;
    return true;
}

const char* TypeName(service::ParamType type) {
    switch (type) {
        case service::ParamType::Bstr: return "BSTR";
        case service::ParamType::UI2: return "UI2";
        case service::ParamType::UI8: return "UI8";
    }
    return "?";
}

}  // namespace

std::string InvokeHelp() {
    std::string text =
        "usage: korvutrace invoke METHOD [ARG...] [-- METHOD [ARG...]]...\n"
        "Calls interface methods in order on one object of the module, each with its input\n"
        "parameters as text (numbers in decimal, @null for a null string, @module:PATH for a module\n"
        "handle). Prints METHOD.NAME=VALUE for every output, msg last (\\\\, \\r, \\n escaped).\n"
        "Every call is checked before the first runs. Exit status 0 when every call returned S_OK,\n"
        "1 when any returned S_FALSE, 2 on a usage error. The module is $KORVUTRACE_MODULE, else\n"
        "KorvutraceV4.so beside the tool's loader library.\n\nMethods (input parameters):\n";
    // The list is built from the method table through service::Methods(), without an
    // AutomationClient, so the help does not depend on the module being found.
    for (const service::MethodInfo& m : service::Methods()) {
        std::string line = std::string("  ") + m.name;
        for (size_t i = 0; i < m.paramCount; ++i) {
            const service::ParamInfo& p = m.params[i];
            if (p.dir == service::ParamDir::In) line += std::string(" ") + p.name + ":" + TypeName(p.type);
        }
        text += line + "\n";
    }
    return text;
}

// Goes over the calls twice, first with Prepare and then with Call, on a single client, so what
// one call leaves in the object is there for the next. A call that does not return S_OK fixes the
// exit status at kFailed but does not stop the calls after it.
int Invoke(const Args& args) {
    std::vector<PlannedCall> calls = SplitCalls(args);
    if (calls.empty()) return UsageError("invoke", "expected METHOD [ARG...] [-- METHOD [ARG...]]...");
    std::unique_ptr<AutomationClient> client;
    std::string module = ModulePath();
    try {
        client = std::make_unique<AutomationClient>(module);
    } catch (const exceptions::ExceptionBase& e) {
        return Failure(module, e.GetMessage());
    }
    // Every call is checked before the first one runs, so a usage error changes nothing.
    for (PlannedCall& call : calls) {
        if (!Prepare(*client, call)) return kUsage;
    }
    int status = kOk;
    for (const PlannedCall& call : calls) {
        CallResult result = client->Call(call.method, call.args);
        const OutValue* msg = nullptr;
        for (const auto& out : result.outs) {
            // msg is held back so that it prints last wherever it stands among the outputs. The
            // pointer stays valid because result.outs is not changed in between.
            if (out.name == "msg") {
                msg = &out;
                continue;
            }
            std::printf("%s.%s=%s\n", call.method.c_str(), out.name.c_str(), Escape(out.value).c_str());
        }
        if (msg) std::printf("%s.msg=%s\n", call.method.c_str(), Escape(msg->value).c_str());
        if (result.hr != S_OK) status = kFailed;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace cli
