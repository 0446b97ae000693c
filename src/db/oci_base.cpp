/*
 * Fills a table of function pointers from an Oracle client library, so that callers can use OCI
 * without linking to it. The constructor settles the module and mode, then runs the name lists
 * through one macro that hands each entry to GetProc and on to Lookup. A lookup either yields an
 * address or throws, so a finished object holds every entry its mode calls for, while the
 * remaining pointers stay null. An OCI 8 entry can therefore be called only when the mode is 1 or
 * 2.
 */
#include "db/oci_base.h"

#include "exceptions/exceptions.h"
#include "platform/dynlib/dynlib.h"

namespace db {
namespace {

constexpr const char* kClientLibrary = "ociw32.dll";

// Binding order: the later clients' entries, then OCI 8, then OCI 7 (always, last). The order decides
// which name a failure reports.
#define KORVU_OCI_LATER_ORDER(X) X(OCIEnvCreate) X(OCIReset)
#define KORVU_OCI8_ORDER(X)                                                                                \
    X(OCILogon) X(OCILogoff) X(OCIInitialize) X(OCIEnvInit) X(OCIHandleAlloc) X(OCIHandleFree)            \
    X(OCIAttrGet) X(OCIAttrSet) X(OCIParamGet) X(OCIParamSet) X(OCIDescriptorAlloc) X(OCIDescriptorFree)  \
    X(OCIErrorGet) X(OCITransCommit) X(OCITransRollback) X(OCIStmtPrepare) X(OCIBindByPos)                \
    X(OCIBindByName) X(OCIDefineByPos) X(OCIDefineArrayOfStruct) X(OCIStmtExecute) X(OCIStmtFetch)        \
    X(OCIBreak) X(OCIStmtGetPieceInfo) X(OCIStmtSetPieceInfo) X(OCIDescribeAny) X(OCIDefineDynamic)       \
    X(OCIServerAttach) X(OCIServerDetach) X(OCISessionBegin) X(OCISessionEnd)
#define KORVU_OCI7_ORDER(X)                                                                                \
    X(opinit) X(olog) X(ologof) X(odefin) X(obndrn) X(obndrv) X(oerhms) X(oermsg) X(oexec) X(ofetch)     \
    X(ofen) X(oclose) X(ocom) X(oopen) X(oparse) X(obreak) X(odescr) X(oexfet) X(obindps) X(odefinps)     \
    X(osetpi) X(ogetpi)

}  // namespace

OCIBase::OCIBase(uint32_t module, int32_t requestedMode) {
    if (module != 0) {
        module_ = module;
        mode_ = requestedMode >= 0 && requestedMode <= 2 ? requestedMode : 0;
    } else {
        module_ = platform::dynlib::LoadLibrary(kClientLibrary);  // 0 when absent: the first lookup fails
        mode_ = 0;
    }
// The name serves both as the member to fill and, through #name, as the export to find: olog
// expands to GetProc(olog, module_, "olog"). A member must therefore be spelled exactly like its
// export.
#define KORVU_BIND(name) GetProc(name, module_, #name);
    if (mode_ == 2) {
        KORVU_OCI_LATER_ORDER(KORVU_BIND)
    }
    if (mode_ == 1 || mode_ == 2) {
        KORVU_OCI8_ORDER(KORVU_BIND)
    }
    KORVU_OCI7_ORDER(KORVU_BIND)
#undef KORVU_BIND
}

void* OCIBase::Lookup(uint32_t module, const char* name) {
    platform::dynlib::Error error;
    void* address = platform::dynlib::GetProcAddress(module, name, &error);
    // Code and text are replaced together, because the exception below reports both.
    if (!address && module == 0) {
        // The client library could not be loaded: say so rather than blame the (absent) handle.
        error.code = platform::dynlib::kModuleNotFound;
        error.text = platform::dynlib::ErrorText(error.code);
    }
    if (!address)
        throw exceptions::RuntimeException("OCIBase", "OCIBase", "GetProc",
                                           error.text + "\n\nCould not load Oracle OCI function: " + name,
                                           error.code);
    return address;
}

}  // namespace db
