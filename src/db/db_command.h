#pragma once
// One SQL or PL/SQL text with scalar binds and no result rows, on a connection leased from a session
// for the command's whole life. Order of use: SetText, Parse, binds, Execute; SetText again for another.

#include <string>

namespace db {

class DBSession;
class OracleConnection;

class DBCommand {
public:
    explicit DBCommand(DBSession& session);
    virtual ~DBCommand();  // gives the lease back
    DBCommand(const DBCommand&) = delete;
    DBCommand& operator=(const DBCommand&) = delete;

    virtual bool Execute();
    virtual void Parse();
    // length -1: `buffer` is a terminated input text (copied); otherwise a buffer of that length, bound
    // by address, which must stay valid until the execution.
    virtual void BindText(const char* name, char* buffer, int length);
    // By address: the variable must stay valid until the execution.
    virtual void BindInt(const char* name, int* variable);

    // Closes the statement, then stores the new text.
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    OracleConnection& Connection() { return connection_; }

private:
    OracleConnection& connection_;
    std::string text_;
};

}  // namespace db
