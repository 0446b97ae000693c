// The OCI 8 call set: handles allocated from an environment, server attach and session, statements with
// binds and defines, array fetch, LONG pieces (callbacks or piece info), describes, error records.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oci_types.h"
#include "statement.h"

namespace ocisim {
namespace {

// Stored in each handle while it is alive. As compares it before it treats a pointer from the
// caller as a handle.
constexpr std::uint32_t kHandleMagic = 0x4f434938;
// Answered from Stmt::lastRows, which covers the latest fetch alone, while OCI_ATTR_ROW_COUNT asks
// the statement for its own count.
constexpr ub4 kAttrRowsFetched = 197;

struct Env;

// Common head of every object given to callers. Pointers leave as a Handle address and come back
// as void*, so the magic and type here are all that tells what they point to.
struct Handle {
    std::uint32_t magic = kHandleMagic;
    ub4 type = 0;
    Env* env = nullptr;
    // The caller's extra memory. It belongs to the handle and goes away with it, so the caller
    // must not free it.
    std::vector<char> userMemory;
    explicit Handle(ub4 t) : type(t) {}
    // Virtual because Env owns its children through Handle pointers and destroys them through that
    // type.
    virtual ~Handle() { magic = 0; }
};

// The last error of an error or environment handle (one handle may serve several threads).
class ErrorRecord {
public:
    // Replaces the previous error. Only one is kept, which is why OCIErrorGet knows record 1 and
    // no other.
    void Set(const OraError& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = e;
    }
    // Copies the record out under the lock, so the caller reads a consistent code and text even if
    // another thread sets a new error. Reading does not clear it.
    bool Get(OraError* e) const {
        std::lock_guard<std::mutex> lock(mutex_);
        *e = error_;
        // A code of zero counts as no error; the copy in *e is made in that case too.
        return error_.code != 0;
    }

private:
    mutable std::mutex mutex_;
    OraError error_;
};

// Owner of the handles and descriptors allocated from it. Binds, defines and params are not in
// children: their statement or describe handle owns them.
struct Env : Handle {
    Env() : Handle(OCI_HTYPE_ENV) { env = this; }
    std::mutex mutex;  // guards children
    // Held by pointer, so a handle keeps its address when the vector grows or other entries are
    // erased.
    std::vector<std::unique_ptr<Handle>> children;
    ErrorRecord errors;

    // Takes ownership and returns the address the caller will use. The env link is set first,
    // because the free calls reach Release through it.
    Handle* Adopt(std::unique_ptr<Handle> h) {
        h->env = this;
        std::lock_guard<std::mutex> lock(mutex);
        children.push_back(std::move(h));
        return children.back().get();
    }
    // Finds the handle by address and destroys it. It returns false when this environment does not
    // own the handle directly.
    bool Release(Handle* h) {
        // Declared outside the locked block so that it outlives the lock. Destroying a statement
        // also destroys its binds, defines and params, and other threads can allocate meanwhile.
        std::unique_ptr<Handle> doomed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = std::find_if(children.begin(), children.end(),
                                   [h](const std::unique_ptr<Handle>& p) { return p.get() == h; });
            if (it == children.end()) return false;
            doomed = std::move(*it);
            children.erase(it);
        }
        return true;  // destroyed outside the lock
    }
};

struct Error : Handle {
    Error() : Handle(OCI_HTYPE_ERROR) {}
    ErrorRecord errors;
};

// OCIServerAttach fills all three fields together. Detaching clears only the flag, so config and
// connect keep their last values.
struct Server : Handle {
    Server() : Handle(OCI_HTYPE_SERVER) {}
    std::shared_ptr<const ServerConfig> config;
    std::string connect;
    bool attached = false;
};

// The user name and password wait here until OCISessionBegin checks them. A null live pointer
// means that nobody is logged on through this handle.
struct Session : Handle {
    Session() : Handle(OCI_HTYPE_SESSION) {}
    std::string user, password;
    std::unique_ptr<ServerSession> live;
};

// Ties a server to a session for the calls that take a service context. Both pointers are
// borrowed; the environment owns the handles.
struct SvcCtx : Handle {
    SvcCtx() : Handle(OCI_HTYPE_SVCCTX) {}
    Server* server = nullptr;
    Session* session = nullptr;
};

// A describe result: a column, an object (table, view, synonym) or a list of columns.
struct Param : Handle {
    enum class Kind { Column, Object, List };
    Param() : Handle(OCI_DTYPE_PARAM) {}
    Kind kind = Kind::Column;
    bool implicit = false;  // a select-list column
    Column column;
    // PutText hands out addresses of these strings, not copies. That is why even the empty answer
    // is a member: it has to live as long as the handle.
    std::string name, schema, empty;
    ub1 ptype = OCI_PTYPE_COL;
    std::vector<std::unique_ptr<Param>> children;  // an object's column list, a list's columns
    // A statement for select-list columns, a describe handle for everything under a describe
    // result. OCIDescriptorFree uses it to decide whether there is anything to remove.
    Handle* owner = nullptr;
};

// Owns the whole result tree, so each param reached through it dies with this handle or with the
// next OCIDescribeAny on it.
struct Describe : Handle {
    Describe() : Handle(OCI_HTYPE_DESCRIBE) {}
    std::unique_ptr<Param> result;
};

struct Stmt;

// Has no data of its own, because the statement receives the bind's addresses as a BindSlot. It
// exists so that the caller gets a handle back.
struct Bind : Handle {
    Bind() : Handle(OCI_HTYPE_BIND) {}
};

// Links both ways: slot leads to the buffer description inside the statement, and stmt lets the
// piece calls get from a define handle to its statement.
struct Define : Handle {
    Define() : Handle(OCI_HTYPE_DEFINE) {}
    Stmt* stmt = nullptr;
    DefineSlot* slot = nullptr;
};

struct Stmt : Handle {
    Stmt() : Handle(OCI_HTYPE_STMT) {}
    Statement statement;
    std::vector<std::unique_ptr<Bind>> binds;
    std::vector<std::unique_ptr<Define>> defines;
    std::vector<std::unique_ptr<Param>> params;
    // Rows delivered by the latest fetch. OCIStmtExecute sets it to zero and FetchStatus8 updates
    // it.
    ub4 lastRows = 0;
};

// Serves types that need nothing beyond the tag and user memory: transaction handles and
// descriptors.
struct Generic : Handle {
    explicit Generic(ub4 t) : Handle(t) {}
};

// Turns a caller's pointer into a typed handle, or null if it is null, lacks the magic or has
// another type. The final cast checks nothing, so the type passed must be the one that belongs to
// T. As<Handle> accepts whichever type the caller names.
template <typename T>
T* As(const void* p, ub4 type) {
    if (!p) return nullptr;
    Handle* h = static_cast<Handle*>(const_cast<void*>(p));
    if (h->magic != kHandleMagic || h->type != type) return nullptr;
    return static_cast<T*>(h);
}

// The reverse of As. It goes through Handle* so that the address is the one As expects, and a null
// handle stays null.
template <typename Out>
Out* Expose(Handle* h) {
    return reinterpret_cast<Out*>(static_cast<void*>(h));
}

// Records the error and returns OCI_ERROR, so callers can return its result directly. If errhp is
// null or not an error handle, the record is dropped but the status is the same.
sword Fail(OCIError* errhp, const OraError& e) {
    if (Error* err = As<Error>(errhp, OCI_HTYPE_ERROR)) err->errors.Set(e);
    return OCI_ERROR;
}

// Null gives an empty string and a negative length means "read up to the terminator". Callers that
// hold an unsigned length cast it, so 4294967295 arrives as -1 and also selects the terminated
// form.
std::string Text(const OraText* s, sb4 length) {
    if (!s) return std::string();
    if (length < 0) return std::string(reinterpret_cast<const char*>(s));
    return std::string(reinterpret_cast<const char*>(s), static_cast<std::size_t>(length));
}

// The block is zero-filled. With a size of zero or no place for the address, nothing is allocated
// and *usrmempp keeps its old value.
void GiveUserMemory(Handle* h, size_t xtramem_sz, dvoid** usrmempp) {
    if (xtramem_sz && usrmempp) {
        h->userMemory.assign(xtramem_sz, 0);
        *usrmempp = h->userMemory.data();
    }
}

sword NewEnv(OCIEnv** envp, size_t xtramem_sz, dvoid** usrmempp) {
    if (!envp) return OCI_ERROR;
    // No other handle owns an environment. The caller holds it until OCIHandleFree deletes it.
    Env* env = new Env();
    GiveUserMemory(env, xtramem_sz, usrmempp);
    *envp = Expose<OCIEnv>(env);
    return OCI_SUCCESS;
}

// Null stands for an invalid context, one without a session, or a session that is not logged on.
// Callers that must tell a bad handle from a missing logon test the context first.
ServerSession* LiveSession(OCISvcCtx* svchp) {
    SvcCtx* svc = As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    if (!svc || !svc->session || svc->session->magic != kHandleMagic) return nullptr;
    return svc->session->live.get();
}

// Turns a fetch outcome into an OCI return code and an error record.
sword FetchStatus8(Stmt* stmt, OCIError* errhp, const FetchOutcome& outcome) {
    // Stored before the status is looked at, so the count can be read after every result. If a
    // fetch of 10 ends with no data after 3 rows, the caller can still ask and get 3.
    stmt->lastRows = outcome.rows;
    switch (outcome.status) {
        case FetchStatus::Error: return Fail(errhp, outcome.error);
        case FetchStatus::NeedPiece: return OCI_NEED_DATA;
        case FetchStatus::NoData: return OCI_NO_DATA;
        case FetchStatus::Ok: break;
    }
    // Tested before truncation, so a fetch with both conditions fails with 1405 instead of
    // returning success with info.
    if (outcome.nullWithoutIndicator) return Fail(errhp, MakeError(1405));
    if (outcome.truncated) {
        // Called only to record the error; its OCI_ERROR result is dropped because the rows were
        // delivered.
        Fail(errhp, MakeError(24345));
        return OCI_SUCCESS_WITH_INFO;
    }
    return OCI_SUCCESS;
}

// Works on a copy of the column, so the param does not depend on the column list it came from.
std::unique_ptr<Param> ColumnParam(const Column& c, bool implicit, Handle* owner) {
    auto p = std::make_unique<Param>();
    p->kind = Param::Kind::Column;
    p->column = c;
    p->name = c.name;
    p->implicit = implicit;
    p->owner = owner;
    return p;
}

// Writes exactly sizeof(T) bytes, so each caller names T explicitly: the width is part of the
// attribute's contract. Put<ub2> fills 2 bytes and reports a size of 2. memcpy makes no demand on
// the alignment of the target.
template <typename T>
sword Put(dvoid* attributep, ub4* sizep, T value) {
    if (!attributep) return OCI_ERROR;
    std::memcpy(attributep, &value, sizeof value);
    if (sizep) *sizep = sizeof value;
    return OCI_SUCCESS;
}

// Writes the address of the text, not its characters. The address holds until the string changes
// or its handle is destroyed. The reported size leaves out the terminator.
sword PutText(dvoid* attributep, ub4* sizep, const std::string& text) {
    if (!attributep) return OCI_ERROR;
    const OraText* p = reinterpret_cast<const OraText*>(text.c_str());
    std::memcpy(attributep, &p, sizeof p);
    if (sizep) *sizep = static_cast<ub4>(text.size());
    return OCI_SUCCESS;
}

// The kind decides which attributes exist. One that does not fit the kind falls out of both
// switches and ends in error 24315.
sword ParamAttribute(Param* p, dvoid* attributep, ub4* sizep, ub4 attrtype, OCIError* errhp) {
    switch (p->kind) {
        case Param::Kind::Column:
            switch (attrtype) {
                case OCI_ATTR_DATA_SIZE: return Put<ub2>(attributep, sizep, p->column.size);
                case OCI_ATTR_DATA_TYPE: return Put<ub2>(attributep, sizep, p->column.type);
                case OCI_ATTR_DISP_SIZE:
                    // Numbers report 40 and dates 9, whatever their stored size; other types
                    // report the column size.
                    return Put<ub2>(attributep, sizep,
                                    static_cast<ub2>(p->column.type == kNumber ? 40
                                                     : p->column.type == kDate ? 9
                                                                               : p->column.size));
                case OCI_ATTR_NAME: return PutText(attributep, sizep, p->name);
                case OCI_ATTR_PRECISION:
                    // The width depends on where the column came from: two signed bytes for a
                    // select-list column, one byte for a column of a described object. The wrong
                    // width would overrun or half fill the caller's variable.
                    if (p->implicit) return Put<sb2>(attributep, sizep, p->column.precision);
                    return Put<ub1>(attributep, sizep, static_cast<ub1>(p->column.precision));
                case OCI_ATTR_SCALE: return Put<sb1>(attributep, sizep, static_cast<sb1>(p->column.scale));
                case OCI_ATTR_IS_NULL: return Put<ub1>(attributep, sizep, p->column.nullable ? 1 : 0);
                case OCI_ATTR_TYPE_NAME:
                case OCI_ATTR_SCHEMA_NAME: return PutText(attributep, sizep, p->empty);
                case OCI_ATTR_PTYPE: return Put<ub1>(attributep, sizep, OCI_PTYPE_COL);
                default: break;
            }
            break;
        case Param::Kind::Object:
            switch (attrtype) {
                case OCI_ATTR_PTYPE: return Put<ub1>(attributep, sizep, p->ptype);
                case OCI_ATTR_NAME: return PutText(attributep, sizep, p->name);
                case OCI_ATTR_OBJ_SCHEMA:
                case OCI_ATTR_SCHEMA_NAME: return PutText(attributep, sizep, p->schema);
                case OCI_ATTR_NUM_COLS:
                    // A synonym has no columns to offer, so it gets 24315 here and for the column
                    // list.
                    if (p->ptype == OCI_PTYPE_SYN) break;
                    // The first child is the list that OCIDescribeAny adds to every object, so
                    // front() is valid even for an object without columns, which reports 0.
                    return Put<ub2>(attributep, sizep, static_cast<ub2>(p->children.front()->children.size()));
                case OCI_ATTR_LIST_COLUMNS:
                    if (p->ptype == OCI_PTYPE_SYN) break;
                    // The caller passes this list to OCIParamGet to reach the single columns.
                    return Put<OCIParam*>(attributep, sizep, Expose<OCIParam>(p->children.front().get()));
                default: break;
            }
            break;
        case Param::Kind::List:
            if (attrtype == OCI_ATTR_PTYPE) return Put<ub1>(attributep, sizep, OCI_PTYPE_LIST);
            break;
    }
    return Fail(errhp, MakeError(24315));
}

// Shared by both bind calls: a non-null name selects binding by name, otherwise the position
// counts. On failure no handle is created and *bindp is left alone.
sword BindCommon(Stmt* s, OCIBind** bindp, OCIError* errhp, const std::string* name, ub4 position,
                        dvoid* valuep, sb4 value_sz, ub2 dty, dvoid* indp, ub2* alenp, ub2* rcodep, ub4 mode) {
    if (mode & OCI_DATA_AT_EXEC) return Fail(errhp, MakeError(3115));  // piecewise binds are not offered
    BindSlot slot;
    slot.value = valuep;
    slot.size = value_sz;
    slot.type = dty;
    slot.indicator = static_cast<sb2*>(indp);
    slot.length = alenp;
    slot.rcode = rcodep;
    OraError error = name ? s->statement.BindByName(*name, slot, nullptr)
                          : s->statement.BindByPosition(position, slot, nullptr);
    if (error) return Fail(errhp, error);
    // Made only after the statement has accepted the bind. Binding the same placeholder again adds
    // another handle; the earlier one stays until the next prepare or the end of the statement.
    s->binds.push_back(std::make_unique<Bind>());
    s->binds.back()->env = s->env;
    if (bindp) *bindp = Expose<OCIBind>(s->binds.back().get());
    return OCI_SUCCESS;
}

}  // namespace
}  // namespace ocisim

using namespace ocisim;

extern "C" {

// Handles come from new, so the mode and the allocator callbacks have no effect.
sword OCIInitialize(ub4, dvoid*, OCIMallocFn, OCIReallocFn, OCIFreeFn) { return OCI_SUCCESS; }

sword OCIEnvInit(OCIEnv** envp, ub4, size_t xtramem_sz, dvoid** usrmempp) {
    return NewEnv(envp, xtramem_sz, usrmempp);
}

#ifndef OCISIM_WITHOUT_ENVCREATE
// Gives the same result as OCIEnvInit. Defining OCISIM_WITHOUT_ENVCREATE leaves the symbol out,
// and callers then have to use OCIEnvInit.
sword OCIEnvCreate(OCIEnv** envhpp, ub4, dvoid*, OCIMallocFn, OCIReallocFn, OCIFreeFn, size_t xtramem_sz,
                   dvoid** usrmempp) {
    return NewEnv(envhpp, xtramem_sz, usrmempp);
}
#endif

sword OCIReset(dvoid*, OCIError*) { return OCI_SUCCESS; }

// Only an environment is accepted as parent.
sword OCIHandleAlloc(const dvoid* parenth, dvoid** hndlpp, ub4 type, size_t xtramem_sz, dvoid** usrmempp) {
    Env* env = As<Env>(parenth, OCI_HTYPE_ENV);
    if (!env || !hndlpp) return OCI_INVALID_HANDLE;
    std::unique_ptr<Handle> h;
    switch (type) {
        case OCI_HTYPE_ERROR: h = std::make_unique<Error>(); break;
        case OCI_HTYPE_SVCCTX: h = std::make_unique<SvcCtx>(); break;
        case OCI_HTYPE_STMT: h = std::make_unique<Stmt>(); break;
        case OCI_HTYPE_DESCRIBE: h = std::make_unique<Describe>(); break;
        case OCI_HTYPE_SERVER: h = std::make_unique<Server>(); break;
        case OCI_HTYPE_SESSION: h = std::make_unique<Session>(); break;
        case OCI_HTYPE_TRANS: h = std::make_unique<Generic>(type); break;
        // Binds and defines land here too, because the bind and define calls create them.
        default: return OCI_INVALID_HANDLE;
    }
    // Has to come before Adopt, which takes the pointer out of h.
    GiveUserMemory(h.get(), xtramem_sz, usrmempp);
    *hndlpp = env->Adopt(std::move(h));
    return OCI_SUCCESS;
}

sword OCIHandleFree(dvoid* hndlp, ub4 type) {
    // An environment is in no child list, so it cannot go through Release and is handled first.
    if (Env* env = As<Env>(hndlp, OCI_HTYPE_ENV)) {
        if (type != OCI_HTYPE_ENV) return OCI_INVALID_HANDLE;
        delete env;  // with every handle allocated from it
        return OCI_SUCCESS;
    }
    // The type given must match the handle's own type, or the call is refused and nothing is
    // freed.
    Handle* h = As<Handle>(hndlp, type);
    if (!h) return OCI_INVALID_HANDLE;
    // The handle stays valid after this success, since the statement still owns it.
    if (type == OCI_HTYPE_BIND || type == OCI_HTYPE_DEFINE) return OCI_SUCCESS;  // freed with their statement
    return h->env->Release(h) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

sword OCIDescriptorAlloc(const dvoid* parenth, dvoid** descpp, ub4 type, size_t xtramem_sz, dvoid** usrmempp) {
    Env* env = As<Env>(parenth, OCI_HTYPE_ENV);
    if (!env || !descpp) return OCI_INVALID_HANDLE;
    if (type == OCI_DTYPE_PARAM) return OCI_ERROR;  // parameters come from describes only
    // The type is kept as the tag, so OCIDescriptorFree must be given the same type.
    auto d = std::make_unique<Generic>(type);
    GiveUserMemory(d.get(), xtramem_sz, usrmempp);
    *descpp = env->Adopt(std::move(d));
    return OCI_SUCCESS;
}

sword OCIDescriptorFree(dvoid* descp, ub4 type) {
    if (type == OCI_DTYPE_PARAM) {
        Param* p = As<Param>(descp, OCI_DTYPE_PARAM);
        if (!p) return OCI_INVALID_HANDLE;
        // Each OCIParamGet on a statement adds a param to its list. Erasing it here destroys it at
        // once, instead of letting the list grow until the next prepare or execute.
        if (Stmt* owner = As<Stmt>(p->owner, OCI_HTYPE_STMT)) {
            auto& list = owner->params;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [p](const std::unique_ptr<Param>& q) { return q.get() == p; }),
                       list.end());
        }
        return OCI_SUCCESS;  // parts of a describe result go with the describe handle
    }
    Handle* h = As<Handle>(descp, type);
    if (!h) return OCI_INVALID_HANDLE;
    return h->env->Release(h) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

sword OCIErrorGet(dvoid* hndlp, ub4 recordno, OraText*, sb4* errcodep, OraText* bufp, ub4 bufsiz, ub4 type) {
    OraError e;
    bool have = false;
    if (type == OCI_HTYPE_ERROR) {
        Error* err = As<Error>(hndlp, OCI_HTYPE_ERROR);
        if (!err) return OCI_INVALID_HANDLE;
        have = err->errors.Get(&e);
    } else if (type == OCI_HTYPE_ENV) {
        Env* env = As<Env>(hndlp, OCI_HTYPE_ENV);
        if (!env) return OCI_INVALID_HANDLE;
        have = env->errors.Get(&e);
    } else {
        return OCI_INVALID_HANDLE;
    }
    // There is one record per handle, so a caller that loops over record numbers gets its error at
    // 1 and OCI_NO_DATA at 2.
    if (!have || recordno != 1) {
        // Leaves an empty string, so a caller that prints the buffer without checking the status
        // shows no stale text.
        if (bufp && bufsiz) bufp[0] = '\0';
        return OCI_NO_DATA;
    }
    if (errcodep) *errcodep = e.code;
    if (bufp && bufsiz) {
        // Keeps one byte for the terminator. With a buffer of 10 and a text of 25 characters, 9
        // are copied and the terminator goes to index 9.
        std::size_t n = std::min<std::size_t>(e.text.size(), bufsiz - 1);
        std::memcpy(bufp, e.text.data(), n);
        bufp[n] = '\0';
    }
    return OCI_SUCCESS;
}

// Attributes not handled here end in 24315. A wrong target handle returns OCI_INVALID_HANDLE and
// leaves no error record.
sword OCIAttrSet(dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4 size, ub4 attrtype, OCIError* errhp) {
    Handle* h = As<Handle>(trgthndlp, trghndltyp);
    if (!h) return OCI_INVALID_HANDLE;
    switch (trghndltyp) {
        case OCI_HTYPE_SVCCTX: {
            SvcCtx* svc = static_cast<SvcCtx*>(h);
            if (attrtype == OCI_ATTR_SERVER) {
                // For handle attributes, attributep is the handle itself, not the address of a
                // variable that holds it.
                Server* server = As<Server>(attributep, OCI_HTYPE_SERVER);
                if (!server) return OCI_INVALID_HANDLE;
                svc->server = server;
                return OCI_SUCCESS;
            }
            if (attrtype == OCI_ATTR_SESSION) {
                Session* session = As<Session>(attributep, OCI_HTYPE_SESSION);
                if (!session) return OCI_INVALID_HANDLE;
                svc->session = session;
                return OCI_SUCCESS;
            }
            break;
        }
        case OCI_HTYPE_SESSION: {
            Session* session = static_cast<Session*>(h);
            // For text attributes, attributep points to the characters and size is their length.
            const OraText* value = static_cast<const OraText*>(attributep);
            if (attrtype == OCI_ATTR_USERNAME) {
                session->user = Text(value, static_cast<sb4>(size));
                return OCI_SUCCESS;
            }
            if (attrtype == OCI_ATTR_PASSWORD) {
                session->password = Text(value, static_cast<sb4>(size));
                return OCI_SUCCESS;
            }
            break;
        }
        case OCI_HTYPE_STMT:
            // Accepted so that callers which tune prefetching go on working. The value is dropped,
            // and reading it back gives 0.
            if (attrtype == OCI_ATTR_PREFETCH_ROWS || attrtype == OCI_ATTR_PREFETCH_MEMORY) return OCI_SUCCESS;
            break;
        default: break;
    }
    return Fail(errhp, MakeError(24315));
}

sword OCIAttrGet(const dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4* sizep, ub4 attrtype,
                 OCIError* errhp) {
    Handle* h = As<Handle>(trgthndlp, trghndltyp);
    if (!h) return OCI_INVALID_HANDLE;
    switch (trghndltyp) {
        case OCI_HTYPE_STMT: {
            Stmt* stmt = static_cast<Stmt*>(h);
            switch (attrtype) {
                case OCI_ATTR_STMT_TYPE: return Put<ub2>(attributep, sizep, stmt->statement.info().stmtType);
                case OCI_ATTR_PARAM_COUNT:
                    // A statement that is not a query reports 0 instead of an error, so callers
                    // can use the count to tell whether there are columns to define.
                    return Put<ub4>(attributep, sizep,
                                    stmt->statement.IsQuery() ? static_cast<ub4>(stmt->statement.columns().size()) : 0);
                case OCI_ATTR_ROW_COUNT: return Put<ub4>(attributep, sizep, stmt->statement.rowsProcessed());
                case kAttrRowsFetched: return Put<ub4>(attributep, sizep, stmt->lastRows);
                case OCI_ATTR_PREFETCH_ROWS:
                case OCI_ATTR_PREFETCH_MEMORY: return Put<ub4>(attributep, sizep, 0);
                default: break;
            }
            break;
        }
        case OCI_DTYPE_PARAM: return ParamAttribute(static_cast<Param*>(h), attributep, sizep, attrtype, errhp);
        case OCI_HTYPE_DESCRIBE: {
            Describe* d = static_cast<Describe*>(h);
            // Without a successful describe there is no result, and the request ends in 24315.
            if (attrtype == OCI_ATTR_PARAM && d->result)
                return Put<OCIParam*>(attributep, sizep, Expose<OCIParam>(d->result.get()));
            break;
        }
        case OCI_HTYPE_SVCCTX: {
            SvcCtx* svc = static_cast<SvcCtx*>(h);
            // A context without a server or session yields a null pointer with OCI_SUCCESS.
            if (attrtype == OCI_ATTR_SERVER) return Put<OCIServer*>(attributep, sizep, Expose<OCIServer>(svc->server));
            if (attrtype == OCI_ATTR_SESSION)
                return Put<OCISession*>(attributep, sizep, Expose<OCISession>(svc->session));
            break;
        }
        case OCI_HTYPE_SESSION:
            // The user name is the only session attribute that can be read back; asking for the
            // password gives 24315.
            if (attrtype == OCI_ATTR_USERNAME) return PutText(attributep, sizep, static_cast<Session*>(h)->user);
            break;
        default: break;
    }
    return Fail(errhp, MakeError(24315));
}

// Positions start at 1 on both routes. A statement gets a new param for each call, while a
// describe list returns the one it already has.
sword OCIParamGet(const dvoid* hndlp, ub4 htype, OCIError* errhp, dvoid** parmdpp, ub4 pos) {
    if (!parmdpp) return OCI_ERROR;
    if (htype == OCI_HTYPE_STMT) {
        Stmt* stmt = As<Stmt>(hndlp, OCI_HTYPE_STMT);
        if (!stmt) return OCI_INVALID_HANDLE;
        // The columns are known only after a describe, which OCIStmtExecute performs with or
        // without OCI_DESCRIBE_ONLY.
        if (!stmt->statement.described()) return Fail(errhp, MakeError(24338));
        const std::vector<Column>& columns = stmt->statement.columns();
        if (!stmt->statement.IsQuery() || pos < 1 || pos > columns.size()) return Fail(errhp, MakeError(24334));
        // Asking twice for the same position gives two separate handles. They last until freed, or
        // until the next execute or prepare clears the list.
        stmt->params.push_back(ColumnParam(columns[pos - 1], true, stmt));
        *parmdpp = stmt->params.back().get();
        return OCI_SUCCESS;
    }
    if (htype == OCI_DTYPE_PARAM) {
        Param* list = As<Param>(hndlp, OCI_DTYPE_PARAM);
        if (!list) return OCI_INVALID_HANDLE;
        if (list->kind != Param::Kind::List || pos < 1 || pos > list->children.size())
            return Fail(errhp, MakeError(24334));
        *parmdpp = list->children[pos - 1].get();
        return OCI_SUCCESS;
    }
    return OCI_INVALID_HANDLE;
}

sword OCIParamSet(dvoid*, ub4, OCIError*, const dvoid*, ub4, ub4) { return OCI_SUCCESS; }

sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len, ub4) {
    Server* server = As<Server>(srvhp, OCI_HTYPE_SERVER);
    if (!server) return OCI_INVALID_HANDLE;
    OraError error;
    std::shared_ptr<const ServerConfig> config = LoadServerConfig(&error);
    if (!config) return Fail(errhp, error);
    // A missing connect string becomes an empty one and goes through the same check as the others.
    std::string connect = Text(dblink, dblink ? dblink_len : 0);
    error = CheckConnectString(*config, connect);
    if (error) return Fail(errhp, error);
    // Stored only after every check has passed, so a failed attach leaves the handle as it was.
    server->config = config;
    server->connect = connect;
    server->attached = true;
    return OCI_SUCCESS;
}

sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4) {
    Server* server = As<Server>(srvhp, OCI_HTYPE_SERVER);
    if (!server) return OCI_INVALID_HANDLE;
    // Detaching twice, or without an attach, gives 3114.
    if (!server->attached) return Fail(errhp, MakeError(3114));
    server->attached = false;
    return OCI_SUCCESS;
}

// Needs an attached server in the context and the credentials already in the session handle. The
// order of the tests decides the error: no server gives 3114 before the credentials are looked at.
sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4) {
    SvcCtx* svc = As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    Session* session = As<Session>(usrhp, OCI_HTYPE_SESSION);
    if (!svc || !session) return OCI_INVALID_HANDLE;
    if (!svc->server || svc->server->magic != kHandleMagic || !svc->server->attached)
        return Fail(errhp, MakeError(3114));
    if (credt != OCI_CRED_RDBMS) return Fail(errhp, MakeError(1017));
    const ServerConfig& config = *svc->server->config;
    const UserEntry* entry = nullptr;
    OraError error = Authenticate(config, session->user, session->password, svc->server->connect, &entry);
    if (error) return Fail(errhp, error);
    // Replaces a server session that this handle may still hold from an earlier begin.
    session->live = std::make_unique<ServerSession>(svc->server->config, *entry);
    // The context takes the session by itself, so a separate OCIAttrSet for it is not needed.
    svc->session = session;
    return OCI_SUCCESS;
}

sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4) {
    SvcCtx* svc = As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    if (!svc) return OCI_INVALID_HANDLE;
    // Without a session handle, the one in the context is ended. A handle that is given but not
    // valid becomes null and is reported as 1012.
    Session* session = usrhp ? As<Session>(usrhp, OCI_HTYPE_SESSION) : svc->session;
    if (!session || !session->live) return Fail(errhp, MakeError(1012));
    session->live.reset();
    // The context may point to a different session than the one just ended; that one stays in
    // place.
    if (svc->session == session) svc->session = nullptr;
    return OCI_SUCCESS;
}

// Does in one call what attach, attribute setting and session begin do separately. The caller
// receives only the service context, from which OCILogoff finds the other two handles.
sword OCILogon(OCIEnv* envhp, OCIError* errhp, OCISvcCtx** svchp, const OraText* username, ub4 uname_len,
               const OraText* password, ub4 passwd_len, const OraText* dbname, ub4 dbname_len) {
    Env* env = As<Env>(envhp, OCI_HTYPE_ENV);
    if (!env || !svchp) return OCI_INVALID_HANDLE;
    dvoid *server = nullptr, *session = nullptr, *svc = nullptr;
    OCIHandleAlloc(env, &server, OCI_HTYPE_SERVER, 0, nullptr);
    OCIHandleAlloc(env, &session, OCI_HTYPE_SESSION, 0, nullptr);
    OCIHandleAlloc(env, &svc, OCI_HTYPE_SVCCTX, 0, nullptr);
    // The void pointer holds a Handle address, so it goes back through Handle before the cast to
    // the derived type.
    static_cast<Session*>(static_cast<Handle*>(session))->user = Text(username, static_cast<sb4>(uname_len));
    static_cast<Session*>(static_cast<Handle*>(session))->password = Text(password, static_cast<sb4>(passwd_len));
    sword status = OCIServerAttach(static_cast<OCIServer*>(server), errhp, dbname, static_cast<sb4>(dbname_len), 0);
    if (status == OCI_SUCCESS) {
        static_cast<SvcCtx*>(static_cast<Handle*>(svc))->server = static_cast<Server*>(static_cast<Handle*>(server));
        status = OCISessionBegin(static_cast<OCISvcCtx*>(svc), errhp, static_cast<OCISession*>(session), OCI_CRED_RDBMS, 0);
    }
    // Frees all three handles, so a failed logon leaves nothing behind in the environment. *svchp
    // is not touched, and the reason stays in errhp, which belongs to the caller.
    if (status != OCI_SUCCESS) {
        OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
        OCIHandleFree(session, OCI_HTYPE_SESSION);
        OCIHandleFree(server, OCI_HTYPE_SERVER);
        return status;
    }
    *svchp = static_cast<OCISvcCtx*>(svc);
    return OCI_SUCCESS;
}

// Ends the session, detaches the server and destroys all three handles. The caller must not use
// any of them afterwards.
sword OCILogoff(OCISvcCtx* svchp, OCIError* errhp) {
    SvcCtx* svc = As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    if (!svc) return OCI_INVALID_HANDLE;
    // Read now because OCISessionEnd clears the context's session pointer, while the handle still
    // has to be released below.
    Session* session = svc->session;
    Server* server = svc->server;
    // The status is ignored here and for the detach, so a session already ended or a server
    // already detached does not keep the handles from being freed.
    if (session) OCISessionEnd(svchp, errhp, Expose<OCISession>(session), 0);
    if (server) OCIServerDetach(Expose<OCIServer>(server), errhp, 0);
    // Has to be read before the context is released, as the two later calls still need it.
    Env* env = svc->env;
    env->Release(svc);
    if (session) env->Release(session);
    if (server) env->Release(server);
    return OCI_SUCCESS;
}

// Checks only that somebody is logged on; no data changes.
sword OCITransCommit(OCISvcCtx* svchp, OCIError* errhp, ub4) {
    if (!As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX)) return OCI_INVALID_HANDLE;
    return LiveSession(svchp) ? OCI_SUCCESS : Fail(errhp, MakeError(1012));
}

// Like commit, it only tests the logon and undoes nothing.
sword OCITransRollback(OCISvcCtx* svchp, OCIError* errhp, ub4) {
    if (!As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX)) return OCI_INVALID_HANDLE;
    return LiveSession(svchp) ? OCI_SUCCESS : Fail(errhp, MakeError(1012));
}

// Accepts any pointer that is not null and interrupts nothing.
sword OCIBreak(dvoid* hndlp, OCIError*) { return hndlp ? OCI_SUCCESS : OCI_INVALID_HANDLE; }

sword OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt, ub4 stmt_len, ub4, ub4) {
    Stmt* s = As<Stmt>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    if (!stmt || stmt_len == 0) return Fail(errhp, MakeError(24373));
    // Handles from the previous text end here, so the caller has to bind and define again after
    // each prepare.
    s->binds.clear();
    s->defines.clear();
    s->params.clear();
    // Needs no session and reports no error in the statement text; such errors appear at
    // OCIStmtExecute.
    s->statement.Prepare(Text(stmt, static_cast<sb4>(stmt_len)));
    return OCI_SUCCESS;
}

sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, ub4 position, dvoid* valuep, sb4 value_sz,
                   ub2 dty, dvoid* indp, ub2* alenp, ub2* rcodep, ub4, ub4*, ub4 mode) {
    Stmt* s = As<Stmt>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    return BindCommon(s, bindp, errhp, nullptr, position, valuep, value_sz, dty, indp, alenp, rcodep, mode);
}

sword OCIBindByName(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, const OraText* placeholder, sb4 placeh_len,
                    dvoid* valuep, sb4 value_sz, ub2 dty, dvoid* indp, ub2* alenp, ub2* rcodep, ub4, ub4*, ub4 mode) {
    Stmt* s = As<Stmt>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    // A negative length means that the name is terminated.
    const std::string name = Text(placeholder, placeh_len);
    return BindCommon(s, bindp, errhp, &name, 0, valuep, value_sz, dty, indp, alenp, rcodep, mode);
}

// Only position 0 is refused here. Each call makes a new define handle, even for a position
// defined before.
sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position, dvoid* valuep, sb4 value_sz,
                     ub2 dty, dvoid* indp, ub2* rlenp, ub2* rcodep, ub4 mode) {
    Stmt* s = As<Stmt>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    if (position < 1) return Fail(errhp, MakeError(1007));
    s->defines.push_back(std::make_unique<Define>());
    Define* d = s->defines.back().get();
    d->env = s->env;
    d->stmt = s;
    DefineSlot slot;
    slot.position = position;
    slot.value = valuep;
    slot.size = value_sz;
    slot.type = dty;
    slot.indicator = static_cast<sb2*>(indp);
    slot.length = rlenp;
    slot.rcode = rcodep;
    slot.dynamic = (mode & OCI_DYNAMIC_FETCH) != 0;
    // Lets OCIStmtGetPieceInfo name the handle for a pending piece, and OCIStmtSetPieceInfo check
    // that it was given the right one.
    slot.handle = d;
    // The later define calls write through this pointer, so the statement has to keep the slot at
    // the same address while more defines are added.
    d->slot = s->statement.Define(slot);
    if (defnp) *defnp = Expose<OCIDefine>(d);
    return OCI_SUCCESS;
}

// Each skip is the distance in bytes from one row's item to the next. For an array of structs of
// 48 bytes all four are 48.
sword OCIDefineArrayOfStruct(OCIDefine* defnp, OCIError*, ub4 pvskip, ub4 indskip, ub4 rlskip, ub4 rcskip) {
    Define* d = As<Define>(defnp, OCI_HTYPE_DEFINE);
    if (!d || !d->slot) return OCI_INVALID_HANDLE;
    d->slot->valueSkip = pvskip;
    d->slot->indicatorSkip = indskip;
    d->slot->lengthSkip = rlskip;
    d->slot->rcodeSkip = rcskip;
    return OCI_SUCCESS;
}

// Meant for a column defined with OCI_DYNAMIC_FETCH. The define must exist already, and a second
// call replaces the first callback and context.
sword OCIDefineDynamic(OCIDefine* defnp, OCIError*, dvoid* octxp, OCICallbackDefine ocbfp) {
    Define* d = As<Define>(defnp, OCI_HTYPE_DEFINE);
    if (!d || !d->slot) return OCI_INVALID_HANDLE;
    d->slot->callback = ocbfp;
    d->slot->callbackContext = octxp;
    return OCI_SUCCESS;
}

// The checks run from handles to logon to prepared text, so the first missing step names the
// error.
sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4, const OCISnapshot*,
                     OCISnapshot*, ub4 mode) {
    Stmt* s = As<Stmt>(stmtp, OCI_HTYPE_STMT);
    if (!s || !As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX)) return OCI_INVALID_HANDLE;
    ServerSession* session = LiveSession(svchp);
    if (!session) return Fail(errhp, MakeError(1012));
    if (!s->statement.prepared()) return Fail(errhp, MakeError(24337));
    // Params describe the columns of the earlier run, so handles from OCIParamGet end with each
    // execute, including one that only describes.
    s->params.clear();
    if (mode & OCI_DESCRIBE_ONLY) {
        OraError error = s->statement.Describe(*session);
        return error ? Fail(errhp, error) : OCI_SUCCESS;
    }
    OraError error = s->statement.Describe(*session);  // the server's parse errors come first
    if (error) return Fail(errhp, error);
    // For other statements iters must be at least 1. For a query, 0 means execute now and fetch
    // later.
    if (!s->statement.IsQuery() && iters == 0) return Fail(errhp, MakeError(24333));
    error = s->statement.Execute(*session);
    if (error) return Fail(errhp, error);
    // Reset before the optional fetch, so a query executed with 0 iterations reports 0 rows
    // fetched.
    s->lastRows = 0;
    // For a query iters is the number of rows to fetch at once: 10 executes and asks for 10 rows
    // in the same call, with the same return codes as OCIStmtFetch.
    if (s->statement.IsQuery() && iters > 0) return FetchStatus8(s, errhp, s->statement.Fetch(iters));
    return OCI_SUCCESS;
}

sword OCIStmtFetch(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2, ub4) {
    Stmt* s = As<Stmt>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    // Zero rows cancels the cursor, except while a LONG piece is pending. Then the call has to go
    // on to Fetch, or the column would be cut off midway.
    if (nrows == 0 && !s->statement.PiecePending()) {
        s->statement.Cancel();
        return OCI_SUCCESS;
    }
    return FetchStatus8(s, errhp, s->statement.Fetch(nrows));
}

sword OCIStmtGetPieceInfo(OCIStmt* stmtp, OCIError* errhp, dvoid** hndlpp, ub4* typep, ub1* in_outp, ub4* iterp,
                          ub4* idxp, ub1* piecep) {
    Stmt* s = As<Stmt>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    if (!s->statement.PiecePending()) return Fail(errhp, MakeError(1002));
    PieceRequest piece = s->statement.Piece();
    if (hndlpp) *hndlpp = piece.define ? piece.define->handle : nullptr;
    // Piecewise binds are refused in BindCommon, so a pending piece belongs to a define and its
    // data goes out to the caller.
    if (typep) *typep = OCI_HTYPE_DEFINE;
    if (in_outp) *in_outp = OCI_PARAM_OUT;
    if (iterp) *iterp = piece.iteration;
    if (idxp) *idxp = 0;
    if (piecep) *piecep = piece.piece;
    return OCI_SUCCESS;
}

sword OCIStmtSetPieceInfo(dvoid* hndlp, ub4 type, OCIError* errhp, const dvoid* bufp, ub4* alenp, ub1,
                          const dvoid* indp, ub2* rcodep) {
    Define* d = As<Define>(hndlp, OCI_HTYPE_DEFINE);
    if (!d || type != OCI_HTYPE_DEFINE || !d->stmt) return OCI_INVALID_HANDLE;
    PieceRequest piece = d->stmt->statement.Piece();
    // The buffer must be for the define that is waiting. Another define of the same statement, or
    // no pending piece, gives 1002.
    if (!piece.define || piece.define->handle != d) return Fail(errhp, MakeError(1002));
    // The signature has const pointers, but fetched data is written to the caller's memory, so the
    // const is cast away.
    OraError error = d->stmt->statement.SetPiece(const_cast<dvoid*>(bufp), alenp,
                                                 static_cast<sb2*>(const_cast<dvoid*>(indp)), rcodep);
    return error ? Fail(errhp, error) : OCI_SUCCESS;
}

sword OCIDescribeAny(OCISvcCtx* svchp, OCIError* errhp, dvoid* objptr, ub4 objnm_len, ub1 objptr_typ, ub1,
                     ub1 objtyp, OCIDescribe* dschp) {
    Describe* d = As<Describe>(dschp, OCI_HTYPE_DESCRIBE);
    if (!d || !As<SvcCtx>(svchp, OCI_HTYPE_SVCCTX)) return OCI_INVALID_HANDLE;
    ServerSession* session = LiveSession(svchp);
    if (!session) return Fail(errhp, MakeError(1012));
    if (objptr_typ != OCI_OTYPE_NAME || !objptr) return Fail(errhp, MakeError(24372));
    std::string name(static_cast<const char*>(objptr), objnm_len);
    std::string schema;
    // Splits at the first dot: "HR.JOBS" gives schema HR and name JOBS, while "JOBS" leaves the
    // schema empty.
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        schema = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    // Dropped before the lookup, so after a failed describe the handle has no result, and params
    // from the earlier one are no longer valid.
    d->result.reset();
    const ObjectDef* object = session->config().FindObject(schema, name);
    // OCI_PTYPE_UNK accepts any kind of object. Otherwise the kind must match, so asking for a
    // table by the name of a view gives 4043.
    if (!object || (objtyp != OCI_PTYPE_UNK && objtyp != object->ptype))
        return Fail(errhp, MakeError(4043, Upper(std::string(static_cast<const char*>(objptr), objnm_len))));
    auto result = std::make_unique<Param>();
    result->kind = Param::Kind::Object;
    result->name = Upper(object->name);
    // An object without a schema of its own is reported under the name of the logged-on user.
    result->schema = Upper(object->schema.empty() ? session->user().name : object->schema);
    result->ptype = static_cast<ub1>(object->ptype);
    result->owner = d;
    // Builds the tree that ParamAttribute and OCIParamGet walk: the object, below it one list, and
    // below that the columns in their defined order. The list is made for synonyms too, though its
    // attributes are refused for them.
    auto list = std::make_unique<Param>();
    list->kind = Param::Kind::List;
    list->owner = d;
    // Passing false marks these as columns of an object, which makes their precision one byte
    // wide.
    for (const Column& c : object->data.columns) list->children.push_back(ColumnParam(c, false, d));
    result->children.push_back(std::move(list));
    d->result = std::move(result);
    return OCI_SUCCESS;
}

}  // extern "C"
