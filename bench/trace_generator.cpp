/*
 * Builds synthetic Oracle trace text, in the release 9 or the 19c dialect, from a shape and its
 * seed. Each call of Next appends one piece: the header first, then one top-level statement with
 * its calls, waits, binds and plan rows, until a limit of the shape is reached. The pieces share a
 * clock, tim_, that calls and waits advance before they print it, and a map from cursor number to
 * plan hash that SqlText fills and Call reads. Choices common to both dialects come from one
 * random stream and those of 19c alone from a second, so one seed gives the same statements in
 * either dialect. GenerateTrace gathers the pieces in memory, WriteTrace sends them to a file in
 * chunks.
 */
#include "trace_generator.h"

#include <cstdio>
#include <cstring>

namespace bench {
namespace {

// FNV-1a: a text's stand-in hash value and address, the same on every platform.
uint64_t TextHash(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    // Going through unsigned char keeps bytes above 127, such as those of UTF-8 text, from being
    // sign-extended where char is signed, which would change the hash from platform to platform.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Appends v in decimal. The digits are produced lowest first into buf and then copied out
// backwards; 24 bytes hold the 20 digits that a 64-bit value can need.
void Num(std::string& out, int64_t v) {
    char buf[24];
    int n = 0;
    // The magnitude is taken in unsigned arithmetic because negating the smallest int64_t would
    // overflow.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The body runs at least once, so 0 is written as "0" and not as nothing.
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) out.push_back('-');
    while (n > 0) out.push_back(buf[--n]);
}

// Appends exactly the given number of hex digits, highest first: 0x2a with 4 digits gives "002a".
// Higher bits of v are dropped, and digits may be at most 16, since the shift has to stay below
// 64.
void Hex(std::string& out, uint64_t v, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(v >> (4 * i)) & 0xF]);
}

const char* const kTables[] = {"emp", "dept", "orders", "order_lines", "customers", "products",
                               "invoices", "payments", "shipments", "stock_levels", "suppliers",
                               "price_history", "audit_trail", "sessions", "accounts", "ledger"};
// RepeatedText picks from this table and kTables by index modulo their size, so adding or
// reordering entries changes the generated texts and with them their hashes and lengths.
const char* const kColumns[] = {"id", "name", "status", "created_at", "amount", "qty", "region",
                                "owner_id", "updated_by", "category", "flags", "note"};

// Dictionary queries that the server runs recursively, as in real traces.
const char* const kRecursive[] = {
    "select obj#,type#,ctime,mtime,stime,status,dataobj#,flags,oid$, spare1, spare2 from obj$ "
    "where owner#=:1 and name=:2 and namespace=:3 and remoteowner is null and linkname is null "
    "and subname is null",
    "select node,owner,name from syn$ where obj#=:1",
    "select user#,type# from user$ where name=:1",
    "select cols,audit$,textlength,intcols,property,flags,rowid from view$ where obj#=:1",
    "select owner#,name,namespace,remoteowner,linkname,p_timestamp,p_obj#, d_owner#, "
    "nvl(property,0),subname from dependency$,obj$ where d_obj#=:1 and p_obj#=obj#(+) order by order#",
    "select ts#,file#,block#,nvl(bobj#,0),nvl(tab#,0),intcols,nvl(clucols,0),audit$,flags,pctfree$,"
    "pctused$,initrans,maxtrans,rowcnt,blkcnt,empcnt,avgspc,chncnt,avgrln,analyzetime,samplesize,"
    "cols,property,nvl(degree,1),nvl(instances,1),avgspc_flb,flbcnt,kernelcols,nvl(trigflag, 0),"
    "nvl(spare1,0),nvl(spare2,0),spare4,spare6 from tab$ where obj#=:1",
    "select i.obj#,i.ts#,i.file#,i.block#,i.intcols,i.type#,i.flags, i.property,i.pctfree$,"
    "i.initrans,i.maxtrans,i.blevel,i.leafcnt,i.distkey, i.lblkkey,i.dblkkey,i.clufac,i.cols,"
    "i.analyzetime,i.samplesize,i.dataobj#, nvl(i.degree,1),nvl(i.instances,1),i.rowcnt,"
    "mod(i.pctthres$,256),i.indmethod#,i.trunccnt,nvl(c.unicols,0),nvl(c.deferrable#+c.valid#,0), "
    "nvl(i.spare1,i.intcols),i.spare4,spare2,spare6, decode(i.pctthres$,null,null, "
    "mod(trunc(i.pctthres$/256),256)) from ind$ i, (select enabled, min(cols) unicols, "
    "min(to_number(bitand(defer,1))) deferrable#, min(to_number(bitand(defer,4))) valid# from cdef$ "
    "where obj#=:1 and enabled > 1 group by enabled) c where i.obj#=c.enabled(+) and i.bo#=:1",
    "select name,intcol#,segcol#,type#,length,nvl(precision#,0),decode(type#,2,nvl(scale,-127/*MAXSB1MINAL*/),"
    "178,scale,179,scale,180,scale,181,scale,182,scale,183,scale,231,scale,0),null$,fixedstorage,"
    "nvl(deflength,0),default$,rowid,col#,property, nvl(charsetid,0),nvl(charsetform,0),spare1,spare2,"
    "nvl(spare3,0) from col$ where obj#=:1 order by intcol#",
};
constexpr uint32_t kRecursiveCount = sizeof kRecursive / sizeof kRecursive[0];

// Text bind values: quotes, XML's special characters, UTF-8.
const char* const kBindWords[] = {"SMITH", "O'NEIL", "A&B<C>", "ACCOUNTING", "OPEN", "Zürich"};

// The lines of a BINDS block in each dialect; 19c puts an empty line after the BINDS line (as
// from 12.2 on) and writes the buffer address as 12 hex digits.
struct BindForm {
    // The fields stand in the order in which Binds writes them: blockStart once, then for each
    // bind bindStart, its number, one definition, buffer with the address, one lengths line and
    // the value.
    const char* blockStart;  // after "BINDS #n"
    const char* bindStart;   // before the bind's number
    const char* textDefinition;
    const char* numberDefinition;
    const char* buffer;  // before the buffer address
    // Binds adds a multiple of 8 below 0x80000 to this base. The 19c row has base 0 and 6 digits
    // because the upper six digits of its address are already part of the buffer string.
    uint32_t bufferBase;
    int bufferDigits;
    const char* textLengths;
    const char* numberLengths;
    const char* value;
};
// Binds selects by position: entry 0 is release 9, entry 1 is 19c.
const BindForm kBindForms[] = {
    {":\n", " bind ", ": dty=1 mxl=32(08) mal=00 scl=00 pre=00 oacflg=03 oacfl2=10 size=32 offset=0\n",
     ": dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0\n", "   bfp=", 0x0a2c0000u, 8,
     " bln=32 avl=08 flg=05\n", " bln=22 avl=03 flg=05\n", "   value="},
    {":\n\n", " Bind#",
     "\n  oacdty=01 mxl=32(08) mxlc=00 mal=00 scl=00 pre=00\n  oacflg=03 fl2=1000010 frm=01 csi=873 siz=32 off=0\n",
     "\n  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n  oacflg=03 fl2=1000000 frm=00 csi=00 siz=24 off=0\n",
     "  kxsbbbfp=7efc8d", 0, 6, "  bln=32  avl=08  flg=05\n", "  bln=22  avl=03  flg=05\n", "  value="},
};

struct WaitKind {
    const char* name;
    // Largest elapsed time to draw, in the trace's ela unit: TopLevel uses 1 + Below(maxEla), so
    // "latch free" takes 1 to 3000.
    uint32_t maxEla;
};
// Each name here needs a row in kModernWaits; without one the 19c dialect would write the wait
// under the event of that table's first row.
const WaitKind kCallWaits[] = {
    {"db file sequential read", 20000}, {"db file scattered read", 40000}, {"latch free", 3000},
    {"buffer busy waits", 5000},        {"library cache lock", 8000},      {"enqueue", 100000},
    {"log file sync", 12000},           {"direct path read", 9000},        {"row cache lock", 2000},
    {"free buffer waits", 7000},
};
constexpr uint32_t kCallWaitCount = sizeof kCallWaits / sizeof kCallWaits[0];

struct PlanRow {
    const char* op;
    // When set, Stats appends a table name to the operation and writes an object number from 30000
    // on; otherwise obj is 0.
    bool hasObject;
};
const PlanRow kPlanRows[] = {
    {"SORT AGGREGATE", false},        {"SORT ORDER BY", false},
    {"HASH JOIN", false},             {"HASH JOIN OUTER", false},
    {"NESTED LOOPS", false},          {"TABLE ACCESS FULL", true},
    {"TABLE ACCESS BY INDEX ROWID", true}, {"INDEX UNIQUE SCAN", true},
    {"INDEX RANGE SCAN", true},       {"INDEX FAST FULL SCAN", true},
    {"FILTER", false},                {"VIEW", true},
    {"SORT GROUP BY", false},         {"COUNT STOPKEY", false},
    {"MERGE JOIN CARTESIAN", false},  {"UNION-ALL", false},
};
constexpr uint32_t kPlanRowCount = sizeof kPlanRows / sizeof kPlanRows[0];

// 19c: the event each release-9 wait becomes and the names of its three parameters.
struct ModernWait {
    const char* release9;
    const char* name;
    const char* p1;
    const char* p2;
    const char* p3;
};
const ModernWait kModernWaits[] = {
    {"SQL*Net message to client", "SQL*Net message to client", "driver id", "#bytes", "p3"},
    {"SQL*Net message from client", "SQL*Net message from client", "driver id", "#bytes", "p3"},
    {"db file sequential read", "db file sequential read", "file#", "block#", "blocks"},
    {"db file scattered read", "db file scattered read", "file#", "block#", "blocks"},
    {"latch free", "latch: cache buffers chains", "address", "number", "tries"},
    {"buffer busy waits", "buffer busy waits", "file#", "block#", "class#"},
    {"library cache lock", "library cache lock", "handle address", "lock address", "100*mode+namespace"},
    {"enqueue", "enq: TX - row lock contention", "name|mode", "usn<<16 | slot", "sequence"},
    {"log file sync", "log file sync", "buffer#", "sync scn", "p3"},
    {"direct path read", "direct path read temp", "file number", "first dba", "block cnt"},
    {"row cache lock", "row cache lock", "cache id", "mode", "request"},
    {"free buffer waits", "read by other session", "file#", "block#", "class#"},
};

// Finds the row by comparing the names' characters, not their pointers. A name that is not in the
// table falls back to the first row, the message to the client.
const ModernWait& ModernWaitOf(const char* release9) {
    for (const ModernWait& w : kModernWaits) {
        if (std::strcmp(w.release9, release9) == 0) return w;
    }
    return kModernWaits[0];
}

// 19c: cursor numbers are addresses of 15 digits; tim counts from the server's start.
constexpr int64_t kCursorBase19c = 139623166535832;
// Distance between neighbouring cursor numbers, 936: slot 1 gives 139623166536768. Thousands of
// slots still leave the number at 15 digits.
constexpr int64_t kCursorStride19c = 0x3A8;
// TimeStamp subtracts this value to get the time elapsed, so the constructor has to start tim_
// from the same constant.
constexpr int64_t kStartTim19c = 5793959272875;
constexpr int64_t kStartDay19c = 19875;  // 2024-06-01, in days since 1970-01-01
constexpr int64_t kStartSecond19c = 9 * 3600 + 30 * 60;

// The calendar date of a day counted from 1970-01-01 (proleptic Gregorian).
void CivilDate(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
    // Moves the origin to 1 March of year 0, so that a leap day is the last day of its counted
    // year. For 19875 this gives 739343, used as the example below.
    days += 719468;
    // A Gregorian cycle of 400 years has 146097 days. The division truncates toward zero, so the
    // shifted day count must not be negative. In the example era is 5 and doe, the day within the
    // cycle, is 8858.
    const int64_t era = days / 146097;
    const int64_t doe = days - era * 146097;
    // The year within the cycle, 0 to 399: the terms take out the leap days before dividing by
    // 365. The example gives 8852 / 365 = 24.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0; five months from March on have 153 days, which the linear
    // formula spreads correctly. Here doy is 92, so mp is 462 / 153 = 3, the day is 92 - 92 + 1 =
    // 1 and the month is June.
    const int64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year that began in March, so they belong to the next calendar
    // year. The example ends as 2024-06-01.
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Appends v padded with zeros to at least width digits, so 7 with width 2 gives "07"; a longer
// number is written whole. v must not be negative and width must fit the buffer of 24.
void Digits(std::string& out, int64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 || n < width);
    while (n > 0) out.push_back(buf[--n]);
}

// A 13-character sql id from a text's hash, in the server's alphabet.
void SqlId(std::string& out, uint64_t hash) {
    // 32 characters, one for each value of the five low bits taken per step.
    static const char kAlphabet[] = "0123456789abcdfghjkmnpqrstuvwxyz";
    for (int i = 0; i < 13; ++i) {
        out.push_back(kAlphabet[hash & 31]);
        // A rotation and not a plain shift, because 13 characters of 5 bits need 65 bits: the last
        // character takes the top four bits of the hash and its lowest bit once more.
        hash = (hash >> 5) | (hash << 59);
    }
}

}  // namespace

// Seeds both random streams from the one seed, with different constants so that they do not run in
// step.
TraceGenerator::TraceGenerator(const TraceShape& shape)
    : shape_(shape),
      state_(shape.seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull),
      modernState_(shape.seed * 0xD1B54A32D192ED03ull + 0x8CB92BA72F3D8DD7ull) {
    // At least one cursor and one text: TopLevel takes a remainder by the first and divides by the
    // second, and zero would be undefined there.
    if (shape_.openCursors == 0) shape_.openCursors = 1;
    if (shape_.repeatedTexts == 0) shape_.repeatedTexts = 1;
    if (Modern()) tim_ = kStartTim19c;
}

// Turns a slot into the number printed in the trace. Top-level statements use slots 1 to
// openCursors and recursive ones the slots just above.
int64_t TraceGenerator::CursorNumber(int64_t slot) const {
    return Modern() ? kCursorBase19c + slot * kCursorStride19c : slot;
}

namespace {

// splitmix64: small, fast and the same on every platform.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// The stream for choices common to both dialects. A draw made here for only one dialect would
// shift all later ones, and the 19c trace would no longer hold the same statements as the release
// 9 trace of that seed.
uint64_t TraceGenerator::Random() { return SplitMix(state_); }

// A draw from 0 to n - 1 from the stream of 19c details, which leaves the common stream where it
// is. n must not be 0.
uint32_t TraceGenerator::ModernBelow(uint32_t n) { return static_cast<uint32_t>(SplitMix(modernState_) % n); }

// Appends the next piece to out without clearing it and returns false, with nothing appended, once
// the trace is complete.
bool TraceGenerator::Next(std::string& out) {
    size_t before = out.size();
    if (!headerDone_) {
        headerDone_ = true;
        Header(out);
    } else {
        // The limits are tested before a statement is written, so the trace ends with a whole
        // statement and may exceed targetBytes by part of it. With both limits set, the one
        // reached first ends the trace.
        if (shape_.targetBytes != 0 && bytes_ >= shape_.targetBytes) return false;
        if (shape_.statementCount != 0 && statements_ >= shape_.statementCount) return false;
        // With neither limit set the trace is the header alone, rather than endless.
        if (shape_.targetBytes == 0 && shape_.statementCount == 0) return false;
        TopLevel(out);
    }
    // Only what this call appended is counted, so the caller may clear out between calls, as
    // WriteTrace does, or let it grow.
    bytes_ += out.size() - before;
    return true;
}

void TraceGenerator::Header(std::string& out) {
    if (Modern()) {
        Header19c(out);
        return;
    }
    out +=
        "/u01/app/oracle/admin/BENCH/udump/bench_ora_24680.trc\n"
        "Oracle9i Enterprise Edition Release 9.2.0.4.0 - Production\n"
        "With the Partitioning, OLAP and Oracle Data Mining options\n"
        "JServer Release 9.2.0.4.0 - Production\n"
        "ORACLE_HOME = /u01/app/oracle/product/9.2.0\n"
        "System name:\tLinux\n"
        "Node name:\tbench01\n"
        "Release:\t2.4.21-15.ELsmp\n"
        "Version:\t#1 SMP Thu Apr 22 00:18:24 EDT 2004\n"
        "Machine:\ti686\n"
        "Instance name: BENCH\n"
        "Redo thread mounted by this instance: 1\n"
        "Oracle process number: 17\n"
        "Unix process pid: 24680, image: oracle@bench01 (TNS V1-V3)\n"
        "\n"
        "*** 2004-06-01 09:30:00.000\n"
        "*** SESSION ID:(13.2471) 2004-06-01 09:30:00.000\n"
        "APPNAME mod='SQL*Plus' mh=3669949024 act='' ah=4029777240\n";
}

void TraceGenerator::Header19c(std::string& out) {
    out +=
        "Trace file /u01/app/oracle/diag/rdbms/bench/BENCH/trace/BENCH_ora_24680.trc\n"
        "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n"
        "Version 19.14.0.0.0\n"
        "Build label:    RDBMS_19.14.0.0.0DBRU_LINUX.X64_220118\n"
        "ORACLE_HOME:    /u01/app/oracle/product/19.0.0/dbhome_1\n"
        "System name:\tLinux\n"
        "Node name:\tbench01\n"
        "Release:\t5.4.17-2136.300.7.el8uek.x86_64\n"
        "Version:\t#2 SMP Fri Oct 8 16:23:01 PDT 2021\n"
        "Machine:\tx86_64\n"
        "Instance name: BENCH\n"
        "Redo thread mounted by this instance: 1\n"
        "Oracle process number: 17\n"
        "Unix process pid: 24680, image: oracle@bench01\n"
        "\n"
        "\n";
    // tim_ still has its starting value here, so this stamp is 2024-06-01T09:30:00.000000 and
    // agrees with the fixed times in the lines that follow.
    TimeStamp(out);
    out +=
        "*** SESSION ID:(13.2471) 2024-06-01T09:30:00.000000+00:00\n"
        "*** CLIENT ID:() 2024-06-01T09:30:00.000000+00:00\n"
        "*** SERVICE NAME:(bench) 2024-06-01T09:30:00.000000+00:00\n"
        "*** MODULE NAME:(SQL*Plus) 2024-06-01T09:30:00.000000+00:00\n"
        "*** ACTION NAME:() 2024-06-01T09:30:00.000000+00:00\n"
        "*** CLIENT DRIVER:(SQL*PLUS) 2024-06-01T09:30:00.000000+00:00\n"
        "*** CONTAINER ID:(3) 2024-06-01T09:30:00.000000+00:00\n"
        "\n";
}

void TraceGenerator::TimeStamp(std::string& out) {
    // "*** 2024-06-01T09:30:00.000000+00:00": the wall clock that tim has advanced.
    const int64_t micros = tim_ - kStartTim19c;
    // Seconds since midnight of the starting day, which may exceed a day. After 15 traced hours it
    // is 34200 + 54000 = 88200: the division by 86400 carries one day into the date and the
    // remainder 1800 gives 00:30:00.
    const int64_t seconds = kStartSecond19c + micros / 1000000;
    int64_t year = 0, month = 0, day = 0;
    CivilDate(kStartDay19c + seconds / 86400, year, month, day);
    out += "*** ";
    Digits(out, year, 4);
    out += '-';
    Digits(out, month, 2);
    out += '-';
    Digits(out, day, 2);
    out += 'T';
    Digits(out, seconds % 86400 / 3600, 2);
    out += ':';
    Digits(out, seconds % 3600 / 60, 2);
    out += ':';
    Digits(out, seconds % 60, 2);
    out += '.';
    Digits(out, micros % 1000000, 6);
    out += "+00:00\n";
}

// Writes a CLOSE line, which only the 19c paths ask for. Its figures come from the 19c stream, and
// tim_ moves on by 2 to 21 microseconds before it is printed.
void TraceGenerator::Close(std::string& out, int64_t cursor, int depth, int type) {
    tim_ += 2 + ModernBelow(20);
    out += "CLOSE #";
    Num(out, cursor);
    out += ":c=0,e=";
    Num(out, 1 + ModernBelow(5));
    out += ",dep=";
    Num(out, depth);
    out += ",type=";
    Num(out, type);
    out += ",tim=";
    Num(out, tim_);
    out += "\n";
}

// The text depends on the index alone, so drawing an index again gives the identical SQL, which an
// aggregated parse can merge.
std::string TraceGenerator::RepeatedText(uint32_t index) const {
    // A family of application statements; the index picks tables, columns and layout.
    const uint32_t nt = sizeof kTables / sizeof kTables[0];
    const uint32_t nc = sizeof kColumns / sizeof kColumns[0];
    // Index 7, for example, gives payments, order_lines, owner_id and status, and as 7 % 6 is 1,
    // the join of two tables.
    const char* t1 = kTables[index % nt];
    const char* t2 = kTables[(index / nt + 3) % nt];
    const char* c1 = kColumns[index % nc];
    const char* c2 = kColumns[(index / 3) % nc];
    std::string s;
    switch (index % 6) {
        case 0:
            s = std::string("SELECT ") + c1 + ", " + c2 + " FROM " + t1 + " WHERE id = :b1";
            break;
        case 1:
            s = std::string("SELECT a.") + c1 + ", b." + c2 + "\nFROM " + t1 + " a, " + t2 +
                " b\nWHERE a.id = b.owner_id\nAND a.status = :b1";
            break;
        case 2:
            s = std::string("UPDATE ") + t1 + " SET " + c1 + " = :b1, updated_by = :b2 WHERE id = :b3";
            break;
        case 3:
            s = std::string("INSERT INTO ") + t1 + " (id, " + c1 + ", " + c2 +
                ") VALUES (:b1, :b2, :b3)";
            break;
        case 4: {
            // A report query spread over many lines.
            s = std::string("SELECT ") + c1 + ",\n       COUNT(*) cnt,\n       SUM(amount) total\n  FROM " +
                t1 + "\n WHERE created_at > :b1\n   AND region = :b2\n GROUP BY " + c1 +
                "\n ORDER BY 2 DESC";
            break;
        }
        default:
            s = std::string("DELETE FROM ") + t2 + " WHERE " + c2 + " < :b1";
            break;
    }
    // The index in the SQL comment keeps texts apart whose tables, columns and layout coincide.
    // The digits after "app:" also keep TopLevel from counting it as a bind, since it looks for
    // ":b".
    s += " /* app:";
    s += std::to_string(index);
    s += " */";
    // Indexes 5, 102, 199 and so on. The list alone is 260 numbers of six digits with their
    // separators, 2078 characters on one line.
    if (index % 97 == 5) {
        // A generated statement with a single line longer than the trace reader's line buffer.
        s += "\nSELECT id FROM ";
        s += t1;
        s += " WHERE id IN (";
        for (int i = 0; i < 260; ++i) {
            if (i) s += ", ";
            s += std::to_string(100000 + i * 7);
        }
        s += ")";
    } else if (index % 13 == 7) {
        // A long multi-line text.
        for (int i = 0; i < 12; ++i) {
            s += "\n   OR ";
            s += c2;
            s += " = '";
            s += t2;
            s += "_";
            s += std::to_string(i);
            s += "'";
        }
    }
    return s;
}

std::string TraceGenerator::DistinctText() {
    // Literal SQL, new each time: a statement that aggregation never merges.
    uint64_t serial = ++distinctSerial_;
    const uint32_t nt = sizeof kTables / sizeof kTables[0];
    std::string s = "SELECT * FROM ";
    s += kTables[serial % nt];
    s += " WHERE id = ";
    // Multiplier and modulus share no factor, so the literal does not repeat within the first
    // 100000007 serials. Serial 1 reads from dept with id 7919; serial 4 reads from customers with
    // id 31676 and gets the second line.
    s += std::to_string(serial * 7919 % 100000007);
    if (serial % 4 == 0) {
        s += "\nAND status = 'OPEN'";
    }
    return s;
}

void TraceGenerator::SqlText(std::string& out, int64_t cursor, int depth, const std::string& text, int uid) {
    out += "=====================\nPARSING IN CURSOR #";
    Num(out, cursor);
    out += " len=";
    // The length in bytes, line breaks within the text included; it has to match the text written
    // below, without the newline that follows it.
    Num(out, static_cast<int64_t>(text.size()));
    out += " dep=";
    Num(out, depth);
    out += " uid=";
    Num(out, uid);
    // The command type of the first keyword, as the server records it.
    int oct = text[0] == 'I' ? 2 : text[0] == 'U' ? 6 : text[0] == 'D' ? 7 : 3;
    out += " oct=";
    Num(out, oct);
    out += " lid=";
    Num(out, uid);
    out += " tim=";
    Num(out, tim_);
    out += " hv=";
    // The hash value is the low 32 bits of the text's hash, and the address below uses the low 24
    // bits, so equal texts get equal hv, ad and sqlid wherever they appear.
    Num(out, static_cast<int64_t>(TextHash(text) & 0xFFFFFFFFu));
    out += " ad='";
    Hex(out, 0x55000000u + (TextHash(text) & 0xFFFFFFu), 8);
    if (Modern()) {
        out += "' sqlid='";
        SqlId(out, TextHash(text));
        // Kept for the plh field of later calls on this cursor, and replaced when the cursor
        // number is reused for another text. SqlText must therefore come before the statement's
        // calls.
        planHash_[cursor] = static_cast<uint32_t>(TextHash(text) >> 32);
    }
    out += "'\n";
    out += text;
    out += "\nEND OF STMT\n";
}

// Writes one PARSE, EXEC or FETCH line; kind already ends in " #". Elapsed time is 20 to 2019
// microseconds for recursive calls and 20 to 60019 at depth 0.
void TraceGenerator::Call(std::string& out, const char* kind, int64_t cursor, int depth, int mis, int rows, int og) {
    uint64_t e = 20 + Random() % (depth ? 2000 : 60000);
    // Rounded down to whole steps: 25000 elapsed gives 20000 CPU, and anything under 10000 gives
    // 0.
    uint64_t c = e / 10000 * 10000;  // 9i on Linux reports CPU in 10 ms steps
    // CPU time stays between about three quarters of the elapsed time and all of it: for e = 1000
    // the draw is 0 to 250, so c is 750 to 1000.
    if (Modern()) c = e - ModernBelow(static_cast<uint32_t>(e / 4 + 1));  // 19c reports CPU in microseconds
    // The clock moves by the call's duration and a gap of up to 199 microseconds, so the tim
    // printed below is the call's end.
    tim_ += static_cast<int64_t>(e + Below(200));
    out += kind;
    Num(out, cursor);
    out += ":c=";
    Num(out, static_cast<int64_t>(c));
    out += ",e=";
    Num(out, static_cast<int64_t>(e));
    out += ",p=";
    Num(out, Below(4) == 0 ? Below(40) : 0);
    out += ",cr=";
    Num(out, Below(200));
    out += ",cu=";
    Num(out, Below(5) == 0 ? Below(10) : 0);
    out += ",mis=";
    Num(out, mis);
    out += ",r=";
    Num(out, rows);
    out += ",dep=";
    Num(out, depth);
    out += ",og=";
    Num(out, og);
    if (Modern()) {
        out += ",plh=";
        auto plh = planHash_.find(cursor);
        // A cursor can be run again although its only turn so far was a parse error, which stores
        // no plan hash; it then gets 0.
        Num(out, plh == planHash_.end() ? 0 : plh->second);
    }
    out += ",tim=";
    Num(out, tim_);
    out += "\n";
}

void TraceGenerator::Wait(std::string& out, int64_t cursor, const char* name, uint64_t ela, int64_t p1, int64_t p2,
                          int64_t p3) {
    // Advanced before the line is written, so the 19c tim is the end of the wait. Release 9 prints
    // no tim here, but the time still shows in the next line that has one.
    tim_ += static_cast<int64_t>(ela);
    out += "WAIT #";
    Num(out, cursor);
    out += ": nam='";
    if (Modern()) {
        // The 19c event with named parameters, the object and when the wait ended.
        const ModernWait& w = ModernWaitOf(name);
        out += w.name;
        out += "' ela= ";
        Num(out, static_cast<int64_t>(ela));
        for (const auto& [parameter, value] : {std::pair{w.p1, p1}, std::pair{w.p2, p2}, std::pair{w.p3, p3}}) {
            out += ' ';
            out += parameter;
            out += '=';
            Num(out, value);
        }
        out += " obj#=";
        // The object number is derived from p3 rather than drawn, which would disturb the common
        // stream. Waits with p3 = 0, as for network messages, get -1.
        Num(out, p3 == 0 ? -1 : 30000 + p3);
        out += " tim=";
        Num(out, tim_);
        out += "\n";
        return;
    }
    out += name;
    out += "' ela= ";
    Num(out, static_cast<int64_t>(ela));
    out += " p1=";
    Num(out, p1);
    out += " p2=";
    Num(out, p2);
    out += " p3=";
    Num(out, p3);
    out += "\n";
}

void TraceGenerator::Binds(std::string& out, int64_t cursor, int count) {
    const BindForm& form = kBindForms[Modern() ? 1 : 0];
    out += "BINDS #";
    Num(out, cursor);
    out += form.blockStart;
    for (int i = 0; i < count; ++i) {
        bool text = Below(2) == 0;
        out += form.bindStart;
        Num(out, i);
        out += text ? form.textDefinition : form.numberDefinition;
        out += form.buffer;
        // The address is a multiple of 8 above the base. The offset stays below 0x80000, so it
        // fits the six digits that 19c prints.
        Hex(out, form.bufferBase + Below(0xFFFF) * 8, form.bufferDigits);
        out += text ? form.textLengths : form.numberLengths;
        // The value is drawn in both dialects, also where 19c shows none.
        const uint32_t value = text ? Below(6) : Below(1000000);
        // About one bind in fifty has this line in place of its value. The test comes after the
        // draw of the value so that the common stream stays aligned.
        if (Modern() && ModernBelow(50) == 0) {
            out += "  No oacdef for this bind.\n";
            continue;
        }
        out += form.value;
        if (text) {
            out += '"';
            out += kBindWords[value];
            out += '"';
        } else {
            Num(out, value);
        }
        out += '\n';
    }
}

void TraceGenerator::Stats(std::string& out, int64_t cursor, int rows) {
    uint32_t first = Below(kPlanRowCount);
    for (int id = 1; id <= rows; ++id) {
        // The step of 5 shares no factor with the 16 rows, so up to 16 plan lines have different
        // operations. With first = 14 the picks are rows 3, 8 and 13.
        const PlanRow& row = kPlanRows[(first + static_cast<uint32_t>(id) * 5) % kPlanRowCount];
        uint32_t cr = Below(5000);
        out += "STAT #";
        Num(out, cursor);
        out += " id=";
        Num(out, id);
        out += " cnt=";
        Num(out, Below(2000));
        out += " pid=";
        // Each row's parent is the row before it, so the plan is a single chain whose first row
        // has parent 0.
        Num(out, id - 1);
        out += " pos=1 obj=";
        Num(out, row.hasObject ? 30000 + Below(5000) : 0);
        out += " op='";
        out += row.op;
        if (row.hasObject) {
            out += ' ';
            out += kTables[Below(sizeof kTables / sizeof kTables[0])];
        }
        out += " (cr=";
        Num(out, cr);
        out += Modern() ? " pr=" : " r=";
        Num(out, Below(4) == 0 ? Below(100) : 0);
        out += Modern() ? " pw=0 str=1 time=" : " w=0 time=";
        Num(out, Below(90000));
        if (Modern()) {
            // The optimizer's estimates that 11g and later add.
            out += " us cost=";
            Num(out, 1 + ModernBelow(5000));
            out += " size=";
            Num(out, ModernBelow(100000));
            out += " card=";
            Num(out, 1 + ModernBelow(2000));
            out += ")'\n";
        } else {
            out += " us)'\n";
        }
    }
}

void TraceGenerator::Recursive(std::string& out, uint32_t slot) {
    // Slots above those of the top-level statements, so a recursive cursor never takes over an
    // open one: with 40 cursors these are slots 41 to 43.
    int64_t cursor = CursorNumber(static_cast<int64_t>(shape_.openCursors) + 1 + slot);
    const char* text = kRecursive[Below(kRecursiveCount)];
    SqlText(out, cursor, 1, text, 0);
    Call(out, "PARSE #", cursor, 1, Below(3) == 0 ? 1 : 0, 0, 0);
    Call(out, "EXEC #", cursor, 1, 0, 0, 4);
    if (Below(3) == 0) Wait(out, cursor, "db file sequential read", 50 + Below(9000), 1, Below(50000), 1);
    Call(out, "FETCH #", cursor, 1, 0, 1, 4);
    if (Below(2) == 0) Stats(out, cursor, 1 + static_cast<int>(Below(2)));
    if (Modern()) Close(out, cursor, 1, 3);  // into the session cursor cache
}

// Writes a statement that fails to parse. No PARSING IN CURSOR block is written, so a plan hash
// stored earlier for this cursor remains.
void TraceGenerator::ParseError(std::string& out, int64_t cursor) {
    std::string text = "select missing_column from ";
    text += kTables[Below(sizeof kTables / sizeof kTables[0])];
    text += " where rownum < 2";
    out += "=====================\nPARSE ERROR #";
    Num(out, cursor);
    out += ":len=";
    Num(out, static_cast<int64_t>(text.size()));
    out += " dep=0 uid=57 oct=3 lid=57 tim=";
    Num(out, tim_);
    out += " err=904\n";
    out += text;
    out += "\n";
    if (Modern()) Close(out, cursor, 0, 0);
}

void TraceGenerator::TopLevel(std::string& out) {
    // Counted at the start, so a turn that ends in a parse error also counts toward
    // statementCount, while recursive statements do not.
    uint64_t n = statements_++;
    // Cursors are taken in turn: with 40 of them statement 0 uses slot 1, statement 39 slot 40 and
    // statement 40 slot 1 again.
    int64_t cursor = CursorNumber(1 + static_cast<int64_t>(n % shape_.openCursors));
    if (Modern() && ModernBelow(500) == 0) TimeStamp(out);

    // Recursive statements the server ran to parse this one.
    if (!shape_.lean && Below(5) == 0) {
        uint32_t count = 1 + Below(3);
        for (uint32_t i = 0; i < count; ++i) Recursive(out, i);
    }
    if (Below(400) == 0) {
        // The turn ends here, after any recursive statements, with no calls or waits for the
        // failed text.
        ParseError(out, cursor);
        return;
    }

    std::string text;
    if (Below(100) < shape_.distinctPercent) {
        text = DistinctText();
    } else {
        // Skewed choice: a few texts run very often, most now and then.
        uint32_t a = Below(shape_.repeatedTexts), b = Below(shape_.repeatedTexts);
        // The product of two even draws leans toward low indexes: of 500 texts, draws of 100 and
        // 200 give index 40. The result stays below repeatedTexts, and the 64-bit product cannot
        // overflow.
        text = RepeatedText(static_cast<uint32_t>(static_cast<uint64_t>(a) * b / shape_.repeatedTexts));
    }
    int binds = 0;
    // Binds are counted from the markers in the text itself, so a new statement form needs ":b"
    // names to get a BINDS block. Distinct texts hold literals and have none.
    for (size_t pos = text.find(":b"); pos != std::string::npos; pos = text.find(":b", pos + 2)) ++binds;

    SqlText(out, cursor, 0, text, 57);
    int og = 1 + static_cast<int>(Below(4));
    Call(out, "PARSE #", cursor, 0, Below(4) == 0 ? 1 : 0, 0, og);
    if (binds > 0 && !shape_.lean) Binds(out, cursor, binds);
    // A query returns its rows in the fetches, so its EXEC has 0; the other statements report one
    // row.
    Call(out, "EXEC #", cursor, 0, 0, text[0] == 'S' ? 0 : 1, og);
    Wait(out, cursor, "SQL*Net message to client", 2 + Below(8), 1650815232, 1, 0);
    if (text[0] == 'S') {
        uint32_t fetches = shape_.lean ? 1 : 1 + Below(4);
        for (uint32_t f = 0; f < fetches; ++f) {
            uint32_t waits = shape_.lean ? Below(2) : Below(4);
            for (uint32_t w = 0; w < waits; ++w) {
                const WaitKind& kind = kCallWaits[Below(kCallWaitCount)];
                Wait(out, cursor, kind.name, 1 + Below(kind.maxEla), 1 + Below(20), Below(90000), 1 + Below(16));
            }
            // Each fetch but the last returns a full batch of 15 rows and the last 0 to 14, which
            // marks the end of the result.
            Call(out, "FETCH #", cursor, 0, 0, static_cast<int>(f + 1 < fetches ? 15 : Below(15)), og);
            Wait(out, cursor, "SQL*Net message from client", 100 + Below(500000), 1650815232, 1, 0);
            if (f + 1 < fetches) Wait(out, cursor, "SQL*Net message to client", 2 + Below(8), 1650815232, 1, 0);
        }
        // Two to six plan rows, or a single one in the lean shape.
        Stats(out, cursor, shape_.lean ? 1 : 2 + static_cast<int>(Below(5)));
    } else {
        Wait(out, cursor, "SQL*Net message from client", 100 + Below(500000), 1650815232, 1, 0);
        if (Below(3) == 0) {
            // About a third of the changing statements commit, and the wait for the log write
            // follows the commit marker.
            out += "XCTEND rlbk=0, rd_only=0";
            if (Modern()) {
                out += ", tim=";
                Num(out, tim_);
            }
            out += "\n";
            Wait(out, cursor, "log file sync", 100 + Below(12000), 1000 + Below(9000), 0, 0);
        }
    }
    // 19c: the application closes the cursor; types 1 to 3 keep it in the cursor cache.
    if (Modern()) Close(out, cursor, 0, static_cast<int>(ModernBelow(4)));
    // Now and then an earlier cursor runs again without a new parse.
    if (n > shape_.openCursors && Below(8) == 0) {
        // By now each slot has had at least one turn. If the draw hits the current cursor, nothing
        // is written.
        int64_t other = CursorNumber(1 + static_cast<int64_t>(Below(shape_.openCursors)));
        if (other != cursor) {
            Call(out, "EXEC #", other, 0, 0, 0, og);
            Wait(out, other, "SQL*Net message to client", 2 + Below(8), 1650815232, 1, 0);
            Wait(out, other, "SQL*Net message from client", 100 + Below(500000), 1650815232, 1, 0);
        }
    }
}

std::string GenerateTrace(const TraceShape& shape) {
    TraceGenerator generator(shape);
    std::string out;
    // The room beyond the target is for the last statement, which may run past it; a trace limited
    // only by statements grows as needed.
    if (shape.targetBytes != 0) out.reserve(shape.targetBytes + 8192);
    while (generator.Next(out)) {
    }
    return out;
}

bool WriteTrace(const TraceShape& shape, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    TraceGenerator generator(shape);
    std::string chunk;
    bool ok = true;
    while (ok && generator.Next(chunk)) {
        // Next keeps appending to the chunk, so it is written out and emptied once it holds 1 MiB;
        // memory use stays small however long the trace gets.
        if (chunk.size() >= (1u << 20)) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
            chunk.clear();
        }
    }
    // The rest below 1 MiB, skipped when an earlier write has failed.
    if (ok && !chunk.empty()) ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    // fclose comes first so that the file is closed after a failed write too. Its result counts
    // because buffered data may only reach the disk then. On failure the partial file stays in
    // place.
    return std::fclose(file) == 0 && ok;
}

}  // namespace bench
