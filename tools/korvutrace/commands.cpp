#include "commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "exceptions/exceptions.h"
#include "platform/automation/bstr.h"
#include "platform/dynlib/dynlib.h"
#include "platform/files/textfile.h"
#include "service/automation_client.h"
#include "service/korvu_trace.h"
#include "trace/trace_parser.h"

namespace cli {
namespace {

// Splits "-x VALUE" options and flags from positional arguments. Returns false (after saying why)
// on an unknown option or a missing value.
struct Options {
    std::map<char, std::string> values;
    std::vector<std::string> positional;
};

bool SplitOptions(const Args& args, const std::string& withValue, const std::string& flags, Options& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() == 2 && a[0] == '-' && a[1] != '-') {
            char name = a[1];
            if (withValue.find(name) != std::string::npos) {
                if (i + 1 == args.size()) {
                    std::fprintf(stderr, "korvutrace: option -%c needs a value\n", name);
                    return false;
                }
                out.values[name] = args[++i];
                continue;
            }
            if (flags.find(name) != std::string::npos) {
                out.values[name] = "";
                continue;
            }
            std::fprintf(stderr, "korvutrace: unknown option %s\n", a.c_str());
            return false;
        }
        out.positional.push_back(a);
    }
    return true;
}

// Strict decimal: digits only, no sign, within max.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string CurrentDirectory() {
    std::string dir(4096, '\0');
    if (!::getcwd(dir.data(), dir.size())) return ".";
    dir.resize(std::char_traits<char>::length(dir.c_str()));
    return dir;
}

std::string DocumentPath(const std::string& workingDir, const std::string& name) {
    return platform::NativePath(workingDir + "\\" + name);
}

// The component names a document after the trace name it was given, under the working directory.
// So that a trace given with a directory still gives a document directly in the working
// directory, the tool makes the working directory absolute, changes into the trace's directory
// and hands the component the bare name. Returns the bare name, or nullopt (after saying why).
std::optional<std::string> EnterTraceDirectory(const std::string& trace, std::string& workingDir) {
    if (workingDir.empty() || (workingDir[0] != '/' && workingDir[0] != '\\')) {
        workingDir = CurrentDirectory() + "/" + workingDir;
    }
    size_t sep = trace.find_last_of("/\\");
    if (sep == std::string::npos) return trace;
    std::string dir = platform::NativePath(trace.substr(0, sep + 1));
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "korvutrace: cannot enter %s: %s\n", dir.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    return trace.substr(sep + 1);
}

}  // namespace

int Parse(const Args& args) {
    Options opt;
    if (!SplitOptions(args, "wts", "a", opt) || opt.positional.size() != 1) {
        if (opt.positional.size() != 1) std::fputs("korvutrace parse: expected one TRACE argument\n", stderr);
        return kUsage;
    }
    std::string workingDir = opt.values.count('w') ? opt.values['w'] : CurrentDirectory();
    uint64_t xmlType = 0;
    if (opt.values.count('t')) {
        auto n = ParseNumber(opt.values['t'], std::numeric_limits<uint16_t>::max());
        if (!n) {
            std::fputs("korvutrace parse: -t takes a number 0-65535\n", stderr);
            return kUsage;
        }
        xmlType = *n;
    }
    CKorvuTrace trace;
    automation::BstrHolder msg;
    if (opt.values.count('s')) {
        uint64_t sort[4];
        std::string text = opt.values['s'] + ",";
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            size_t comma = text.find(',', start);
            std::optional<uint64_t> n;
            if (comma != std::string::npos) n = ParseNumber(text.substr(start, comma - start), 65535);
            if (!n) {
                std::fputs("korvutrace parse: -s takes PRS,EXE,FCH,KEY as four numbers 0-65535\n", stderr);
                return kUsage;
            }
            sort[i] = *n;
            start = comma + 1;
        }
        if (start != text.size()) {
            std::fputs("korvutrace parse: -s takes exactly four numbers\n", stderr);
            return kUsage;
        }
        trace.SetSortOption(static_cast<USHORT>(sort[0]), static_cast<USHORT>(sort[1]),
                            static_cast<USHORT>(sort[2]), static_cast<USHORT>(sort[3]), msg.out());
    }
    auto traceName = EnterTraceDirectory(opt.positional[0], workingDir);
    if (!traceName) return kFailed;
    trace.SetWorkingDir(automation::BstrHolder(workingDir).get(), msg.out());
    automation::BstrHolder outputXML;
    HRESULT hr = trace.ParseFile(automation::BstrHolder(*traceName).get(), 0, opt.values.count('a') ? 1 : 0,
                                 static_cast<USHORT>(xmlType), outputXML.out(), msg.out());
    if (hr != S_OK) {
        std::fprintf(stderr, "%s\n", msg.narrow().c_str());
        return kFailed;
    }
    // Other types write no document, so there is no path to tell.
    if (xmlType <= 2) std::printf("%s\n", DocumentPath(workingDir, outputXML.narrow()).c_str());
    return kOk;
}

int Statement(const Args& args) {
    Options opt;
    if (!SplitOptions(args, "ivwo", "", opt) || opt.positional.size() != 1 || !opt.values.count('i') ||
        !opt.values.count('v')) {
        std::fputs("korvutrace statement: expected -i STATEMENT_ID -v ORAVER and one TRACE\n", stderr);
        return kUsage;
    }
    std::string workingDir = opt.values.count('w') ? opt.values['w'] : CurrentDirectory();
    int32_t offset = 0;
    if (opt.values.count('o')) {
        auto n = ParseNumber(opt.values['o'], std::numeric_limits<int32_t>::max());
        if (!n) {
            std::fputs("korvutrace statement: -o takes a byte offset 0-2147483647\n", stderr);
            return kUsage;
        }
        offset = static_cast<int32_t>(*n);
    }
    auto bareName = EnterTraceDirectory(opt.positional[0], workingDir);
    if (!bareName) return kFailed;
    const std::string& traceName = *bareName;
    std::string documentName = traceName;
    try {
        CKorvuTrace::ConvertFilename(documentName);
        CTraceParser parser(opt.values['i'], opt.values['v']);
        parser.SetWorkingDir(workingDir);
        parser.Parse(traceName, offset);
        parser.CreateSortedXML(traceName);
    } catch (const exceptions::ExceptionBase& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
        return kFailed;
    }
    std::printf("%s\n", DocumentPath(workingDir, documentName).c_str());
    return kOk;
}

namespace {

struct PlannedCall {
    std::string method;
    std::vector<std::string> args;
};

// "A -- B x -- C" -> [A], [B x], [C].
std::vector<PlannedCall> SplitCalls(const Args& args) {
    std::vector<PlannedCall> calls;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") continue;
        PlannedCall call{args[i], {}};
        while (i + 1 < args.size() && args[i + 1] != "--") call.args.push_back(args[++i]);
        calls.push_back(std::move(call));
    }
    return calls;
}

// Output values on one line: backslash, CR and LF written as escapes.
std::string Escape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// The module the tool drives: $KORVUTRACE_MODULE, else beside the tool's build or install tree.
std::string ModulePath() {
    if (const char* env = std::getenv("KORVUTRACE_MODULE")) return env;
    std::string self(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string dir = n > 0 ? std::string(self.data(), static_cast<size_t>(n)) : std::string("./korvutrace");
    dir.resize(dir.find_last_of('/') + 1);
    for (const char* rel : {"../../lib/KorvutraceV4.so", "../lib/KorvutraceV4.so", "KorvutraceV4.so"}) {
        std::string candidate = dir + rel;
        if (::access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return "KorvutraceV4.so";
}

// Checks a planned call against the interface and turns "@module:PATH" arguments of UI8
// parameters into module handles. Returns false (after saying why) on a usage error.
bool Prepare(const service::AutomationClient& client, PlannedCall& call) {
    service::MethodDescription method;
    try {
        method = client.Describe(call.method);
    } catch (const exceptions::ExceptionBase&) {
        std::fprintf(stderr, "korvutrace invoke: unknown method %s\n", call.method.c_str());
        return false;
    }
    std::vector<const service::ParamDescription*> ins;
    for (const auto& p : method.params) {
        if (!p.out) ins.push_back(&p);
    }
    if (ins.size() != call.args.size()) {
        std::fprintf(stderr, "korvutrace invoke: %s takes %zu argument(s), %zu given\n", method.name.c_str(),
                     ins.size(), call.args.size());
        return false;
    }
    for (size_t i = 0; i < ins.size(); ++i) {
        std::string& arg = call.args[i];
        const std::string& type = ins[i]->type;
        if (type == "BSTR") continue;
        const std::string kModule = "@module:";
        if (type == "UI8" && arg.compare(0, kModule.size(), kModule) == 0) {
            platform::dynlib::Error error;
            auto handle = platform::dynlib::LoadLibrary(arg.substr(kModule.size()), &error);
            if (handle == 0) {
                std::fprintf(stderr, "korvutrace invoke: cannot load %s: %s\n", arg.c_str() + kModule.size(),
                             error.text.c_str());
                return false;
            }
            arg = std::to_string(handle);
            continue;
        }
        uint64_t max = type == "UI2" ? std::numeric_limits<uint16_t>::max() : std::numeric_limits<uint64_t>::max();
        if (!ParseNumber(arg, max)) {
            std::fprintf(stderr, "korvutrace invoke: %s.%s takes a number of type %s, not '%s'\n",
                         method.name.c_str(), ins[i]->name.c_str(), type.c_str(), arg.c_str());
            return false;
        }
    }
    call.method = method.name;
    return true;
}

}  // namespace

int Invoke(const Args& args) {
    std::vector<PlannedCall> calls = SplitCalls(args);
    if (calls.empty()) {
        std::fputs("korvutrace invoke: expected METHOD [ARG...] [-- METHOD [ARG...]]...\n", stderr);
        return kUsage;
    }
    std::unique_ptr<service::AutomationClient> client;
    try {
        client = std::make_unique<service::AutomationClient>(ModulePath());
    } catch (const exceptions::ExceptionBase& e) {
        std::fprintf(stderr, "korvutrace invoke: %s\n", e.GetMessage().c_str());
        return kFailed;
    }
    // Every call is checked before the first one runs, so a usage error changes nothing.
    for (PlannedCall& call : calls) {
        if (!Prepare(*client, call)) return kUsage;
    }
    int status = kOk;
    for (const PlannedCall& call : calls) {
        service::CallResult result = client->Call(call.method, call.args);
        const service::OutValue* msg = nullptr;
        for (const auto& out : result.outs) {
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
