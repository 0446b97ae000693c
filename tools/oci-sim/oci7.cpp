// The OCI 7 call set: logon data areas, cursors, binds, defines, array fetch, LONG pieces.
//
// The caller owns the 64-byte data areas; the client's own state for a logon or a cursor is a heap
// object whose address the area's reserved pointer holds.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oci_types.h"
#include "statement.h"

namespace ocisim {
namespace {

// Tags that tell the two kinds of state apart. Logon and cursor areas both keep a plain pointer in
// `rcsp`, so LogonOf and CursorOf compare the tag before using the object. `magic` has to stay the
// first member of both structs, or a pointer of the other kind would be checked at the wrong
// place.
constexpr std::uint32_t kLogonMagic = 0x4f374c44;
constexpr std::uint32_t kCursorMagic = 0x4f374344;

struct Logon;

// State behind one cursor area. The logon's list owns it; the back pointer leads to the session
// the statement runs in and to the place where errors are kept.
struct Cursor {
    std::uint32_t magic = kCursorMagic;
    Logon* logon = nullptr;
    Statement statement;
    ~Cursor() { magic = 0; }
};

// State behind one logon area, owning the session and its cursors. Members are destroyed in
// reverse order, so the cursors go before the session. `lastError` holds the full text that the
// area's numeric fields cannot carry; a later success does not clear it.
struct Logon {
    std::uint32_t magic = kLogonMagic;
    std::unique_ptr<ServerSession> session;
    std::vector<std::unique_ptr<Cursor>> cursors;
    OraError lastError;
    ~Logon() { magic = 0; }
};

// Gives null for a missing area, an empty pointer or a wrong tag, which the calls that take a
// logon area mostly answer with 1012.
Logon* LogonOf(Lda_Def* lda) {
    if (!lda || !lda->rcsp) return nullptr;
    Logon* logon = static_cast<Logon*>(lda->rcsp);
    return logon->magic == kLogonMagic ? logon : nullptr;
}

// The cursor calls answer a null result with 1001 in the area, or with a bare -1 when there is no
// area to write to.
Cursor* CursorOf(Cda_Def* cda) {
    if (!cda || !cda->rcsp) return nullptr;
    Cursor* cursor = static_cast<Cursor*>(cda->rcsp);
    return cursor->magic == kCursorMagic ? cursor : nullptr;
}

// The V2-compatible code that OCI 7 calls return and keep in v2_rc.
sword V2Code(int code) {
    // End of data becomes 4 and an unknown select-list position -303; other codes are negated, so
    // 942 gives -942. Codes above 32767 are held at -32767 because `v2_rc` is a signed 16-bit
    // field.
    switch (code) {
        case 0: return 0;
        case 1403: return 4;
        case 1007: return -303;
        default: return code > 32767 ? -32767 : -code;
    }
}

// Each code is stored twice, positive in `rc` and in the V2 form in `v2_rc`, and the V2 form is
// also the call's result. After a 1403 the caller sees 4 returned but 1403 in `rc`.
sword Status(Cda_Def* area, int code) {
    area->rc = static_cast<ub2>(code);
    area->v2_rc = static_cast<sb2>(V2Code(code));
    return V2Code(code);
}

// Use this instead of Status when the message has detail of its own: the record is kept on the
// logon, where oerhms finds it. Status alone leaves the previous record in place.
sword Fail(Cda_Def* area, Logon* logon, const OraError& error) {
    if (logon) logon->lastError = error;
    return Status(area, error.code);
}

// A negative length means the string is NUL-terminated; a length of 0 gives an empty string even
// if characters follow.
std::string Text(const text* s, sword length) {
    if (!s) return std::string();
    if (length < 0) return std::string(reinterpret_cast<const char*>(s));
    return std::string(reinterpret_cast<const char*>(s), static_cast<std::size_t>(length));
}

// Cuts the message to leave room for the terminator, which is written whenever the buffer has any
// size.
void CopyMessage(const std::string& message, text* buf, std::size_t size) {
    if (!buf || size == 0) return;
    std::size_t n = std::min(message.size(), size - 1);
    std::memcpy(buf, message.data(), n);
    buf[n] = '\0';
}

// Fetch result as OCI 7 reports it: 1403 at the end, 3130 for a pending LONG piece.
sword FetchStatus7(Cursor* c, Cda_Def* cda, const FetchOutcome& outcome) {
    // Set before the outcome is examined, so the caller also gets the row count when the fetch
    // ends in 1403, 3130 or an error.
    cda->rpc = c->statement.rowsProcessed();
    switch (outcome.status) {
        case FetchStatus::Error: return Fail(cda, c->logon, outcome.error);
        case FetchStatus::NeedPiece: return Status(cda, 3130);
        case FetchStatus::NoData: return Status(cda, 1403);
        case FetchStatus::Ok: break;
    }
    // These column conditions come with an otherwise successful fetch. If both occurred, the
    // missing indicator is the one reported.
    if (outcome.nullWithoutIndicator) return Fail(cda, c->logon, MakeError(1405));
    if (outcome.truncated) return Fail(cda, c->logon, MakeError(1406));
    return Status(cda, 0);
}

// Describes the statement on first need, for oparse and odescr alike. Once it is described the
// result is 0 and the area is left untouched.
sword Describe7(Cursor* c, Cda_Def* cda) {
    if (c->statement.described()) return 0;
    OraError error = c->statement.Describe(*c->logon->session);
    return error ? Fail(cda, c->logon, error) : 0;
}

// The bind slot of an OCI 7 bind call, and the bind itself with its status on the cursor.
BindSlot SlotOf(ub1* value, sb4 size, sword type, sb2* indicator) {
    BindSlot slot;
    slot.value = value;
    slot.size = size;
    slot.type = static_cast<ub2>(type);
    slot.indicator = indicator;
    return slot;
}

// The last step shared by the bind calls by name, by number and with per-element arrays, so that
// they report errors alike.
sword BindOci7(Cda_Def* cursor, Cursor& c, const std::string& name, const BindSlot& slot) {
    OraError error = c.statement.BindByName(name, slot, nullptr);
    return error ? Fail(cursor, c.logon, error) : Status(cursor, 0);
}

}  // namespace
}  // namespace ocisim

using namespace ocisim;

extern "C" {

sword opinit(eword) { return 0; }

sword olog(Lda_Def* lda, ub1* hda, text* uid, sword uidl, text* pswd, sword pswdl, text* conn, sword connl, ub4) {
    if (!lda) return -1;
    // Cleared first, so that after a failed logon LogonOf finds no state in this area.
    lda->rcsp = nullptr;
    std::string user = Text(uid, uidl);
    std::string password = Text(pswd, pswdl);
    std::string connect = Text(conn, connl);
    // "user/password@connect" in the user name, as OCI 7 allows
    if (password.empty() && !pswd) {
        // The connect string is cut off first so that it does not end up in the password: "u/p@db"
        // gives connect "db" and leaves "u/p", which then splits into "u" and "p". This happens
        // only when no password pointer was passed.
        std::size_t at = user.find('@');
        if (at != std::string::npos && connect.empty()) {
            connect = user.substr(at + 1);
            user.resize(at);
        }
        std::size_t slash = user.find('/');
        if (slash != std::string::npos) {
            password = user.substr(slash + 1);
            user.resize(slash);
        }
    }
    OraError error;
    std::shared_ptr<const ServerConfig> config = LoadServerConfig(&error);
    const UserEntry* entry = nullptr;
    // Without a configuration the error set by LoadServerConfig stands. `entry` is dereferenced
    // further down only once `error` is known to be clear.
    if (config) error = Authenticate(*config, user, password, connect, &entry);
    // No logon object exists yet to hold the message, so only the code survives and oerhms will
    // build its text from the table.
    if (error) return Status(lda, error.code);
    auto logon = std::make_unique<Logon>();
    logon->session = std::make_unique<ServerSession>(config, *entry);
    lda->rcsp = logon.get();
    // The host data area gets a copy of the pointer, by memcpy because it is a plain byte array.
    if (hda) std::memcpy(hda, &lda->rcsp, sizeof lda->rcsp);
    // From here the data area holds the only pointer to the object, and ologof is what deletes it.
    // Releasing the unique_ptr keeps the object alive after this call returns.
    logon.release();
    return Status(lda, 0);
}

sword ologof(Lda_Def* lda) {
    Logon* logon = LogonOf(lda);
    if (!logon) return Status(lda, 1012);
    // Takes the session and the cursors still in its list along.
    delete logon;
    lda->rcsp = nullptr;
    return Status(lda, 0);
}

sword ocom(Lda_Def* lda) { return LogonOf(lda) ? Status(lda, 0) : Status(lda, 1012); }

sword obreak(Lda_Def* lda) { return LogonOf(lda) ? 0 : Status(lda, 1012); }

sword oerhms(Lda_Def* lda, sb2 rcode, text* buf, sword bufsiz) {
    Logon* logon = LogonOf(lda);
    // Accepts the code in either form, so 942 from `rc` and -942 from `v2_rc` find the same
    // message.
    int code = rcode < 0 ? -rcode : rcode;
    // The kept text is used only if it belongs to the code asked for; otherwise the caller gets
    // the general message of the table, without details such as PL/SQL line numbers.
    std::string message = logon && logon->lastError.code == code ? logon->lastError.text : MakeError(code).text;
    if (bufsiz <= 0) return 0;
    CopyMessage(message, buf, static_cast<std::size_t>(bufsiz));
    return static_cast<sword>(std::strlen(reinterpret_cast<char*>(buf)));
}

sword oermsg(sb2 rcode, text* buf) {
    // the caller's buffer has no size: OCI 7 documents 512 bytes as enough
    CopyMessage(MakeError(rcode < 0 ? -rcode : rcode).text, buf, 512);
    return 0;
}

sword oopen(Cda_Def* cursor, Lda_Def* lda, text*, sword, sword, text*, sword) {
    if (!cursor) return -1;
    Logon* logon = LogonOf(lda);
    // Read before the area is cleared. The old value is only compared with this logon's cursors
    // and not followed, so leftover bytes in a fresh area merely fail to match.
    void* previous = cursor->rcsp;
    std::memset(cursor, 0, 40);  // the documented fields
    if (!logon) return Status(cursor, 1012);
    for (auto& c : logon->cursors) {
        if (c.get() == previous) {  // opened again: the same cursor, emptied
            c->statement.Prepare(std::string());
            cursor->rcsp = c.get();
            return Status(cursor, 0);
        }
    }
    // The list holds pointers to the cursors, so their addresses in the callers' areas stay valid
    // when the vector grows.
    logon->cursors.push_back(std::make_unique<Cursor>());
    logon->cursors.back()->logon = logon;
    cursor->rcsp = logon->cursors.back().get();
    return Status(cursor, 0);
}

sword oclose(Cda_Def* cursor) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    // Erasing the list entry destroys the cursor, so `c` must not be used after it. The area's
    // pointer is then cleared, which makes later calls on this area answer 1001.
    auto& list = c->logon->cursors;
    list.erase(std::remove_if(list.begin(), list.end(), [c](const std::unique_ptr<Cursor>& p) { return p.get() == c; }),
               list.end());
    cursor->rcsp = nullptr;
    return Status(cursor, 0);
}

sword oparse(Cda_Def* cursor, text* sqlstm, sb4 sqllen, sword defflg, ub4) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    if (!sqlstm) return Fail(cursor, c->logon, MakeError(900));
    c->statement.Prepare(Text(sqlstm, sqllen));
    // the SQL function code, known to the client from the statement's first keyword
    cursor->ft = c->statement.info().sqlFunction;
    cursor->fc = static_cast<ub1>(c->statement.info().sqlFunction);
    cursor->rpc = 0;
    // With `defflg` 0 the statement is described at once, so a describe error already comes back
    // from the parse. Otherwise odescr does it when first asked.
    if (!defflg) {
        sword status = Describe7(c, cursor);
        if (status) return status;
    }
    return Status(cursor, 0);
}

sword obndrv(Cda_Def* cursor, text* sqlvar, sword sqlvl, ub1* progv, sword progvl, sword ftype, sword, sb2* indp,
             text*, sword, sword) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    return BindOci7(cursor, *c, Text(sqlvar, sqlvl), SlotOf(progv, progvl, ftype, indp));
}

sword obndrn(Cda_Def* cursor, sword sqlvn, ub1* progv, sword progvl, sword ftype, sword, sb2* indp, text*, sword,
             sword) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    // A bind by number is passed on as a name made of its digits, so position 1 is bound as "1".
    return BindOci7(cursor, *c, std::to_string(sqlvn), SlotOf(progv, progvl, ftype, indp));
}

sword obindps(Cda_Def* cursor, ub1 opcode, text* sqlvar, sb4 sqlvl, ub1* pvctx, sb4 progvl, sword ftype, sword,
              sb2* indp, ub2* alen, ub2* arcode, sb4, sb4, sb4, sb4, ub4, ub4*, text*, sb4, sword) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    if (opcode != OCI7_OP_STRUCT_ARRAY) return Fail(cursor, c->logon, MakeError(3115));  // piecewise binds
    BindSlot slot = SlotOf(pvctx, progvl, ftype, indp);
    slot.length = alen;
    slot.rcode = arcode;
    return BindOci7(cursor, *c, Text(sqlvar, sqlvl), slot);
}

sword odefin(Cda_Def* cursor, sword pos, ub1* buf, sword bufl, sword ftype, sword, sb2* indp, text*, sword, sword,
             ub2* rlen, ub2* rcode) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    // Positions count from 1. The check has to come before the cast, which would turn -1 into
    // 4294967295.
    if (pos < 1) return Fail(cursor, c->logon, MakeError(1007));
    DefineSlot slot;
    slot.position = static_cast<ub4>(pos);
    slot.value = buf;
    slot.size = bufl;
    slot.type = static_cast<ub2>(ftype);
    slot.indicator = indp;
    slot.length = rlen;
    slot.rcode = rcode;
    c->statement.Define(slot);
    return Status(cursor, 0);
}

sword odefinps(Cda_Def* cursor, ub1 opcode, sword pos, ub1* bufctx, sb4 bufl, sword ftype, sword, sb2* indp, text*,
               sb4, sword, ub2* rlen, ub2* rcode, sb4 pv_skip, sb4 ind_skip, sb4 alen_skip, sb4 rc_skip) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    if (pos < 1) return Fail(cursor, c->logon, MakeError(1007));
    DefineSlot slot;
    slot.position = static_cast<ub4>(pos);
    slot.size = bufl;
    slot.type = static_cast<ub2>(ftype);
    slot.indicator = indp;
    slot.length = rlen;
    slot.rcode = rcode;
    if (opcode == OCI7_OP_PIECEWISE) {
        // A piecewise define has no buffer yet: `bufctx` is only the caller's context, and osetpi
        // supplies the memory for each piece during the fetch.
        slot.dynamic = true;
        slot.handle = bufctx;  // handed back by ogetpi
    } else if (opcode == OCI7_OP_STRUCT_ARRAY) {
        slot.value = bufctx;
        // Distances between the elements of consecutive rows. A value skip that is not positive
        // becomes 0, while the other three then keep the defaults of DefineSlot.
        slot.valueSkip = static_cast<ub4>(pv_skip > 0 ? pv_skip : 0);
        if (ind_skip > 0) slot.indicatorSkip = static_cast<ub4>(ind_skip);
        if (alen_skip > 0) slot.lengthSkip = static_cast<ub4>(alen_skip);
        if (rc_skip > 0) slot.rcodeSkip = static_cast<ub4>(rc_skip);
    } else {
        return Fail(cursor, c->logon, MakeError(3115));
    }
    c->statement.Define(slot);
    return Status(cursor, 0);
}

sword odescr(Cda_Def* cursor, sword pos, sb4* dbsize, sb2* dbtype, sb1* cbuf, sb4* cbufl, sb4* dsize, sb2* prec,
             sb2* scale, sb2* nullok) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    if (sword status = Describe7(c, cursor)) return status;
    const std::vector<Column>& columns = c->statement.columns();
    // Statements without a select list and positions outside 1 to the column count give 1007; the
    // position is tested for being at least 1 before it is made unsigned.
    if (!c->statement.IsQuery() || pos < 1 || static_cast<std::size_t>(pos) > columns.size())
        return Status(cursor, 1007);
    const Column& col = columns[static_cast<std::size_t>(pos) - 1];
    if (dbsize) *dbsize = col.size;
    if (dbtype) *dbtype = static_cast<sb2>(col.type);
    if (cbuf && cbufl) {
        // On entry `*cbufl` is the buffer's capacity, on return the number of characters copied. A
        // name of 5 characters with a capacity of 3 is cut to 3, and no terminator is added.
        std::size_t n = std::min(col.name.size(), static_cast<std::size_t>(*cbufl > 0 ? *cbufl : 0));
        std::memcpy(cbuf, col.name.data(), n);
        *cbufl = static_cast<sb4>(n);
    } else if (cbufl) {
        *cbufl = static_cast<sb4>(col.name.size());
    }
    // Display width rather than storage: 40 for numbers, 9 for dates, and the column's own size
    // for the rest.
    if (dsize) *dsize = col.type == kNumber ? 40 : col.type == kDate ? 9 : col.size;
    if (prec) *prec = col.precision;
    if (scale) *scale = col.scale;
    if (nullok) *nullok = col.nullable ? 1 : 0;
    return Status(cursor, 0);
}

sword oexec(Cda_Def* cursor) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    OraError error = c->statement.Execute(*c->logon->session);
    // Reset ahead of the error check, so a failed execution does not leave the count of an earlier
    // one.
    cursor->rpc = 0;
    if (error) return Fail(cursor, c->logon, error);
    if (!c->statement.IsQuery()) cursor->rpc = 1;
    return Status(cursor, 0);
}

sword oexfet(Cda_Def* cursor, ub4 nrows, sword cancel, sword) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    OraError error = c->statement.Execute(*c->logon->session);
    cursor->rpc = 0;
    if (error) return Fail(cursor, c->logon, error);
    if (!c->statement.IsQuery()) return Status(cursor, 0);
    FetchOutcome outcome = c->statement.Fetch(nrows);
    sword status = FetchStatus7(c, cursor, outcome);
    // The cursor is cancelled only after FetchStatus7 has read the row count. While a LONG piece
    // is pending the cancel is left out, because the row is still being delivered and the caller
    // has to go on with ogetpi, osetpi and another fetch.
    if (cancel && outcome.status != FetchStatus::NeedPiece) c->statement.Cancel();
    return status;
}

sword ofen(Cda_Def* cursor, sword nrows) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    // A row count of zero or less fetches one row; a plain cast would turn a negative count into a
    // huge one.
    return FetchStatus7(c, cursor, c->statement.Fetch(nrows > 0 ? static_cast<ub4>(nrows) : 1));
}

sword ofetch(Cda_Def* cursor) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    return FetchStatus7(c, cursor, c->statement.Fetch(1));
}

#ifndef OCISIM_WITHOUT_OGETPI
// Second step of the piecewise loop: a fetch returns 3130, this call tells which piece is wanted,
// osetpi supplies its buffer, and the fetch is called again. Without a pending piece the answer is
// 1002.
sword ogetpi(Cda_Def* cursor, ub1* piecep, dvoid** ctxpp, ub4* iterp, ub4* indexp) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    if (!c->statement.PiecePending()) return Fail(cursor, c->logon, MakeError(1002));
    PieceRequest piece = c->statement.Piece();
    if (piecep) *piecep = piece.piece;
    // The context given to odefinps comes back here, which lets the caller tell which define the
    // piece belongs to; `iterp` gives the row within the fetch.
    if (ctxpp) *ctxpp = piece.define ? piece.define->handle : nullptr;
    if (iterp) *iterp = piece.iteration;
    if (indexp) *indexp = 0;
    return Status(cursor, 0);
}
#endif

sword osetpi(Cda_Def* cursor, ub1, dvoid* bufp, ub4* lenp) {
    Cursor* c = CursorOf(cursor);
    if (!c) return cursor ? Status(cursor, 1001) : -1;
    PieceRequest piece = c->statement.Piece();
    sb2* indicator = nullptr;
    ub2* rcode = nullptr;
    if (piece.define) {  // the piece's row of the define's arrays
        // The skips are distances in bytes, hence the detour through char*. With a skip of 2 and
        // iteration 3 the indicator lies 6 bytes after the first; a define without an indicator or
        // return code array passes null on.
        if (piece.define->indicator)
            indicator = reinterpret_cast<sb2*>(reinterpret_cast<char*>(piece.define->indicator) +
                                               static_cast<std::size_t>(piece.define->indicatorSkip) * piece.iteration);
        if (piece.define->rcode)
            rcode = reinterpret_cast<ub2*>(reinterpret_cast<char*>(piece.define->rcode) +
                                           static_cast<std::size_t>(piece.define->rcodeSkip) * piece.iteration);
    }
    OraError error = c->statement.SetPiece(bufp, lenp, indicator, rcode);
    return error ? Fail(cursor, c->logon, error) : Status(cursor, 0);
}

}  // extern "C"
