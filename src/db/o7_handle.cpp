/*
 * Drives one statement through the Oracle 7 cursor calls of OCI. A statement is opened, parsed,
 * bound and executed on one cursor area, and rows arrive in the arrays of the Defines or, for LONG
 * columns, piece by piece through OpiecewiseFetch. Oexec and Ofetch return 0 when no more rows
 * follow, 1 when more may come and 2 when a piece is waiting, the scale DataSet::UpdateFields
 * takes. opened_ and parsed_ record how far the cursor has got; an error raised through CheckError
 * closes it, so the text must then be parsed again.
 */
#include "db/o7_handle.h"

#include <algorithm>
#include <cstring>

#include "db/dataset.h"
#include "db/oci_base.h"
#include "db/oracle_connection.h"

namespace db {
namespace {

constexpr const char* kModule = "O7_Handle";
constexpr size_t kColumnNameSize = 100;

// SQL function codes of the cursor and the statement kinds they stand for.
struct FunctionKind {
    ub2 function;
    int16_t kind;
};
// Kind 1 is the one for which Oexec describes columns and fetches; a function code not listed
// leaves kind_ at -1.
constexpr FunctionKind kFunctionKinds[] = {{3, 4}, {4, 1}, {5, 2}, {9, 3}};

}  // namespace

static_assert(sizeof(Cda_Def) == 64, "the cursor area holds one cursor data area");

O7_Handle::O7_Handle(const OCIBase& api, OracleConnection& connection) : StatementHandle(api, connection) {}

O7_Handle::~O7_Handle() { Close(); }

cda_def* O7_Handle::cursor() { return reinterpret_cast<cda_def*>(cursorArea_); }

// The cursor's own code wins over the return value: result 0 with rc 1405 gives 1405, result -1
// with rc 0 gives -1.
int32_t O7_Handle::Code(int result) {
    if (result == 0 && cursor()->rc == 0) return 0;
    return cursor()->rc != 0 ? cursor()->rc : result;
}

void O7_Handle::Oopen() {
    if (opened_) return;
    // Zeroed so that Code and ReadKind cannot pick up values of the previous statement.
    std::memset(cursorArea_, 0, sizeof cursorArea_);
    int result = api_.oopen(cursor(), static_cast<Lda_Def*>(connection_.getLDAHandle()), nullptr, -1, -1, nullptr, -1);
    if (result != 0) {
        connection_.SetStatus(Code(result));
        // Thrown directly and not through CheckError, as there is no open cursor to close.
        throw connection_.MakeOracleException(kModule, kModule, "Oopen");
    }
    opened_ = 1;
}

// May be called repeatedly, since opened_ guards oclose. The bound values are given up last, when
// the cursor can no longer use their addresses.
void O7_Handle::Close() {
    if (opened_) api_.oclose(cursor());
    opened_ = 0;
    parsed_ = 0;
    ForgetBoundValues();
}

void O7_Handle::ReadKind() {
    kind_ = -1;
    for (const FunctionKind& entry : kFunctionKinds)
        if (entry.function == cursor()->ft) kind_ = entry.kind;
}

void O7_Handle::Oparse(const std::string& sql) {
    text_ = sql;
    // An open cursor is parsed once; a new text takes effect only after Close, which is why
    // DBCommand::SetText calls it.
    if (parsed_) return;
    Oopen();
    // The parse is deferred, so an error in the SQL may surface only at the describe or the
    // execution. The text handed over is the member, which outlives this call.
    int result = api_.oparse(cursor(), reinterpret_cast<text*>(&text_[0]), -1, OCI7_PARSE_DEFERRED, OCI7_LNG_V7);
    CheckError(Code(result), "Oparse", false, false);
    ReadKind();
    parsed_ = 1;
}

void O7_Handle::Oparse(const char* sql) { Oparse(std::string(sql ? sql : "")); }

void O7_Handle::BindByName(const char* name, void* address, int size, int type, const char* method) {
    // The name is kept as well, so the cursor does not depend on the caller's string; -1 as its
    // length means it is terminated.
    std::string& kept = KeepText(name);
    int result = api_.obndrv(cursor(), reinterpret_cast<text*>(&kept[0]), -1, static_cast<ub1*>(address), size,
                             type, -1, nullptr, nullptr, -1, -1);
    CheckError(Code(result), method, false, false);
}

void O7_Handle::BindByPosition(int position, void* address, int size, int type, const char* method) {
    int result = api_.obndrn(cursor(), position, static_cast<ub1*>(address), size, type, -1, nullptr, nullptr, -1, -1);
    CheckError(Code(result), method, false, false);
}

void O7_Handle::Obndrn(int position, int* variable) {
    BindByPosition(position, variable, 4, SQLT_INT, "Obndrn");
}

void O7_Handle::Obndrn(int position, const char* text) {
    std::string& kept = KeepText(text);
    // The size includes the terminator: "abc" is bound with 4 bytes.
    BindByPosition(position, &kept[0], static_cast<int>(kept.size() + 1), SQLT_STR, "Obndrn");
}

void O7_Handle::Obndrv(const char* name, char* buffer, int length) {
    BindByName(name, buffer, length, SQLT_STR, "Obndrv");
}

// Binds the kept copy, so the caller's text may go after the call; the overload with a length
// binds the caller's own buffer.
void O7_Handle::Obndrv(const char* name, const char* text) {
    std::string& kept = KeepText(text);
    BindByName(name, &kept[0], -1, SQLT_STR, "Obndrv");
}

// A parameter passed by value is gone on return, while the cursor reads the address at execution;
// Keep supplies one that lasts. The int* overload binds the caller's variable itself.
void O7_Handle::Obndrv(const char* name, double value) { BindByName(name, Keep(value), 8, SQLT_FLT, "Obndrv"); }
void O7_Handle::Obndrv(const char* name, float value) { BindByName(name, Keep(value), 4, SQLT_FLT, "Obndrv"); }
void O7_Handle::Obndrv(const char* name, int* variable) { BindByName(name, variable, 4, SQLT_INT, "Obndrv"); }
void O7_Handle::Obndrv(const char* name, int value) { BindByName(name, Keep(value), 4, SQLT_INT, "Obndrv"); }
void O7_Handle::Obndrv(const char* name, char value) { BindByName(name, Keep(value), 1, SQLT_STR, "Obndrv"); }

void O7_Handle::DefineByPosition(int position, void* address, int size, int type, const char* method) {
    int result = api_.odefin(cursor(), position, static_cast<ub1*>(address), size, type, -1, nullptr, nullptr, -1, -1,
                             nullptr, nullptr);
    CheckError(Code(result), method, false, false);
}

void O7_Handle::Odefin() {
    throw exceptions::ExceptionBase(kModule, kModule, "Odefin", "Function not yet implemented");
}
void O7_Handle::Odefin(int position, char* value) { DefineByPosition(position, value, 1, SQLT_STR, "Odefin"); }
void O7_Handle::Odefin(int position, double* value) { DefineByPosition(position, value, 8, SQLT_FLT, "Odefin"); }
void O7_Handle::Odefin(int position, float* value) { DefineByPosition(position, value, 4, SQLT_FLT, "Odefin"); }
void O7_Handle::Odefin(int position, int* value) { DefineByPosition(position, value, 4, SQLT_INT, "Odefin"); }
void O7_Handle::Odefin(int position, char* buffer, int length) {
    DefineByPosition(position, buffer, length, SQLT_STR, "Odefin");
}

void O7_Handle::Odefin(Define* define) {
    int result;
    // The last four arguments are the steps from one row to the next: the element size for the
    // data and 2 for each of the uint16_t arrays. With an element of 31, row 3 starts at byte 93,
    // where GetVariant looks for it.
    if (!define->IsLong()) {
        const sb4 element = define->GetDataSize();
        result = api_.odefinps(cursor(), OCI7_OP_STRUCT_ARRAY, define->Position(), define->Data(), element,
                               define->ExternalType(), -1, reinterpret_cast<sb2*>(define->Indicators()), nullptr,
                               -1, -1, define->Lengths(), define->ReturnCodes(), element, 2, 2, 2);
    } else {
        // Piecewise: OCI hands the Define back as the piece's context (ogetpi).
        result = api_.odefinps(cursor(), OCI7_OP_PIECEWISE, define->Position(), reinterpret_cast<ub1*>(define),
                               define->GetDataSize(), define->ExternalType(), -1,
                               reinterpret_cast<sb2*>(define->Indicators()), nullptr, -1, -1, nullptr,
                               define->ReturnCodes(), 0, 0, 0, 0);
    }
    CheckError(Code(result), "Odefin", false, false);
}

// The number of columns is not known beforehand, so positions are tried from 1 until OCI reports
// one outside the select list. Fields are appended to those already in the data set. With `raise`
// false an error only returns false, and closing is left to the caller.
bool O7_Handle::DescribeColumns(DataSet& dataSet, const char* method, bool raise) {
    for (sword position = 1;; ++position) {
        // nameLength goes in as the size of the name buffer and comes back as the length of the
        // name, so it is set anew for each column.
        sb4 dbSize = 0, nameLength = kColumnNameSize, displaySize = 0;
        sb2 dbType = 0, precision = 0, scale = 0, nullable = 0;
        sb1 name[kColumnNameSize] = {};
        int result = api_.odescr(cursor(), position, &dbSize, &dbType, name, &nameLength, &displaySize, &precision,
                                 &scale, &nullable);
        if (result == OCI7_VAR_NOT_IN_SELECT || (result != 0 && cursor()->rc == 1007)) return true;
        if (result != 0) {
            if (!raise) return false;
            CheckError(Code(result), method, false, false);
        }
        const size_t length = static_cast<size_t>(std::clamp<sb4>(nameLength, 0, kColumnNameSize));
        dataSet.AddField(Field(std::string(reinterpret_cast<const char*>(name), length), dbType, dbSize));
    }
}

int O7_Handle::Oexec(DataSet* dataSet) {
    // Tries again when the kind is still unknown, for instance because Odescr parsed the text
    // without reading it.
    if (kind_ == -1) ReadKind();
    if (kind_ != 1 || !dataSet) {
        int result = api_.oexec(cursor());
        CheckError(Code(result), "Oexec", false, false);
        return 0;
    }
    // The data set must arrive without fields, or the columns would be added a second time;
    // RemoveColumns clears them.
    DescribeColumns(*dataSet, "Oexec", true);
    // The columns must be defined before oexfet, which executes and fetches the first batch in one
    // call.
    dataSet->PrepareDefines(*dataSet);
    int result = api_.oexfet(cursor(), dataSet->BatchSize(), 0, 0);
    const int32_t code = Code(result);
    if (code == OCI7_NEXT_PIECE_FETCH) return 2;
    // The end of data can come with a part-filled batch: with 25 rows asked for and 10 left, those
    // 10 are in the arrays and 0 says that nothing follows.
    if (result == OCI7_RETURN_NO_DATA && code == OCI7_NO_DATA_FOUND) return 0;
    CheckError(code, "Oxec", false, false);
    return 1;
}

int O7_Handle::Ofetch(int rows) {
    int result = api_.ofen(cursor(), rows);
    const int32_t code = Code(result);
    if (code == OCI7_NEXT_PIECE_FETCH) return 2;
    if (result == OCI7_RETURN_NO_DATA && code == OCI7_NO_DATA_FOUND) return 0;
    // A fetched null is no failure, as the row's indicator already marks it.
    if (code == OCI7_NO_DATA_FOUND || code == OCI7_NULL_FETCHED) return 1;
    CheckError(code, "Ofetch", false, false);
    return 1;
}

// Commits on the connection's logon area, so it covers work done through other cursors of that
// connection too.
void O7_Handle::Commit() { api_.ocom(static_cast<Lda_Def*>(connection_.getLDAHandle())); }

// Each round asks which column and row want a piece (ogetpi), offers the buffer (osetpi) and lets
// ofetch fill it. A LONG of 25000 bytes can arrive as 10240, 10240 and 4520 bytes.
int O7_Handle::OpiecewiseFetch(DataSet& dataSet) {
    auto& defines = dataSet.Defines();
    auto longDefine = std::find_if(defines.begin(), defines.end(),
                                   [](const std::unique_ptr<Define>& d) { return d->ExternalType() == SQLT_LNG; });
    if (longDefine == defines.end())
        throw exceptions::ExceptionBase(kModule, kModule, "OpiecewiseFetch", "Long column not found");
    // One buffer serves all pieces, because addData copies each before the next round.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[Define::kPieceSize]);
    int32_t code;
    do {
        ub1 piece = OCI_ONE_PIECE;
        void* context = nullptr;
        ub4 iteration = 0, index = 0;
        // The piece calls are judged by their return value alone: the cursor's code may still say 3130.
        int result = api_.ogetpi(cursor(), &piece, &context, &iteration, &index);
        if (result != 0) CheckError(Code(result), "OpiecewiseFetch", false, false);
        // The context must be one of this data set's columns, as Odefin handed it over.
        auto owner = std::find_if(defines.begin(), defines.end(),
                                  [&](const std::unique_ptr<Define>& d) { return d.get() == context; });
        if (!context || owner == defines.end())
            throw exceptions::ExceptionBase(kModule, kModule, "OpiecewiseFetch", "Context handle has a null pointer");
        Define& define = **owner;
        // Goes in as the room in the buffer and is set to the bytes delivered by ofetch, so it
        // must live until after that call.
        ub4 length = Define::kPieceSize;
        result = api_.osetpi(cursor(), piece, buffer.get(), &length);
        if (result != 0) CheckError(Code(result), "OpiecewiseFetch", false, false);
        result = api_.ofetch(cursor());
        code = Code(result);
        const int32_t row = iteration < static_cast<ub4>(define.Rows()) ? static_cast<int32_t>(iteration) : 0;
        // At the end of data the length may still be the room offered, and appending would add
        // bytes that were not fetched.
        if (length > 0 && code != OCI7_NO_DATA_FOUND) {
            define.addData(row, buffer.get(), std::min<ub4>(length, Define::kPieceSize));
            // Marks the row as filled, or GetRowCount and GetVariant would pass over it; an
            // indicator that OCI has set, such as a null, is left.
            if (*define.GetAddr(row) == Define::kUnfilled) *define.GetAddr(row) = 0;
        }
    } while (code == OCI7_NEXT_PIECE_FETCH);
    if (code == OCI7_NO_DATA_FOUND) return 0;
    if (code == 0 || code == OCI7_NULL_FETCHED) return 1;
    CheckError(code, "OpiecewiseFetch", false, false);
    return 1;
}

// A failed parse or describe returns false with the statement closed, though columns found before
// the failure stay in the data set. On success the cursor is open but parsed_ is still 0, so a
// following Oparse does parse its text.
bool O7_Handle::Odescr(const std::string& name, DataSet& dataSet, std::string*) {
    Close();
    Oopen();
    text_ = "select * from " + name;
    int result = api_.oparse(cursor(), reinterpret_cast<text*>(&text_[0]), -1, OCI7_PARSE_DEFERRED, OCI7_LNG_V7);
    if (Code(result) != 0 || !DescribeColumns(dataSet, "Odescr", false)) {
        Close();
        return false;
    }
    return true;
}

void O7_Handle::OdescrStmt(const std::string& text, DataSet& dataSet) {
    // Without this, Oparse would skip the parse on a cursor already parsed and the old statement
    // would be described.
    Close();
    Oparse(text);
    DescribeColumns(dataSet, "OdescrStmt", true);
}

void O7_Handle::CheckError(int32_t status, const char* method, bool /*noDataIsFine*/, bool keepStatement) {
    if (status == 0) return;
    connection_.SetStatus(status);
    // The status is set first because MakeOracleException is not passed it, and the exception is
    // built before Close so that oclose cannot affect what it reports.
    exceptions::OracleException error = connection_.MakeOracleException(kModule, kModule, method);
    if (!keepStatement) Close();
    throw error;
}

}  // namespace db
