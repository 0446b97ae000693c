#pragma once
// Calls the service object's methods with narrow texts and collects HRESULT and outputs, freeing
// every BSTR it hands out or receives.

#include <optional>
#include <string>

#include "platform/automation/bstr.h"
#include "service/korvu_trace.h"

namespace service_testing {

struct Result {
    HRESULT hr = S_OK;
    std::string out;  // the method's first [out] other than msg, if any
    std::string msg;
};

// A BSTR argument: std::nullopt passes a null BSTR.
using Text = std::optional<std::string>;

class Arg {
public:
    Arg(const Text& t) : b_(t ? automation::ToBstr(*t) : nullptr) {}
    Arg(const char* t) : b_(automation::ToBstr(t)) {}
    ~Arg() { SysFreeString(b_); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    operator BSTR() const { return b_; }

private:
    BSTR b_;
};

// How often `what` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The start of a release-9 session trace: banner, session header and one statement.
inline const char* SessionHeader() {
    return "Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n"
           "*** SESSION ID:(7.9) 2026-12-18 10:00:00.000\n"
           "=====================\n"
           "PARSING IN CURSOR #1 len=32 dep=0 uid=5 oct=42 lid=5 tim=1000 hv=1 ad='a1'\n"
           "alter session set sql_trace true\nEND OF STMT\n"
           "EXEC #1:c=1,e=2,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=4,tim=1001\n";
}

// What the traced work writes: a statement whose SQL text carries `id`, with its calls (cpu 3000,
// elapsed 5100 in all), one wait and one plan row.
inline std::string MarkedStatement(const std::string& id, const std::string& waitName, const std::string& ela) {
    return "=====================\n"
           "PARSING IN CURSOR #2 len=34 dep=0 uid=5 oct=3 lid=5 tim=2000 hv=2 ad='b2'\n"
           "select /* " + id + " */ * from dual\nEND OF STMT\n"
           "PARSE #2:c=1000,e=2000,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=4,tim=2001\n"
           "EXEC #2:c=0,e=100,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=2002\n"
           "WAIT #2: nam='" + waitName + "' ela= " + ela + " p1=1 p2=2 p3=3\n"
           "FETCH #2:c=2000,e=3000,p=1,cr=3,cu=0,mis=0,r=1,dep=0,og=4,tim=2003\n"
           "STAT #2 id=1 cnt=1 pid=0 pos=1 obj=222 op='TABLE ACCESS FULL DUAL (cr=3 r=1 w=0 time=2900 us)'\n";
}

// Runs f(BSTR* out, BSTR* msg) and converts the outputs.
template <class F>
Result Collect(F&& f) {
    automation::BstrHolder out, msg;
    Result r;
    r.hr = f(out.out(), msg.out());
    r.out = out.narrow();
    r.msg = msg.narrow();
    return r;
}

template <class F>
Result CollectMsg(F&& f) {
    automation::BstrHolder msg;
    Result r;
    r.hr = f(msg.out());
    r.msg = msg.narrow();
    return r;
}

}  // namespace service_testing
