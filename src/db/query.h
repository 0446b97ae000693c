#pragma once
// A statement that returns rows, walked one row at a time with each column read as a tagged value.
// A Query leases its session's connection for its whole life.

#include <cstdint>
#include <string>
#include <vector>

#include "db/dataset.h"
#include "db/vtype.h"

namespace db {

class DBSession;
class OracleConnection;

// One named parameter; as a bind variable only the name, the value and the set flag count.
class DBParameter {
public:
    DBParameter() : defaultValue("NONE") {}
    DBParameter(std::string parameterName, const vtype& parameterValue)
        : value(parameterValue), defaultValue("NONE"), name(std::move(parameterName)), isSet(true) {}

    vtype value;
    vtype defaultValue;
    std::string name;
    bool isSet = false;
    uint32_t word = 0;
    std::string type;
    std::string description;
};

class Query : public DataSet {
public:
    // Leases a connection from the session (RequestConnection) until destruction.
    Query(DBSession& session, uint32_t capacity, uint32_t batchSize);
    // Runs on the given connection, which it does not lease.
    Query(OracleConnection& connection, uint32_t capacity, uint32_t batchSize);
    ~Query() override;

    void ClearRows() override { DataSet::ClearRows(); }
    // Closes the statement, clears the rows, empties the text and the binds.
    virtual void Reset();
    int FetchMore() override;
    int PiecewiseFetch() override;
    void DefineColumn(int32_t position, Define& define) override;

    void SetSQL(const std::string& text);
    void SetSQL(const char* text);  // null leaves the text empty
    const std::string& SQL() const { return text_; }
    // Runs the statement; a select describes its columns and fetches the first batch. Returns true.
    bool Execute(int flag, bool commit);

    OracleConnection& Connection() { return connection_; }

private:
    OracleConnection& connection_;
    bool leased_;
    std::string text_;
    std::vector<DBParameter> binds_;
};

}  // namespace db
