// Oracle error records of the simulated client: a number and the full message text as the real client
// reports it ("ORA-00942: table or view does not exist\n", possibly several lines).
#ifndef OCISIM_ERRORS_H
#define OCISIM_ERRORS_H

#include <string>

namespace ocisim {

struct OraError {
    int code = 0;      // 0: no error
    std::string text;  // every line ends in '\n'

    explicit operator bool() const { return code != 0; }
};

// The error for `code` with the message of the fixed table; `arg` fills the message's one blank where it
// has one (the object name of ORA-04043, for example).
OraError MakeError(int code, const std::string& arg = std::string());

// One line "ORA-NNNNN: message" without the line end.
std::string ErrorLine(int code, const std::string& arg = std::string());

// The PL/SQL compilation error stack: "ORA-06550: line L, column C:" followed by the PLS message, and
// for a statement that could not be resolved the "PL/SQL: Statement ignored" lines.
OraError PlsError(int line, int column, const std::string& plsMessage, int stmtLine = 0, int stmtColumn = 0);

// An error raised while a PL/SQL block runs: the error's own line, then "ORA-06512: at line L".
OraError RuntimeError(int code, const std::string& detail, int line);

}  // namespace ocisim

#endif
