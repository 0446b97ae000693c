/*
 * Carries a statement from text to fetched rows. Preparing classifies the text and clears earlier
 * state; binds and defines are then kept as slots that point into the caller's memory. Execution
 * analyses the text on the server, lets it read and write the binds through an adapter, and leaves
 * a query's rows in the plan. Fetching copies those rows into the defines, column by column. When
 * a column is taken piecewise, the fetch stops and keeps its place in the batch and pending state,
 * and the caller must supply a buffer before fetching again.
 */
#include "statement.h"

#include <cstring>

#include "external.h"

namespace ocisim {

// The bound variables as the server reads and writes them.
class Statement::Binds : public BindAccess {
public:
    explicit Binds(std::map<std::string, BindSlot>& binds) : binds_(binds) {}

    bool IsBound(const std::string& name) const override { return binds_.count(name) != 0; }

    // An indicator of -1 yields a null without looking at the buffer. Without a length pointer, -1
    // is passed on as the length.
    OraError Read(const std::string& name, Value* value) override {
        auto it = binds_.find(name);
        if (it == binds_.end()) return MakeError(1008);
        const BindSlot& b = it->second;
        if (b.indicator && *b.indicator == -1) {
            *value = Value();
            return OraError();
        }
        int code = FromExternal(b.type, b.value, b.size, b.length ? static_cast<sb4>(*b.length) : -1, value);
        return code ? MakeError(code) : OraError();
    }

    // A failed conversion leaves indicator and length as they were, since both are set only after
    // success; the return code is zeroed up front.
    OraError Write(const std::string& name, const Value& value) override {
        auto it = binds_.find(name);
        if (it == binds_.end()) return MakeError(1008);
        BindSlot& b = it->second;
        if (b.rcode) *b.rcode = 0;
        // Nulls are handled before the buffer check, so a bind without a buffer can still receive
        // one. String types also get an empty string.
        if (value.IsNull()) {
            if (b.indicator) *b.indicator = -1;
            if (b.length) *b.length = 0;
            if ((b.type == SQLT_STR || b.type == SQLT_AVC) && b.value && b.size > 0)
                static_cast<char*>(b.value)[0] = '\0';
            return OraError();
        }
        if (!b.value || b.size < 0) return MakeError(6502, ": character string buffer too small");
        ub4 written = 0, full = 0;
        int code = ToExternal(value, b.type, b.value, b.size, &written, &full);
        // The server's caller sees conversion failures as PL/SQL value errors, so the plain
        // conversion codes become ORA-06502 with a matching suffix.
        if (code == 1406) return MakeError(6502, ": character string buffer too small");
        if (code == 1455) return MakeError(6502, ": number precision too large");
        if (code == 1722) return MakeError(6502, ": character to number conversion error");
        if (code) return MakeError(code);
        if (b.indicator) *b.indicator = 0;
        if (b.length) *b.length = static_cast<ub2>(written);
        return OraError();
    }

    std::size_t TextCapacity(const std::string& name) const override {
        auto it = binds_.find(name);
        if (it == binds_.end()) return 0;
        // The qualifier is needed: inside this class the bare name would find the member, not the
        // namespace function.
        sb4 capacity = ocisim::TextCapacity(it->second.type, it->second.size);
        return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    }

private:
    std::map<std::string, BindSlot>& binds_;
};

namespace {

// Gives the form in which placeholders are stored, so ":id" and "ID" both reach the key "ID".
std::string BindKey(std::string name) {
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    return Upper(name);
}

// Steps by bytes, not by elements, so arrays inside a caller's struct work: skip 20 and row 3 give
// base + 60 bytes. A null base stays null, which marks an absent array.
template <typename T>
T* Element(T* base, ub4 skip, ub4 row) {
    if (!base) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + static_cast<std::size_t>(skip) * row);
}

// The client is a C library: no exception of a caller's callback can unwind through it.
sb4 CallDefineCallback(const DefineSlot& d, ub4 row, dvoid** buffer, ub4** length, ub1* piece, dvoid** indicator,
                       ub2** rcode) noexcept {
    return d.callback(d.callbackContext, static_cast<OCIDefine*>(d.handle), row, buffer, length, piece, indicator,
                      rcode);
}

// The bytes a LONG piece delivers.
std::string PieceBytes(const Value& v) { return v.kind() == Value::Kind::Raw ? v.text() : ToText(v); }

}  // namespace

void Statement::Prepare(const std::string& text) {
    text_ = text;
    prepared_ = true;
    info_ = Classify(text);
    // Clearing the maps destroys the slots, so pointers handed out by earlier bind and define
    // calls are invalid from here on.
    binds_.clear();
    defines_.clear();
    plan_ = Plan();
    described_ = false;
    executed_ = false;
    nextRow_ = 0;
    rowsProcessed_ = 0;
    batch_ = Batch();
    pending_ = Pending();
}

// Rebinding a name overwrites its slot in place. Map nodes do not move, so the returned pointer
// stays good until the next Prepare.
OraError Statement::BindByName(const std::string& name, const BindSlot& slot, BindSlot** bound) {
    const std::string key = BindKey(name);
    bool known = false;
    for (const std::string& p : info_.placeholders) known = known || p == key;
    if (!known) return MakeError(1036);
    BindSlot& b = binds_[key];
    b = slot;
    if (bound) *bound = &b;
    return OraError();
}

// Positions count from 1 over distinct names: in ":a, :b, :a" position 2 is B and position 3 fails
// with ORA-01036.
OraError Statement::BindByPosition(ub4 position, const BindSlot& slot, BindSlot** bound) {
    if (position == 0 || position > info_.placeholders.size()) return MakeError(1036);
    return BindByName(info_.placeholders[position - 1], slot, bound);
}

// The position is not checked here, as the columns may not be known yet; a bad one shows as
// ORA-01007 when a row is fetched.
DefineSlot* Statement::Define(const DefineSlot& slot) {
    DefineSlot& d = defines_[slot.position];
    d = slot;
    return &d;
}

OraError Statement::Describe(ServerSession& session) {
    if (!prepared_) return MakeError(24337);
    // Both flags drop before the parse, so after a failure, or a describe alone, a fetch gets
    // ORA-01002 until the statement is executed again.
    described_ = false;
    executed_ = false;
    OraError error = Analyze(session, text_, &plan_);
    if (error) return error;
    described_ = true;
    return OraError();
}

// Analyses the text anew on each run, so a query's rows are produced afresh. Fetch state is reset
// only once the run has succeeded.
OraError Statement::Execute(ServerSession& session) {
    OraError error = Describe(session);
    if (error) return error;
    // Every placeholder must have a slot before the server runs anything.
    for (const std::string& p : info_.placeholders)
        if (!binds_.count(p)) return MakeError(1008);
    Binds binds(binds_);
    error = ocisim::Execute(session, plan_, binds);
    if (error) return error;
    executed_ = true;
    nextRow_ = 0;
    rowsProcessed_ = 0;
    batch_ = Batch();
    pending_ = Pending();
    return OraError();
}

void Statement::Cancel() {
    // Moves past the last row but keeps the plan and the executed flag, so a later fetch reports
    // no data rather than an error.
    nextRow_ = plan_.rows.rows.size();
    pending_ = Pending();
    batch_ = Batch();
}

FetchOutcome Statement::Fetch(ub4 rows) {
    FetchOutcome outcome;
    if (!executed_ || plan_.kind != Plan::Kind::Query) {
        outcome.status = FetchStatus::Error;
        outcome.error = MakeError(1002);
        return outcome;
    }
    // A paused batch goes on with its old target and the row count given now is ignored. Without a
    // new buffer from SetPiece it cannot continue.
    if (pending_.active) {
        if (!pending_.bufferSet) {
            outcome.status = FetchStatus::Error;
            outcome.error = MakeError(1002);
            return outcome;
        }
        return RunBatch();
    }
    batch_ = Batch();
    batch_.target = rows;
    return RunBatch();
}

// Fills up to the target number of rows. With target 10 and 4 rows left it returns NoData with 4
// rows; with target 4 it returns Ok, and the next fetch finds NoData. The count runs from the
// start of the batch, so it includes rows finished before a pause.
FetchOutcome Statement::RunBatch() {
    FetchOutcome outcome;
    const std::vector<std::vector<Value>>& rows = plan_.rows.rows;
    const std::size_t columns = plan_.rows.columns.size();
    // The call that hands over a value's last piece succeeds; the end of the rows shows in the next call.
    const bool resumedPiece = pending_.active;
    while (batch_.done < batch_.target) {
        if (nextRow_ >= rows.size()) {
            // Uses the flag taken at entry, because DeliverPiece has cleared the pending state by
            // now if the value was completed.
            if (!resumedPiece) outcome.status = FetchStatus::NoData;
            break;
        }
        const std::vector<Value>& row = rows[nextRow_];
        // Resumes at the column where the batch paused: with defines 1, 2, 3 and a pause at 2,
        // column 1 is not delivered twice.
        for (auto it = defines_.lower_bound(batch_.position); it != defines_.end(); ++it) {
            DefineSlot& d = it->second;
            batch_.position = d.position;
            if (d.position == 0 || d.position > columns) {
                outcome.status = FetchStatus::Error;
                outcome.error = MakeError(1007);
                return outcome;
            }
            const Value& v = row[d.position - 1];
            bool ok = true;
            if (d.dynamic && !d.callback) {
                // The first visit to a piecewise column moves no data; it only asks for a buffer.
                // The next call comes back to this same column.
                if (!pending_.active) {
                    pending_ = Pending();
                    pending_.active = true;
                    pending_.position = d.position;
                    outcome.status = FetchStatus::NeedPiece;
                    outcome.rows = batch_.done;
                    return outcome;
                }
                if (!DeliverPiece(v, &outcome)) return outcome;  // another piece is due
            } else if (d.dynamic) {
                ok = DeliverByCallback(d, v, batch_.done, &outcome);
            } else {
                ok = DeliverScalar(d, v, batch_.done, &outcome);
            }
            if (!ok) {
                outcome.status = FetchStatus::Error;
                return outcome;
            }
        }
        // Without this the next row would start at the last column of the one just finished.
        batch_.position = 0;
        ++batch_.done;
        ++nextRow_;
        ++rowsProcessed_;
    }
    outcome.rows = batch_.done;
    return outcome;
}

// Returns false only for conversion errors that must stop the fetch. Nulls and truncation count as
// delivered and are reported through the indicator, return code and outcome flags.
bool Statement::DeliverScalar(DefineSlot& d, const Value& v, ub4 row, FetchOutcome* outcome) {
    ub4 valueSkip = d.valueSkip ? d.valueSkip : static_cast<ub4>(d.size > 0 ? d.size : 0);
    char* value = Element(static_cast<char*>(d.value), valueSkip, row);
    sb2* indicator = Element(d.indicator, d.indicatorSkip, row);
    ub2* length = Element(d.length, d.lengthSkip, row);
    ub2* rcode = Element(d.rcode, d.rcodeSkip, row);
    if (v.IsNull()) {
        if (indicator)
            *indicator = -1;
        else
            outcome->nullWithoutIndicator = true;
        if (length) *length = 0;
        if (rcode) *rcode = 1405;
        return true;
    }
    ub4 written = 0, full = 0;
    // A define without a value buffer skips the conversion and reports success with length 0.
    int code = value ? ToExternal(v, d.type, value, d.size, &written, &full) : 0;
    if (code == 1406) {
        outcome->truncated = true;
        // The indicator carries the full length, such as 40 for a 40-byte value cut to fit; a
        // length beyond 32767 does not fit an sb2 and becomes -2.
        if (indicator) *indicator = static_cast<sb2>(full > 32767 ? -2 : full);
        if (rcode) *rcode = 1406;
    } else if (code) {
        outcome->error = MakeError(code);
        return false;
    } else {
        if (indicator) *indicator = 0;
        if (rcode) *rcode = 0;
    }
    if (length) *length = static_cast<ub2>(written > 65535 ? 65535 : written);
    return true;
}

// Asks the callback for a buffer per piece until the value is used up: 10 bytes into 4-byte
// buffers go out as 4, 4 and 2. A null or empty value still takes one call, so that its indicator
// and length can be set.
bool Statement::DeliverByCallback(DefineSlot& d, const Value& v, ub4 row, FetchOutcome* outcome) {
    const std::string bytes = PieceBytes(v);
    std::size_t offset = 0;
    ub1 piece = OCI_FIRST_PIECE;
    while (true) {
        dvoid* buffer = nullptr;
        ub4* length = nullptr;
        // The callback gets a copy to write to, so it cannot change which piece the loop sends
        // next.
        ub1 asked = piece;
        dvoid* indicator = nullptr;
        ub2* rcode = nullptr;
        sb4 answer = CallDefineCallback(d, row, &buffer, &length, &asked, &indicator, &rcode);
        if (answer != OCI_CONTINUE) {
            outcome->error = MakeError(24343);
            return false;
        }
        // The length is read as the buffer's capacity and then overwritten with the bytes
        // delivered.
        ub4 capacity = length ? *length : 0;
        std::size_t chunk = bytes.size() - offset < capacity ? bytes.size() - offset : capacity;
        if (buffer && chunk) std::memcpy(buffer, bytes.data() + offset, chunk);
        if (length) *length = static_cast<ub4>(chunk);
        if (indicator) *static_cast<sb2*>(indicator) = v.IsNull() ? -1 : 0;
        if (rcode) *rcode = 0;
        offset += chunk;
        if (v.IsNull() || offset >= bytes.size()) return true;
        if (chunk == 0 || !buffer) {  // a callback that gives no room would never finish
            outcome->error = MakeError(24343);
            return false;
        }
        piece = OCI_NEXT_PIECE;
    }
}

// Copies one piece per call and keeps the offset in the pending state. True means the value is
// complete and RunBatch may go on to the next column; false means it must return and wait.
bool Statement::DeliverPiece(const Value& v, FetchOutcome* outcome) {
    const std::string bytes = PieceBytes(v);
    ub4 capacity = pending_.length ? *pending_.length : 0;
    std::size_t chunk = bytes.size() - pending_.offset < capacity ? bytes.size() - pending_.offset : capacity;
    if (pending_.buffer && chunk) std::memcpy(pending_.buffer, bytes.data() + pending_.offset, chunk);
    if (pending_.length) *pending_.length = static_cast<ub4>(chunk);
    if (pending_.indicator) *pending_.indicator = v.IsNull() ? -1 : 0;
    if (pending_.rcode) *pending_.rcode = 0;
    pending_.offset += chunk;
    if (v.IsNull() || pending_.offset >= bytes.size()) {
        pending_ = Pending();
        return true;
    }
    // Forces a new SetPiece before each further piece, so the old buffer is not overwritten by a
    // repeated fetch.
    pending_.bufferSet = false;
    pending_.piece = OCI_NEXT_PIECE;
    outcome->status = FetchStatus::NeedPiece;
    outcome->rows = batch_.done;
    return false;
}

PieceRequest Statement::Piece() {
    PieceRequest r;
    if (!pending_.active) return r;
    auto it = defines_.find(pending_.position);
    r.define = it == defines_.end() ? nullptr : &it->second;
    // The zero-based index within the batch of the row being filled.
    r.iteration = batch_.done;
    r.piece = pending_.piece;
    return r;
}

// Only stores the pointers; the copy happens in the next Fetch, so they must stay valid until
// then, with the length holding the buffer's capacity.
OraError Statement::SetPiece(void* buffer, ub4* length, sb2* indicator, ub2* rcode) {
    if (!pending_.active) return MakeError(1002);
    pending_.buffer = buffer;
    pending_.length = length;
    pending_.indicator = indicator;
    pending_.rcode = rcode;
    pending_.bufferSet = true;
    return OraError();
}

}  // namespace ocisim

