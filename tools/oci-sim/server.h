// The simulated server: logon checks, and the statements it answers for one logged-on session.
#ifndef OCISIM_SERVER_H
#define OCISIM_SERVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bind_access.h"
#include "config.h"
#include "errors.h"
#include "plsql.h"
#include "result_set.h"
#include "trace_file_io.h"

namespace ocisim {

// Checks the connect string as a listener would: ORA-12154 for one that the server does not know.
OraError CheckConnectString(const ServerConfig& config, const std::string& connect);

// Checks a logon; ORA-01017 for a wrong user or password, or the fault the description asks for.
OraError Authenticate(const ServerConfig& config, const std::string& user, const std::string& password,
                      const std::string& connect, const UserEntry** entry);

// One logged-on session; its package state lives as long as the session.
class ServerSession {
public:
    ServerSession(std::shared_ptr<const ServerConfig> config, const UserEntry& user)
        : config_(std::move(config)), user_(user), package_(*config_) {}
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    const ServerConfig& config() const { return *config_; }
    const UserEntry& user() const { return user_; }
    TraceFileIo& package() { return package_; }

private:
    std::shared_ptr<const ServerConfig> config_;
    const UserEntry& user_;  // an entry of *config_
    TraceFileIo package_;
};

// What the client knows of a statement text without asking the server.
struct StatementInfo {
    std::uint16_t stmtType = 0;     // OCI_ATTR_STMT_TYPE: 1 select ... 8 begin, 9 declare, 0 other
    std::uint16_t sqlFunction = 0;  // OCI 7 SQL function code: 3 insert, 4 select, 5 update, 9 delete, ...
    std::vector<std::string> placeholders;  // distinct bind names, upper-case, without colon, in order
};
StatementInfo Classify(const std::string& text);

// A statement as the server has understood it.
struct Plan {
    enum class Kind { Query, PlSql, Other };
    Kind kind = Kind::Other;
    std::string name;  // the statement's name, for faults
    ResultSet rows;
    std::shared_ptr<plsql::Program> program;
};

// Parses the text on the server: the answer to an unknown text is the error a server gives.
OraError Analyze(ServerSession& session, const std::string& text, Plan* plan);

// Runs an analysed statement (a query's rows are ready after Analyze).
OraError Execute(ServerSession& session, const Plan& plan, BindAccess& binds);

}  // namespace ocisim

#endif
