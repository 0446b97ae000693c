/*
 * Runs one statement text on the handle of a connection leased at construction: SetText closes the
 * old statement, Parse opens and parses the new one, and binds and Execute follow on that handle.
 */
#include "db/db_command.h"

#include "db/db_session.h"
#include "db/oracle_connection.h"
#include "db/statement_handle.h"

namespace db {

DBCommand::DBCommand(DBSession& session) : connection_(session.RequestConnection()) {}

DBCommand::~DBCommand() {
    try {
        // Close comes before the release, because afterwards another thread may lease the
        // connection and use its statement.
        connection_.Statement().Close();
        connection_.release();
    } catch (...) {
        // a destructor must not throw; the lease stays with the thread that holds it
    }
}

bool DBCommand::Execute() {
    connection_.Statement().Oexec(nullptr);
    return true;
}

void DBCommand::Parse() {
    StatementHandle& handle = connection_.Statement();
    handle.Oopen();
    handle.Oparse(text_);
}

void DBCommand::BindText(const char* name, char* buffer, int length) {
    if (length != -1)
        connection_.Statement().Obndrv(name, buffer, length);
    else
        connection_.Statement().Obndrv(name, static_cast<const char*>(buffer));
}

void DBCommand::BindInt(const char* name, int* variable) { connection_.Statement().Obndrv(name, variable); }

void DBCommand::SetText(const std::string& text) {
    text_.clear();
    connection_.Statement().Close();
    text_ = text;
}

}  // namespace db
