#pragma once
// The table of OCI entry points, filled at run time from an Oracle client library module. The access
// library never links against the client: every OCI call goes through one of these pointers.

#include <cstdint>

#include "db/oci_api.h"

namespace db {

class OCIBase {
public:
    // A non-zero module is used as given, with the requested mode kept when it is 0, 1 or 2 (else 0).
    // A zero module loads "ociw32.dll" by name and binds only the OCI 7 entries (mode 0).
    // Binds in a fixed order; the first missing export raises RuntimeException (see GetProc).
    OCIBase(uint32_t module, int32_t requestedMode);
    OCIBase(const OCIBase&) = delete;
    OCIBase& operator=(const OCIBase&) = delete;
    ~OCIBase() = default;  // the module stays loaded

    uint32_t Module() const { return module_; }
    // 0: OCI 7 entries only; 1: also the OCI 8 entries; 2: also OCIEnvCreate and OCIReset.
    int32_t Mode() const { return mode_; }

    // Looks `name` up in `module` and stores its address in `entry`. A missing export raises
    // RuntimeException("OCIBase", "OCIBase", "GetProc") carrying the system's error code, with the
    // code's system text followed by "\n\nCould not load Oracle OCI function: " and the name.
    template <typename Fn>
    static void GetProc(Fn& entry, uint32_t module, const char* name) {
        entry = reinterpret_cast<Fn>(Lookup(module, name));
    }

    // OCI 7 entry points
    opinit_fn opinit = nullptr;
    olog_fn olog = nullptr;
    ologof_fn ologof = nullptr;
    oclose_fn oclose = nullptr;
    ocom_fn ocom = nullptr;
    oerhms_fn oerhms = nullptr;
    oermsg_fn oermsg = nullptr;
    oexec_fn oexec = nullptr;
    ofetch_fn ofetch = nullptr;
    ofen_fn ofen = nullptr;
    oopen_fn oopen = nullptr;
    oparse_fn oparse = nullptr;
    obndrn_fn obndrn = nullptr;
    obndrv_fn obndrv = nullptr;
    odefin_fn odefin = nullptr;
    obreak_fn obreak = nullptr;
    odescr_fn odescr = nullptr;
    oexfet_fn oexfet = nullptr;
    obindps_fn obindps = nullptr;
    odefinps_fn odefinps = nullptr;
    osetpi_fn osetpi = nullptr;
    ogetpi_fn ogetpi = nullptr;

    // OCI 8 entry points
    OCILogon_fn OCILogon = nullptr;
    OCILogoff_fn OCILogoff = nullptr;
    OCIInitialize_fn OCIInitialize = nullptr;
    OCIEnvInit_fn OCIEnvInit = nullptr;
    OCIHandleAlloc_fn OCIHandleAlloc = nullptr;
    OCIHandleFree_fn OCIHandleFree = nullptr;
    OCIAttrGet_fn OCIAttrGet = nullptr;
    OCIAttrSet_fn OCIAttrSet = nullptr;
    OCIParamGet_fn OCIParamGet = nullptr;
    OCIParamSet_fn OCIParamSet = nullptr;
    OCIDescriptorAlloc_fn OCIDescriptorAlloc = nullptr;
    OCIDescriptorFree_fn OCIDescriptorFree = nullptr;
    OCIErrorGet_fn OCIErrorGet = nullptr;
    OCITransCommit_fn OCITransCommit = nullptr;
    OCITransRollback_fn OCITransRollback = nullptr;
    OCIStmtPrepare_fn OCIStmtPrepare = nullptr;
    OCIBreak_fn OCIBreak = nullptr;
    OCIBindByPos_fn OCIBindByPos = nullptr;
    OCIBindByName_fn OCIBindByName = nullptr;
    OCIDefineByPos_fn OCIDefineByPos = nullptr;
    OCIDefineArrayOfStruct_fn OCIDefineArrayOfStruct = nullptr;
    OCIStmtExecute_fn OCIStmtExecute = nullptr;
    OCIStmtFetch_fn OCIStmtFetch = nullptr;
    OCIStmtGetPieceInfo_fn OCIStmtGetPieceInfo = nullptr;
    OCIStmtSetPieceInfo_fn OCIStmtSetPieceInfo = nullptr;
    OCIDescribeAny_fn OCIDescribeAny = nullptr;
    OCIDefineDynamic_fn OCIDefineDynamic = nullptr;
    OCIServerAttach_fn OCIServerAttach = nullptr;
    OCIServerDetach_fn OCIServerDetach = nullptr;
    OCISessionBegin_fn OCISessionBegin = nullptr;
    OCISessionEnd_fn OCISessionEnd = nullptr;

    // Entry points of later clients
    OCIEnvCreate_fn OCIEnvCreate = nullptr;
    OCIReset_fn OCIReset = nullptr;

private:
    static void* Lookup(uint32_t module, const char* name);

    uint32_t module_ = 0;
    int32_t mode_ = 0;
};

}  // namespace db
