/*
 * Builds the error records and message lines that the rest of the simulated client reports, out of
 * a constant table of codes and texts. ErrorLine looks a code up, puts the argument into the
 * text's blank and adds the number prefix; MakeError and RuntimeError wrap that line in a record,
 * while PlsError composes its stack under code 6550 without the table. ErrorLine returns its line
 * unterminated, so the functions that build records add the line ends themselves.
 */
#include "errors.h"

#include <cstdio>

namespace ocisim {
namespace {

struct MessageEntry {
    int code;
    const char* text;  // "%s" marks the place of the argument
};

// Message texts of the errors this client and its simulated server raise.
const MessageEntry kMessages[] = {
    {900, "invalid SQL statement"},
    {932, "inconsistent datatypes"},
    {942, "table or view does not exist"},
    {1001, "invalid cursor"},
    {1002, "fetch out of sequence"},
    {1007, "variable not in select list"},
    {1008, "not all variables bound"},
    {1012, "not logged on"},
    {1013, "user requested cancel of current operation"},
    {1017, "invalid username/password; logon denied"},
    {1031, "insufficient privileges"},
    {1034, "ORACLE not available"},
    {1036, "illegal variable name/number"},
    {1403, "no data found"},
    {1405, "fetched column value is NULL"},
    {1406, "fetched column value was truncated"},
    {1455, "converting column overflows integer datatype"},
    {1722, "invalid number"},
    {1861, "literal does not match format string"},
    {3113, "end-of-file on communication channel"},
    {3114, "not connected to ORACLE"},
    {3115, "unsupported network datatype or representation"},
    {3130, "the buffer for the next piece to be fetched is required"},
    {4043, "object %s does not exist"},
    {6502, "PL/SQL: numeric or value error%s"},
    {12154, "TNS:could not resolve service name"},
    {12541, "TNS:no listener"},
    {24315, "illegal attribute type"},
    {24333, "zero iteration count"},
    {24334, "no descriptor for this position"},
    {24337, "statement handle not prepared"},
    {24338, "statement handle not executed"},
    {24343, "user defined callback error"},
    {24372, "invalid object for describe"},
    {24373, "invalid length specified for statement"},
    {28000, "the account is locked"},
    {29283, "invalid file operation"},
    {29284, "file read error"},
};

// Puts `arg` in place of "%s": 4043 with "EMP" gives "object EMP does not exist". An empty
// argument closes the blank, so 6502 then reads "PL/SQL: numeric or value error". A percent sign
// inside `arg` is copied as it is, since the argument is never read as a format.
std::string Fill(const char* format, const std::string& arg) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The number is padded to five digits, so 942 becomes "ORA-00942: ".
std::string Prefix(int code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "ORA-%05d: ", code);
    return buf;
}

}  // namespace

std::string ErrorLine(int code, const std::string& arg) {
    for (const MessageEntry& entry : kMessages) {
        if (entry.code == code) return Prefix(code) + Fill(entry.text, arg);
    }
    // A code missing from the table still yields a line, with the number inside the message; `arg`
    // is dropped here.
    char buf[96];
    std::snprintf(buf, sizeof buf, "Message %d not found;  product=RDBMS; facility=ORA", code);
    return Prefix(code) + buf;
}

OraError MakeError(int code, const std::string& arg) {
    return OraError{code, ErrorLine(code, arg) + "\n"};
}

OraError PlsError(int line, int column, const std::string& plsMessage, int stmtLine, int stmtColumn) {
    char where[64];
    std::snprintf(where, sizeof where, "ORA-06550: line %d, column %d:\n", line, column);
    std::string text = where + plsMessage + "\n";
    // With the default of 0 the stack ends after the PLS message.
    if (stmtLine > 0) {
        std::snprintf(where, sizeof where, "ORA-06550: line %d, column %d:\n", stmtLine, stmtColumn);
        text += where;
        text += "PL/SQL: Statement ignored\n";
    }
    return OraError{6550, text};
}

OraError RuntimeError(int code, const std::string& detail, int line) {
    char at[48];
    std::snprintf(at, sizeof at, "ORA-06512: at line %d\n", line);
    return OraError{code, ErrorLine(code, detail) + "\n" + at};
}

}  // namespace ocisim
