/*
 * Builds the IDL text in one pass: header and imports, an interface block with a line for each row
 * of the method table, then a library block with the coclass. Names and help texts go in
 * unescaped, so the table must hold no quote in a help text.
 */
#include "service/idl_writer.h"

#include "platform/automation/guid.h"
#include "service/component_ids.h"
#include "service/method_table.h"

namespace service {

namespace {

// Direction is tested first: an [out] parameter is BSTR* whatever p.type says, as are all pointers
// of IKorvuTrace.
const char* IdlType(const ParamInfo& p) {
    if (p.dir == ParamDir::Out) return "BSTR*";
    switch (p.type) {
        case ParamType::Bstr: return "BSTR";
        case ParamType::UI2: return "USHORT";
        case ParamType::UI8: return "ULONGLONG";
    }
    return "BSTR";
}

// The GUID without braces, as uuid() takes it.
std::string Uuid(const GUID& g) {
    // A braced GUID of 38 characters gives the 36 between the braces.
    std::string text = automation::GuidToString(g);
    return text.substr(1, text.size() - 2);
}

}  // namespace

std::string InterfaceDescription() {
    std::string out;
    out += "// KorvutraceV4.idl: the interface of the KorvutraceV4 module (written by the build).\n\n";
    out += "import \"oaidl.idl\";\nimport \"ocidl.idl\";\n\n";
    out += "[\n    object,\n    uuid(" + Uuid(kInterfaceId) + "),\n    dual,\n    helpstring(\"" +
           kInterfaceHelp + "\"),\n    pointer_default(unique)\n]\n";
    out += std::string("interface ") + kInterfaceName + " : IDispatch\n{\n";
    // Methods are written in table order, and that order sets the vtable slots in IDL, so it must
    // match IKorvuTrace. Parameters wDir and msg come out as "[in] BSTR wDir, [out] BSTR* msg".
    for (const MethodInfo& m : Methods()) {
        out += "    [id(" + std::to_string(m.dispid) + "), helpstring(\"" + m.help + "\")] HRESULT " + m.name + "(";
        for (size_t i = 0; i < m.paramCount; ++i) {
            const ParamInfo& p = m.params[i];
            if (i) out += ", ";
            out += p.dir == ParamDir::Out ? "[out] " : "[in] ";
            out += std::string(IdlType(p)) + " " + p.name;
        }
        out += ");\n";
    }
    out += "};\n\n";
    out += "[\n    uuid(" + Uuid(kTypeLibraryId) + "),\n    version(" + std::to_string(kTypeLibraryMajor) + "." +
           std::to_string(kTypeLibraryMinor) + "),\n    helpstring(\"" + kTypeLibraryHelp + "\")\n]\n";
    out += std::string("library ") + kTypeLibraryName + "\n{\n";
    out += "    importlib(\"stdole2.tlb\");\n\n";
    out += "    [\n        uuid(" + Uuid(kClassId) + "),\n        helpstring(\"" + kClassHelp + "\")\n    ]\n";
    out += std::string("    coclass ") + kClassName + "\n    {\n        [default] interface " + kInterfaceName +
           ";\n    };\n};\n";
    return out;
}

}  // namespace service
