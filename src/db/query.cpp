/*
 * Runs one SQL text at a time on a connection's statement handle and passes itself to that handle
 * as the data set to fill. SetSQL drops the former statement and stores the text, Execute opens,
 * parses, binds and executes, and FetchMore asks for further batches. Queries on one connection
 * share its handle, so closing or executing one disturbs the other.
 */
#include "db/query.h"

#include "db/db_session.h"
#include "db/oracle_connection.h"
#include "db/statement_handle.h"
#include "exceptions/exceptions.h"

namespace db {

Query::Query(DBSession& session, uint32_t capacity, uint32_t batchSize)
    : DataSet(capacity, batchSize), connection_(session.RequestConnection()), leased_(true) {}

Query::Query(OracleConnection& connection, uint32_t capacity, uint32_t batchSize)
    : DataSet(capacity, batchSize), connection_(connection), leased_(false) {}

Query::~Query() {
    try {
        // The statement is closed while the lease is still held; after the release another holder
        // may already be using the same handle.
        connection_.Statement().Close();
        if (leased_) connection_.release();
    } catch (...) {
        // a destructor must not throw; the lease stays with the thread that holds it
    }
}

void Query::Reset() {
    connection_.Statement().Close();
    ClearRows();
    text_.clear();
    binds_.clear();
}

void Query::SetSQL(const std::string& text) {
    Reset();
    text_ = text;
}

void Query::SetSQL(const char* text) {
    Reset();
    if (text) text_ = text;
}

bool Query::Execute(int /*flag*/, bool commit) {
    StatementHandle& handle = connection_.Statement();
    // Checked before the handle is opened, so a missing bind value raises without touching the
    // statement.
    for (const DBParameter& parameter : binds_)
        if (!parameter.isSet)
            throw exceptions::ExceptionBase("Query", "Query", "Execute", "All bind variables are not set in Korvu");
    // Every execution describes the columns afresh.
    RemoveColumns();
    handle.Oopen();
    handle.Oparse(text_);
    for (const DBParameter& parameter : binds_) handle.Obndrv(parameter.name.c_str(), parameter.value);
    const int status = handle.Oexec(this);
    UpdateFields(status);
    if (commit) handle.Commit();
    return true;
}

int Query::FetchMore() {
    const int status = connection_.Statement().Ofetch(static_cast<int>(BatchSize()));
    UpdateFields(status);
    return status;
}

int Query::PiecewiseFetch() { return connection_.Statement().OpiecewiseFetch(*this); }

void Query::DefineColumn(int32_t /*position*/, Define& define) { connection_.Statement().Odefin(&define); }

}  // namespace db
