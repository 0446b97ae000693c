/*
 * Runs SQL through the OCI 8 calls held in api_. Control normally goes from Oparse, which
 * allocates and prepares the statement, through the binds to Oexec, which for a SELECT with a data
 * set also describes the columns, prepares the defines and fetches the first batch; Ofetch asks
 * for further rows. LONG columns arrive piece by piece through a callback instead of in a fixed
 * array. Binds and defines hand OCI bare addresses, so the memory behind them must outlive the
 * execute or fetch that uses it. A checked status that is not acceptable goes to Raise, which
 * throws and, unless told otherwise, closes the statement first.
 */
#include "db/o8_handle.h"

#include <cstring>

#include "db/dataset.h"
#include "db/oci_base.h"
#include "db/oracle_connection.h"

namespace db {
namespace {

constexpr const char* kModule = "O8_Handle";
// Odescr tries these kinds in this order and stops at the first success, so a synonym is reported
// only after the table and view tries have failed.
constexpr ub1 kDescribeTrials[] = {OCI_PTYPE_TABLE, OCI_PTYPE_VIEW, OCI_PTYPE_SYN};

OCIError* ErrorOf(OracleConnection& connection) { return static_cast<OCIError*>(connection.getERRHandle()); }

// OCI asks for a buffer for each row of a dynamically defined LONG column, piece after piece. It is
// called from inside the client library, so nothing may be thrown from here: a piece that cannot be
// kept is dropped and its failure raised when the rows are converted.
sb4 LongPieceCallback(dvoid* context, OCIDefine*, ub4 iteration, dvoid** buffer, ub4** length, ub1*,
                      dvoid** indicator, ub2** returnCode) noexcept {
    auto* define = static_cast<Define*>(context);
    // The iteration is the zero-based row within the batch. One at or past Rows() would index
    // beyond the per-row indicators and return codes.
    if (!define || iteration >= static_cast<ub4>(define->Rows())) return OCI_ERROR;
    try {
        // OCI asks for another buffer only after filling the previous one, so the earlier piece is
        // taken here, before buffer and length are set up for the next. The last piece is still
        // pending when the calls stop.
        define->TakePendingPiece();
    } catch (...) {
        define->DeferFailure(std::current_exception());
    }
    try {
        // The length goes in as the buffer's capacity and comes back as the bytes delivered, so it
        // is reset on each call. The row is noted with the piece because the next call may already
        // be for another row.
        const int32_t row = static_cast<int32_t>(iteration);
        *buffer = define->PieceBuffer();
        define->SetPendingRow(row);
        *define->PieceLength() = Define::kPieceSize;
        *length = define->PieceLength();
        *indicator = define->GetAddr(row);
        *returnCode = define->ReturnCodes() + row;
        return OCI_CONTINUE;
    } catch (...) {
        define->DeferFailure(std::current_exception());
        return OCI_ERROR;
    }
}

}  // namespace

O8_Handle::O8_Handle(const OCIBase& api, OracleConnection& connection) : StatementHandle(api, connection) {}

// A virtual call made in a destructor stays within this class, so the Close that runs is the one
// below.
O8_Handle::~O8_Handle() { Close(); }

void O8_Handle::Oopen() {
    if (!statement_) {
        int32_t status = OciHandle::Allocate(api_, connection_.getENVHandle(), OCI_HTYPE_STMT, statement_);
        if (status != OCI_SUCCESS) Raise(status, "Oopen", true);
    }
    // With both prefetch limits at zero the client library reads no rows ahead, so rows arrive
    // only through explicit fetches. The limits are set again on each call, also when the handle
    // already existed.
    ub4 zero = 0;
    int32_t status = api_.OCIAttrSet(statement_.get(), OCI_HTYPE_STMT, &zero, sizeof zero, OCI_ATTR_PREFETCH_ROWS,
                                     ErrorOf(connection_));
    if (status != OCI_SUCCESS) Raise(status, "Oopen", true);
    status = api_.OCIAttrSet(statement_.get(), OCI_HTYPE_STMT, &zero, sizeof zero, OCI_ATTR_PREFETCH_MEMORY,
                             ErrorOf(connection_));
    if (status != OCI_SUCCESS) Raise(status, "Oopen", true);
}

// The statement is dropped before the kept values, because its binds hold their addresses.
// Clearing parsed_ lets the next Oparse prepare again.
void O8_Handle::Close() {
    statement_.reset();
    parsed_ = 0;
    ForgetBoundValues();
}

void O8_Handle::Oparse(const std::string& text) {
    text_ = text;
    // A handle that is already parsed keeps its prepared statement; Close has to come first for
    // another text to be prepared, as OdescrStmt does.
    if (parsed_) return;
    Oopen();
    // OCI goes on using the text after the prepare call, so it is given the member's characters
    // and not those of the argument.
    status_ = api_.OCIStmtPrepare(static_cast<OCIStmt*>(statement_.get()), ErrorOf(connection_),
                                  reinterpret_cast<const OraText*>(text_.c_str()), static_cast<ub4>(text_.size()),
                                  OCI_NTV_SYNTAX, OCI_DEFAULT);
    CheckError(status_, "Oparse", false, false);
    ub2 type = 0;
    status_ = api_.OCIAttrGet(statement_.get(), OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE,
                              ErrorOf(connection_));
    CheckError(status_, "Oparse", false, false);
    // The kind decides the iteration count in Oexec and OdescrStmt: 0 for OCI_STMT_SELECT, 1 for
    // other statements.
    kind_ = static_cast<int16_t>(type);
    parsed_ = 1;
}

// A null pointer is parsed as an empty text.
void O8_Handle::Oparse(const char* text) { Oparse(std::string(text ? text : "")); }

// The name length of -1 tells OCI that the name is null-terminated. The bind handle starts null,
// so OCI allocates it as part of the statement and nothing here frees it. OCI reads the address at
// execute time, not now.
void O8_Handle::BindByName(const char* name, void* address, int32_t size, uint16_t type, const char* method) {
    OCIBind* bind = nullptr;
    status_ = api_.OCIBindByName(static_cast<OCIStmt*>(statement_.get()), &bind, ErrorOf(connection_),
                                 reinterpret_cast<const OraText*>(name), -1, address, size, type, nullptr,
                                 nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    CheckError(status_, method, false, false);
}

void O8_Handle::BindByPosition(int position, void* address, int32_t size, uint16_t type, const char* method) {
    OCIBind* bind = nullptr;
    status_ = api_.OCIBindByPos(static_cast<OCIStmt*>(statement_.get()), &bind, ErrorOf(connection_),
                                static_cast<ub4>(position), address, size, type, nullptr, nullptr, nullptr, 0,
                                nullptr, OCI_DEFAULT);
    CheckError(status_, method, false, false);
}

void O8_Handle::Obndrn(int position, int* variable) {
    BindByPosition(position, variable, sizeof(int), SQLT_INT, "Obndrn");
}

void O8_Handle::Obndrn(int position, const char* text) {
    std::string& kept = KeepText(text);
    // SQLT_STR needs the terminator inside the size, so "abc" is bound with 4 bytes. The named
    // variant below uses SQLT_CHR and binds the same text with 3.
    BindByPosition(position, &kept[0], static_cast<int32_t>(kept.size() + 1), SQLT_STR, "Obndrn");
}

void O8_Handle::Obndrv(const char* name, char* buffer, int length) {
    BindByName(name, buffer, length, SQLT_CHR, "Obndrv");
}

void O8_Handle::Obndrv(const char* name, const char* text) {
    std::string& kept = KeepText(text);
    BindByName(name, &kept[0], static_cast<int32_t>(kept.size()), SQLT_CHR, "Obndrv");
}

void O8_Handle::Obndrv(const char* name, double value) { BindByName(name, Keep(value), 8, SQLT_FLT, "Obndrv"); }

void O8_Handle::Obndrv(const char* name, float value) { BindByName(name, Keep(value), 4, SQLT_FLT, "Obndrv"); }

// The caller's variable is bound directly, so the value it holds at execute time is the one sent.
// The by-value overloads bind what Keep returns instead, since their parameter is gone once they
// return.
void O8_Handle::Obndrv(const char* name, int* variable) { BindByName(name, variable, 4, SQLT_INT, "Obndrv"); }

void O8_Handle::Obndrv(const char* name, int value) { BindByName(name, Keep(value), 4, SQLT_INT, "Obndrv"); }

void O8_Handle::Obndrv(const char* name, char value) { BindByName(name, Keep(value), 1, SQLT_STR, "Obndrv"); }

// No indicator or return-code array is passed, so a NULL in such a column comes back as an Oracle
// error status and not as a flag the caller could test.
void O8_Handle::DefineByPosition(int position, void* address, int32_t size, uint16_t type, const char* method) {
    OCIDefine* define = nullptr;
    status_ = api_.OCIDefineByPos(static_cast<OCIStmt*>(statement_.get()), &define, ErrorOf(connection_),
                                  static_cast<ub4>(position), address, size, type, nullptr, nullptr, nullptr,
                                  OCI_DEFAULT);
    CheckError(status_, method, false, false);
}

void O8_Handle::Odefin(int position, char* value) { DefineByPosition(position, value, 1, SQLT_CHR, "Odefin"); }
void O8_Handle::Odefin(int position, double* value) { DefineByPosition(position, value, 8, SQLT_FLT, "Odefin"); }
void O8_Handle::Odefin(int position, float* value) { DefineByPosition(position, value, 4, SQLT_FLT, "Odefin"); }
void O8_Handle::Odefin(int position, int* value) { DefineByPosition(position, value, 4, SQLT_INT, "Odefin"); }
void O8_Handle::Odefin(int position, char* buffer, int length) {
    // The length includes the terminator that SQLT_STR adds: a buffer of 10 holds at most 9
    // characters.
    DefineByPosition(position, buffer, length, SQLT_STR, "Odefin");
}

void O8_Handle::Odefin(Define* define) {
    OCIDefine* handle = nullptr;
    OCIError* err = ErrorOf(connection_);
    auto* stmt = static_cast<OCIStmt*>(statement_.get());
    const ub2 type = static_cast<ub2>(define->ExternalType());
    if (!define->IsLong()) {
        const sb4 element = define->GetDataSize();
        status_ = api_.OCIDefineByPos(stmt, &handle, err, static_cast<ub4>(define->Position()), define->Data(),
                                      element, type, define->Indicators(), define->Lengths(),
                                      define->ReturnCodes(), OCI_DEFAULT);
        CheckError(status_, "Odefin", false, false);
        // The skips are the byte distances from one row to the next: one element for the values, 2
        // for the 16-bit indicators, lengths and return codes. With an element of 22 bytes, row 3
        // (from zero) has its value at offset 66 and its indicator at offset 6.
        status_ = api_.OCIDefineArrayOfStruct(handle, err, static_cast<ub4>(element), 2, 2, 2);
        CheckError(status_, "Odefin", false, false);
        return;
    }
    // A LONG has no value array: the address is null and OCI_DYNAMIC_FETCH makes OCI ask for
    // buffers during the fetch. The skips below are zero because the callback supplies each row's
    // addresses itself.
    status_ = api_.OCIDefineByPos(stmt, &handle, err, static_cast<ub4>(define->Position()), nullptr,
                                  define->GetDataSize(), type, define->Indicators(), nullptr, define->ReturnCodes(),
                                  OCI_DYNAMIC_FETCH);
    CheckError(status_, "Odefin", false, false);
    status_ = api_.OCIDefineArrayOfStruct(handle, err, 0, 0, 0, 0);
    CheckError(status_, "Odefin", false, false);
    // OCI keeps the bare Define pointer as the callback's context, so the Define must stay alive
    // and in place for as long as this statement is fetched from.
    status_ = api_.OCIDefineDynamic(handle, err, define, &LongPieceCallback);
    CheckError(status_, "Odefin", false, false);
}

void O8_Handle::DescribeColumns(const void* describing, uint32_t handleType, uint32_t count, DataSet& dataSet,
                                const char* method) {
    OCIError* err = ErrorOf(connection_);
    // OCI numbers parameters from 1. Fields are appended in that order, and nothing here clears
    // those the data set already has.
    for (ub4 i = 1; i <= count; ++i) {
        void* column = nullptr;
        status_ = api_.OCIParamGet(describing, handleType, err, &column, i);
        CheckError(status_, method, false, false);
        text* name = nullptr;
        ub4 nameLength = 0;
        status_ = api_.OCIAttrGet(column, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, err);
        CheckError(status_, method, false, false);
        ub2 type = 0, size = 0;
        status_ = api_.OCIAttrGet(column, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, err);
        CheckError(status_, method, false, false);
        status_ = api_.OCIAttrGet(column, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, err);
        CheckError(status_, method, false, false);
        // OCI returns a pointer into its own memory plus a length, so the name is copied by length
        // and not read up to a terminator.
        std::string columnName = name ? std::string(reinterpret_cast<const char*>(name), nameLength) : std::string();
        dataSet.AddField(Field(columnName, type, size));
    }
}

int O8_Handle::Oexec(DataSet* dataSet) {
    OCIError* err = ErrorOf(connection_);
    auto* stmt = static_cast<OCIStmt*>(statement_.get());
    const bool select = kind_ == OCI_STMT_SELECT;
    // Zero iterations run a SELECT without fetching, which leaves room to describe and define its
    // columns before the first row arrives. Other statements need one iteration to take effect.
    status_ = api_.OCIStmtExecute(static_cast<OCISvcCtx*>(connection_.getSVCHandle()), stmt, err, select ? 0 : 1, 0,
                                  nullptr, nullptr, OCI_DEFAULT);
    if (select && dataSet) {
        CheckError(status_, "Oexec", true, false);
        ub4 count = 0;
        status_ = api_.OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, err);
        CheckError(status_, "Oexec", false, false);
        DescribeColumns(stmt, OCI_HTYPE_STMT, count, *dataSet, "Oexec");
        // The defines depend on the fields just described and must be in place before the fetch
        // writes through them.
        dataSet->PrepareDefines(*dataSet);
        status_ = api_.OCIStmtFetch(stmt, err, dataSet->BatchSize(), OCI_FETCH_NEXT, OCI_DEFAULT);
    }
    // This checks the fetch if one was made above, otherwise the execute.
    CheckError(status_, "Oexec", true, false);
    return status_ != OCI_NO_DATA ? 1 : 0;
}

int O8_Handle::Ofetch(int rows) {
    status_ = api_.OCIStmtFetch(static_cast<OCIStmt*>(statement_.get()), ErrorOf(connection_),
                                static_cast<ub4>(rows), OCI_FETCH_NEXT, OCI_DEFAULT);
    CheckError(status_, "Ofetch", true, false);
    // OCI also reports OCI_NO_DATA for a batch it could only partly fill: asked for 50 rows with
    // 20 left, it delivers the 20 and this returns 0. So 0 means that the end was reached, not
    // that no row came.
    return status_ != OCI_NO_DATA ? 1 : 0;
}

void O8_Handle::Commit() {
    // The commit acts on the connection's service context, so it covers the work of other
    // statements in that transaction too.
    api_.OCITransCommit(static_cast<OCISvcCtx*>(connection_.getSVCHandle()), ErrorOf(connection_), OCI_DEFAULT);
}

int O8_Handle::OpiecewiseFetch(DataSet& dataSet) {
    Define* longDefine = nullptr;
    for (auto& define : dataSet.Defines())
        if (define->ExternalType() == SQLT_LNG) {
            longDefine = define.get();
            break;
        }
    if (!longDefine)
        throw exceptions::ExceptionBase(kModule, kModule, "OpiecewiseFetch", "Long column not found");
    OCIError* err = ErrorOf(connection_);
    auto* stmt = static_cast<OCIStmt*>(statement_.get());
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[Define::kPieceSize]);
    // Seeded only to enter the loop. Each turn asks which piece is due, offers the buffer for it
    // and fetches again; OCI_NEED_DATA means another turn. A value of two and a half pieces takes
    // three.
    status_ = OCI_NEED_DATA;
    while (status_ == OCI_NEED_DATA) {
        void* handle = nullptr;
        ub4 type = 0, iteration = 0, index = 0;
        ub1 direction = 0, piece = OCI_ONE_PIECE;
        status_ = api_.OCIStmtGetPieceInfo(stmt, err, &handle, &type, &direction, &iteration, &index, &piece);
        if (status_ != OCI_SUCCESS) break;
        ub4 length = Define::kPieceSize;
        const int32_t row = iteration < static_cast<ub4>(longDefine->Rows()) ? static_cast<int32_t>(iteration) : 0;
        status_ = api_.OCIStmtSetPieceInfo(handle, type, err, buffer.get(), &length, piece, longDefine->GetAddr(row),
                                           longDefine->ReturnCodes() + row);
        if (status_ != OCI_SUCCESS) break;
        status_ = api_.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
        // OCI has replaced the length with the bytes delivered. They are added now because the
        // next turn reuses the buffer.
        if (length > 0) longDefine->addData(row, buffer.get(), std::min<ub4>(length, Define::kPieceSize));
    }
    CheckError(status_, "OpiecewiseFetch", true, false);
    return status_ != OCI_NO_DATA ? 1 : 0;
}

// Works on a describe handle of its own, and the checks made directly here keep the statement, so
// one that is already parsed is not closed by them.
bool O8_Handle::Odescr(const std::string& name, DataSet& dataSet, std::string* schema) {
    OCIError* err = ErrorOf(connection_);
    OciHandle describe;
    int32_t status = OciHandle::Allocate(api_, connection_.getENVHandle(), OCI_HTYPE_DESCRIBE, describe);
    if (status != OCI_SUCCESS) Raise(status, "Odescr", true);
    std::string object = name;
    ub1 found = 0;
    for (ub1 type : kDescribeTrials) {
        status = api_.OCIDescribeAny(static_cast<OCISvcCtx*>(connection_.getSVCHandle()), err, &object[0],
                                     static_cast<ub4>(object.size()), OCI_OTYPE_NAME, OCI_DEFAULT, type,
                                     static_cast<OCIDescribe*>(describe.get()));
        if (status == OCI_SUCCESS) {
            found = type;
            break;
        }
    }
    // False means that none of the three tries succeeded; their error codes are not examined.
    if (!found) return false;
    void* parameter = nullptr;
    status = api_.OCIAttrGet(describe.get(), OCI_HTYPE_DESCRIBE, &parameter, nullptr, OCI_ATTR_PARAM, err);
    if (status != OCI_SUCCESS) Raise(status, "Odescr", true);
    // For a synonym the result is true, but the data set and the schema are left untouched, so
    // true alone does not promise columns.
    if (found == OCI_PTYPE_SYN) return true;
    if (schema) {
        text* schemaName = nullptr;
        ub4 length = 0;
        const ub4 attribute = api_.Mode() == 1 ? OCI_ATTR_SCHEMA_NAME : OCI_ATTR_OBJ_SCHEMA;
        status = api_.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &schemaName, &length, attribute, err);
        if (status != OCI_SUCCESS) Raise(status, "Odescr", true);
        *schema = schemaName ? std::string(reinterpret_cast<const char*>(schemaName), length) : std::string();
    }
    // OCI writes this attribute as 16 bits, whereas a statement's parameter count takes 32; the
    // variable's width has to match.
    ub2 count = 0;
    status = api_.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &count, nullptr, OCI_ATTR_NUM_COLS, err);
    if (status != OCI_SUCCESS) Raise(status, "Odescr", true);
    void* columns = nullptr;
    status = api_.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &columns, nullptr, OCI_ATTR_LIST_COLUMNS, err);
    if (status != OCI_SUCCESS) Raise(status, "Odescr", true);
    DescribeColumns(columns, OCI_DTYPE_PARAM, count, dataSet, "Odescr");
    return true;
}

void O8_Handle::OdescrStmt(const std::string& text, DataSet& dataSet) {
    // Without this, Oparse would return early on a parsed handle and the old statement would be
    // described. It also drops earlier binds.
    Close();
    Oparse(text);
    OCIError* err = ErrorOf(connection_);
    auto* stmt = static_cast<OCIStmt*>(statement_.get());
    // OCI_DESCRIBE_ONLY gets the select list without running the statement, which stays parsed
    // afterwards.
    status_ = api_.OCIStmtExecute(static_cast<OCISvcCtx*>(connection_.getSVCHandle()), stmt, err,
                                  kind_ == OCI_STMT_SELECT ? 0 : 1, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY);
    CheckError(status_, "OdescrStmt", false, false);
    ub4 count = 0;
    status_ = api_.OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, err);
    CheckError(status_, "OdescrStmt", false, false);
    DescribeColumns(stmt, OCI_HTYPE_STMT, count, dataSet, "OdescrStmt");
}

void O8_Handle::Raise(int32_t status, const char* method, bool keepStatement) {
    connection_.SetStatus(status);
    // The exception is built before Close, so that releasing the handle cannot come between the
    // failure and reading its details.
    exceptions::OracleException error = connection_.MakeOracleException(kModule, kModule, method);
    if (!keepStatement) Close();
    throw error;
}

void O8_Handle::CheckError(int32_t status, const char* method, bool noDataIsFine, bool keepStatement) {
    // Anything but plain success raises, OCI_SUCCESS_WITH_INFO (1) included; OCI_NO_DATA (100)
    // passes only where the caller allows it.
    if (status == OCI_SUCCESS) return;
    if (noDataIsFine && status == OCI_NO_DATA) return;
    Raise(status, method, keepStatement);
}

}  // namespace db
