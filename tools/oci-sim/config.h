// The simulated server, as its description file tells it (format: README.md).
#ifndef OCISIM_CONFIG_H
#define OCISIM_CONFIG_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "result_set.h"

namespace ocisim {

// Name of the environment variable that holds the description file's path.
constexpr const char* kConfigVariable = "KORVU_OCISIM_CONFIG";

struct UserEntry {
    std::string name;  // as written; compared without regard to case
    std::string password;
    std::string connect;  // "*": any connect string
    std::vector<std::string> roles;
    std::vector<std::string> privileges;
};

struct Component {
    std::string product, version, status;
};

struct Parameter {
    std::string name;
    Value value;  // text or NULL
};

struct SessionRow {
    long sid = 0;
    long serial = 0;
    std::string spid;
};

struct DirectoryMap {
    std::string server;  // the directory as the server names it
    std::string local;   // where its files are on this machine
};

// A table, view or synonym: describable, and for tables and views selectable with "select * from NAME".
struct ObjectDef {
    std::string name, schema;
    int ptype = 1;  // 1 table, 2 view, 7 synonym
    ResultSet data;
};

// A statement answered by its exact text: a query with its rows, or (no columns) one that just succeeds.
struct StatementDef {
    std::string name, text;
    bool query = true;
    ResultSet data;
};

struct ReadLineFault {
    bool active = false;
    long afterLines = 0;
    int oraCode = 0;    // raise this error, or
    long result = 0;    // answer this result
};

struct ServerConfig {
    std::vector<UserEntry> users;
    std::vector<Component> components;
    std::vector<std::string> banners;
    std::vector<Parameter> parameters;
    Value databaseName;
    Value hostName;
    std::vector<SessionRow> sessions;
    std::vector<DirectoryMap> directories;
    bool fileNamesIgnoreCase = false;
    bool packagePresent = true;
    std::vector<ObjectDef> objects;
    std::vector<StatementDef> statements;
    std::map<std::string, int> logonFaults;      // upper-case user name or "*" -> ORA code
    std::map<std::string, int> statementFaults;  // lower-case statement name -> ORA code
    ReadLineFault readLineFault;

    const UserEntry* FindUser(const std::string& name) const;
    bool KnowsConnectString(const std::string& connect) const;
    const ObjectDef* FindObject(const std::string& schema, const std::string& name) const;
    int StatementFault(const std::string& name) const;  // 0: none
    int LogonFault(const std::string& user) const;       // 0: none
};

// Reads the description file named by kConfigVariable. On failure the error is the one a client gets
// when no server answers (ORA-12541), with the reason added.
std::shared_ptr<const ServerConfig> LoadServerConfig(OraError* error);
// `baseDir` anchors relative local directories (the description file's own directory).
std::shared_ptr<const ServerConfig> ParseServerConfig(const std::string& content, const std::string& baseDir,
                                                      std::string* problem);

std::string Upper(std::string text);
std::string Lower(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace ocisim

#endif
