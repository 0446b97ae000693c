#pragma once
// A late-bound client of the module, for the command-line tool: loads KorvutraceV4.so by path
// through the platform loader, creates one object through the module's class object and calls its
// methods by name with text arguments, through GetIDsOfNames, the type information and Invoke:
// exactly what a host does.
//
// Argument texts: BSTR parameters take the text as it is, "@null" for a null string; UI2 and UI8
// parameters take a decimal number in range.

#include <memory>
#include <string>
#include <vector>

#include "platform/automation/types.h"

namespace cli {

struct ParamDescription {
    std::string name;
    std::string type;  // "BSTR", "UI2" or "UI8"
    bool out = false;
};

struct MethodDescription {
    std::string name;
    DISPID dispid = 0;
    std::vector<ParamDescription> params;
};

struct OutValue {
    std::string name;
    std::string value;    // UTF-8
    bool isNull = false;  // the method left a null string (or did not write the parameter)
};

struct CallResult {
    HRESULT hr = S_OK;          // the method's result, or the dispatch error (DISP_E_...)
    std::vector<OutValue> outs;  // the [out] parameters in parameter order
    // The [out] value of that name (case as in the type information), or null.
    const OutValue* Find(const std::string& name) const;
};

class AutomationClient {
public:
    // Throws exceptions::RuntimeException when the module cannot be loaded, lacks its entry points
    // or refuses to create the object.
    explicit AutomationClient(const std::string& modulePath);
    ~AutomationClient();  // releases the object; unloads the module when it agrees to unload
    AutomationClient(AutomationClient&&) noexcept;
    AutomationClient& operator=(AutomationClient&&) noexcept;
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    // Every method of the interface, in interface order, from the type information.
    std::vector<MethodDescription> Methods() const;
    // Throws exceptions::RuntimeException for an unknown method.
    MethodDescription Describe(const std::string& method) const;
    // inArgs: one text per [in] parameter, in order. Throws exceptions::RuntimeException for an
    // unknown method, a wrong number of arguments or a text that does not fit its parameter.
    CallResult Call(const std::string& method, const std::vector<std::string>& inArgs);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cli
