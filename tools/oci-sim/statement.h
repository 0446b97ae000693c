// The client side of one statement, shared by OCI 7 cursors and OCI 8 statement handles: its text,
// binds and defines, and the fetch of result rows into the defines (array fetch, LONG pieces).
#ifndef OCISIM_STATEMENT_H
#define OCISIM_STATEMENT_H

#include <map>
#include <string>

#include "oci_types.h"
#include "server.h"

namespace ocisim {

struct BindSlot {
    void* value = nullptr;
    sb4 size = 0;
    ub2 type = 0;
    sb2* indicator = nullptr;
    ub2* length = nullptr;
    ub2* rcode = nullptr;
    void* handle = nullptr;  // the OCI 8 bind handle, when there is one
};

struct DefineSlot {
    ub4 position = 0;
    void* value = nullptr;
    sb4 size = 0;
    ub2 type = 0;
    sb2* indicator = nullptr;
    ub2* length = nullptr;
    ub2* rcode = nullptr;
    ub4 valueSkip = 0;  // 0: the element size
    ub4 indicatorSkip = sizeof(sb2);
    ub4 lengthSkip = sizeof(ub2);
    ub4 rcodeSkip = sizeof(ub2);
    bool dynamic = false;  // LONG delivered in pieces
    OCICallbackDefine callback = nullptr;
    void* callbackContext = nullptr;
    void* handle = nullptr;  // OCI 8: the define handle; OCI 7: the piecewise context
};

enum class FetchStatus { Ok, NoData, NeedPiece, Error };

struct FetchOutcome {
    FetchStatus status = FetchStatus::Ok;
    OraError error;
    bool truncated = false;
    bool nullWithoutIndicator = false;
    ub4 rows = 0;  // rows completed by this call
};

struct PieceRequest {
    DefineSlot* define = nullptr;
    ub4 iteration = 0;
    ub1 piece = OCI_FIRST_PIECE;
};

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // A new text drops the old binds, defines and results.
    void Prepare(const std::string& text);
    bool prepared() const { return prepared_; }
    const std::string& text() const { return text_; }
    const StatementInfo& info() const { return info_; }

    // Binds by placeholder name (with or without the colon), or by the n-th placeholder.
    OraError BindByName(const std::string& name, const BindSlot& slot, BindSlot** bound);
    OraError BindByPosition(ub4 position, const BindSlot& slot, BindSlot** bound);
    DefineSlot* Define(const DefineSlot& slot);

    // Parses on the server (a query's columns are known afterwards).
    OraError Describe(ServerSession& session);
    OraError Execute(ServerSession& session);
    bool described() const { return described_; }
    bool executed() const { return executed_; }
    bool IsQuery() const { return described_ && plan_.kind == Plan::Kind::Query; }
    const std::vector<Column>& columns() const { return plan_.rows.columns; }

    FetchOutcome Fetch(ub4 rows);
    // Ends the fetch: later fetches find no data.
    void Cancel();
    bool PiecePending() const { return pending_.active; }
    PieceRequest Piece();
    OraError SetPiece(void* buffer, ub4* length, sb2* indicator, ub2* rcode);

    ub4 rowsProcessed() const { return rowsProcessed_; }

private:
    class Binds;

    FetchOutcome RunBatch();
    bool DeliverScalar(DefineSlot& d, const Value& v, ub4 row, FetchOutcome* outcome);
    bool DeliverByCallback(DefineSlot& d, const Value& v, ub4 row, FetchOutcome* outcome);
    bool DeliverPiece(const Value& v, FetchOutcome* outcome);

    std::string text_;
    bool prepared_ = false;
    StatementInfo info_;
    std::map<std::string, BindSlot> binds_;
    std::map<ub4, DefineSlot> defines_;
    Plan plan_;
    bool described_ = false;
    bool executed_ = false;
    std::size_t nextRow_ = 0;
    ub4 rowsProcessed_ = 0;

    struct Batch {
        ub4 target = 0;
        ub4 done = 0;
        ub4 position = 0;  // next define position of the current row
    } batch_;

    struct Pending {
        bool active = false;
        ub4 position = 0;
        std::size_t offset = 0;
        ub1 piece = OCI_FIRST_PIECE;
        bool bufferSet = false;
        void* buffer = nullptr;
        ub4* length = nullptr;
        sb2* indicator = nullptr;
        ub2* rcode = nullptr;
    } pending_;
};

}  // namespace ocisim

#endif
