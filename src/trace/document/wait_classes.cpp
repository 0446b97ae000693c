/*
 * Assigns a wait event name to a resource class by looking it up in two constant tables.
 * ClassifyWait compares the whole name with each row of the exact table. ClassifyModernWait asks
 * ClassifyWait first and tries the prefix table only when the answer is Other, so an exact row
 * overrules a prefix row. Both ignore ASCII letter case and keep no state, and each call scans the
 * rows in order.
 */
#include "trace/document/wait_classes.h"

namespace {

constexpr WaitClass N = WaitClass::Network;
constexpr WaitClass I = WaitClass::IO;
constexpr WaitClass B = WaitClass::Buffer;
constexpr WaitClass K = WaitClass::Lock;
constexpr WaitClass L = WaitClass::Latch;

// Folds only A to Z, independent of the locale; other bytes come back unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length test comes first: it rejects most rows cheaply and keeps b[i] within bounds.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The size is part of the type declared in the header, so a new row means raising 72 in both
// places. Raising it without adding a row leaves an entry with an empty name and class Network,
// the enum's zero value.
const std::array<WaitClassRow, 72> waitClassTable = {{
    {"SQL*Net break/reset to client", N},
    {"SQL*Net break/reset to dblink", N},
    {"SQL*Net message from client", N},
    {"SQL*Net message from dblink", N},
    {"SQL*Net message to client", N},
    {"SQL*Net message to dblink", N},
    {"SQL*Net more data from client", N},
    {"SQL*Net more data from dblink", N},
    {"SQL*Net more data to client", N},
    {"SQL*Net more data to dblink", N},

    {"BFILE check if exists", I},
    {"BFILE closure", I},
    {"BFILE get length", I},
    {"BFILE internal seek", I},
    {"BFILE read", I},
    {"control file parallel write", I},
    {"control file sequential read", I},
    {"control file single write", I},
    {"db file parallel read", I},
    {"db file parallel write", I},
    {"db file scattered read", I},
    {"db file sequential read", I},
    {"db file single write", I},
    {"direct path read", I},
    {"direct path write", I},
    {"file open", I},
    {"io done", I},
    {"local write wait", I},
    {"log file parallel write", I},
    {"log file sequential read", I},
    {"log file single write", I},
    {"log file sync", I},
    {"timer in sksawat", I},
    {"write complete waits", I},

    {"buffer being modified waits", B},
    {"buffer busy due to global cache", B},
    {"buffer busy waits", B},
    {"buffer deadlock", B},
    {"buffer for checkpoint", B},
    {"buffer read retry", B},
    {"free buffer waits", B},
    {"log buffer space", B},

    {"DFS db file lock", K},
    {"DFS lock handle", K},
    {"PL/SQL lock timer", K},
    {"batched allocate scn lock request", K},
    {"global cache lock busy", K},
    {"global cache lock cleanup", K},
    {"global cache lock null to s", K},
    {"global cache lock null to x", K},
    {"global cache lock open null", K},
    {"global cache lock open s", K},
    {"global cache lock open x", K},
    {"global cache lock s to x", K},
    {"global cache multiple locks", K},
    {"kcl bg acks", K},
    {"library cache load lock", K},
    {"library cache lock", K},
    {"lock manager wait for dlmd to shutdown", K},
    {"lock manager wait for remote message", K},
    {"row cache lock", K},
    {"scginq AST call", K},
    {"wait for lock db to become frozen", K},
    {"wait for lock db to unfreeze", K},
    {"wait for ownership of group-owned lock", K},

    {"buffer latch", L},
    {"latch activity", L},
    {"latch free", L},
    {"parallel execution qref latch", L},
    {"wait for DLM latch", L},
    {"wait for influx DLM latch", L},
    {"wait for recovery domain latch in kjpr", L},
}};

// The trailing blanks are part of the prefixes: "db file " does not match "db files". The first
// match wins, so a longer prefix must stand before a shorter one that it begins with. An unfilled
// row would be an empty prefix, which matches every name that reaches it.
const std::array<WaitPrefixRow, 16> modernWaitPrefixTable = {{
    {"enq: ", K},
    {"latch: ", L},
    {"latch free", L},
    {"db file ", I},
    {"direct path ", I},
    {"control file ", I},
    {"log file ", I},
    {"cell single block", I},
    {"cell multiblock", I},
    {"cell smart", I},
    {"SQL*Net ", N},
    {"buffer busy", B},
    {"read by other session", B},
    {"free buffer waits", B},
    {"write complete waits", B},
    {"gc buffer busy", B},
}};

WaitClass ClassifyWait(std::string_view name) {
    for (const WaitClassRow& row : waitClassTable) {
        if (EqualsIgnoringCase(row.name, name)) return row.waitClass;
    }
    return WaitClass::Other;
}

// For example, "direct path read temp" has no exact row, but it begins with "direct path " and so
// becomes IO. ClassifyWait alone would return Other.
WaitClass ClassifyModernWait(std::string_view name) {
    WaitClass exact = ClassifyWait(name);
    if (exact != WaitClass::Other) return exact;  // no row of the exact table is of class Other
    for (const WaitPrefixRow& row : modernWaitPrefixTable) {
        // The size test keeps a name shorter than the prefix from being compared.
        if (name.size() >= row.prefix.size() && EqualsIgnoringCase(name.substr(0, row.prefix.size()), row.prefix)) {
            return row.waitClass;
        }
    }
    return WaitClass::Other;
}
