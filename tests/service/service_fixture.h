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
