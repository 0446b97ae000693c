/*
 * Plays the server's side of a connection: it admits users, describes statement texts and answers
 * them. Analyze turns a text into a Plan by trying the built-in queries, the configured
 * statements, "select * from" a configured object, PL/SQL blocks and finally commit or rollback.
 * Query rows are already filled in at that point, so Execute has work to do only for PL/SQL, which
 * it passes to plsql::Run. Classify is independent of this and looks only at the text, whether or
 * not Analyze would accept it.
 */
#include "server.h"

#include <cctype>
#include <cstdlib>
#include <functional>

namespace ocisim {
namespace {

// SQL LIKE: "%" matches any run of characters, including none, and "_" exactly one. There is no
// escape character, and case matters, so callers upper-case the text where the query does. t and p
// are the positions from which the recursion resumes.
bool Like(const std::string& text, const std::string& pattern, std::size_t t = 0, std::size_t p = 0) {
    while (p < pattern.size()) {
        if (pattern[p] == '%') {
            while (p < pattern.size() && pattern[p] == '%') ++p;
            if (p == pattern.size()) return true;
            // Tries each place where the rest of the pattern could begin, up to and including the
            // end of the text, because "%" may take everything that is left.
            for (std::size_t k = t; k <= text.size(); ++k)
                if (Like(text, pattern, k, p)) return true;
            return false;
        }
        if (t >= text.size()) return false;
        if (pattern[p] != '_' && pattern[p] != text[t]) return false;
        ++t;
        ++p;
    }
    // The pattern is used up; it matches only if the text is too, so "TNS" does not match "TNSX".
    return t == text.size();
}

// A text column wide enough for its declared size and for every value it holds.
void AddTextColumn(ResultSet* rs, const std::string& name, std::uint16_t size, std::uint16_t type = kVarchar2) {
    rs->columns.push_back(MakeColumn(name, type, size));
}

// Adds a row of one value, so it suits single-column results only, and the column must have been
// added first. A text longer than the column widens it: a 12-character name in a column of 9 makes
// it 12. The width is capped at 65535, the largest value the field holds.
void AddRow(ResultSet* rs, const Value& v) {
    Column& c = rs->columns.back();
    if (v.kind() == Value::Kind::Text && v.text().size() > c.size)
        c.size = static_cast<std::uint16_t>(v.text().size() > 65535 ? 65535 : v.text().size());
    rs->rows.push_back({v});
}

// The name is compared exactly, and if it is listed twice the last entry wins. found tells a
// missing parameter from one whose value is null.
Value Param(const ServerConfig& config, const std::string& exactName, bool* found) {
    *found = false;
    Value v;
    for (const Parameter& p : config.parameters) {
        if (p.name == exactName) {
            *found = true;
            v = p.value;
        }
    }
    return v;
}

// Only the configured role is upper-cased, so role must be passed in upper-case.
bool HasRole(const UserEntry& user, const char* role) {
    for (const std::string& r : user.roles)
        if (Upper(r) == role) return true;
    return false;
}

// The column is added even when count is 0, so the result can still be described although it has
// no rows.
void Yes(ResultSet* rs, std::size_t count) {
    AddTextColumn(rs, "'YES'", 3, kChar);
    for (std::size_t i = 0; i < count; ++i) AddRow(rs, Value::Text("YES"));
}

using Handler = std::function<void(const ServerSession&, const std::vector<long>&, ResultSet*)>;

// A query the server knows by its text. The name becomes the plan's name, under which a configured
// fault is looked up.
struct BuiltIn {
    const char* name;
    const char* text;  // exact text; %ld stands for a whole number
    Handler answer;
};

// Built once, on first use. Texts are compared character by character, including double blanks and
// trailing ones, so reformatting an entry stops it from matching. Only %ld is special: the other
// percent signs belong to the LIKE patterns and must appear in the text.
const std::vector<BuiltIn>& BuiltIns() {
    static const std::vector<BuiltIn> table = {
        {"user_dump_dest",
         "select /* mirel */ NVL(value,'NONE') from sys.v_$parameter where name='user_dump_dest'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             // NVL works on a row that exists, so a null value answers NONE while a missing
             // parameter gives no row at all.
             AddTextColumn(rs, "NVL(VALUE,'NONE')", 512);
             for (const Parameter& p : s.config().parameters)
                 if (p.name == "user_dump_dest") AddRow(rs, p.value.IsNull() ? Value::Text("NONE") : p.value);
         }},
        {"os_type", "select /* mirel */ upper(banner) from sys.v_$version where upper(banner) like 'TNS%'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             AddTextColumn(rs, "UPPER(BANNER)", 64);
             for (const std::string& b : s.config().banners)
                 if (Like(Upper(b), "TNS%")) AddRow(rs, Value::Text(Upper(b)));
         }},
        {"oracle_version", "select version  from sys.product_component_version where product like 'Oracle%'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             // The product is compared with its case kept, as this query has no upper(); the
             // "version" entry below upper-cases it and finds ORACLE anywhere in the name.
             AddTextColumn(rs, "VERSION", 64);
             for (const Component& c : s.config().components)
                 if (Like(c.product, "Oracle%")) AddRow(rs, Value::Text(c.version));
         }},
        {"plsql_version", "select /* mirel */ banner from sys.v_$version where upper(banner) like '%PL/SQL%%.%'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             // The banner is upper-cased for the comparison only; the row returns it as
             // configured.
             AddTextColumn(rs, "BANNER", 64);
             for (const std::string& b : s.config().banners)
                 if (Like(Upper(b), "%PL/SQL%%.%")) AddRow(rs, Value::Text(b));
         }},
        {"instance_name", "select /* mirel */ NVL(LOWER(name),'NONE') from sys.v_$database",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             // Gives one row in either case: the lower-cased name, or NONE when it is null.
             AddTextColumn(rs, "NVL(LOWER(NAME),'NONE')", 9);
             const Value& name = s.config().databaseName;
             AddRow(rs, name.IsNull() ? Value::Text("NONE") : Value::Text(Lower(name.text())));
         }},
        {"process_id",
         "select /* mirel */ p.spid from sys.v_$process p, sys.v_$session s where p.addr=s.paddr and s.SID = %ld "
         "and s.SERIAL# = %ld",
         [](const ServerSession& s, const std::vector<long>& n, ResultSet* rs) {
             // n[0] is the SID and n[1] the serial number, in the order the two %ld appear in the
             // text. Both exist whenever the template has matched.
             AddTextColumn(rs, "SPID", 12);
             for (const SessionRow& row : s.config().sessions)
                 if (row.sid == n[0] && row.serial == n[1]) AddRow(rs, Value::Text(row.spid));
         }},
        {"host_name", "select host_name from v$instance",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             AddTextColumn(rs, "HOST_NAME", 64);
             AddRow(rs, s.config().hostName);
         }},
        {"version",
         "select /* mirel */ version from SYS.PRODUCT_COMPONENT_VERSION where upper(product) like '%ORACLE%'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             AddTextColumn(rs, "VERSION", 64);
             for (const Component& c : s.config().components)
                 if (Like(Upper(c.product), "%ORACLE%")) AddRow(rs, Value::Text(c.version));
         }},
        {"catalog_role", "select /* mirel */ 'YES' from sys.session_roles where role = 'SELECT_CATALOG_ROLE'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             Yes(rs, HasRole(s.user(), "SELECT_CATALOG_ROLE") ? 1 : 0);
         }},
        {"dictionary_privilege",
         "select /* mirel */ 'YES' from user_sys_privs where privilege = 'SELECT ANY DICTIONARY' OR (privilege = "
         "'SELECT ANY TABLE' and exists (select 1 from v$parameter where name = 'O7_DICTIONARY_ACCESSIBILITY' and "
         "value = 'TRUE'))",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             bool found = false;
             Value o7 = Param(s.config(), "O7_DICTIONARY_ACCESSIBILITY", &found);
             // Needs the text TRUE exactly; a missing, null or lower-case value counts as not set.
             bool o7True = found && o7.kind() == Value::Kind::Text && o7.text() == "TRUE";
             // Yields a row for each matching privilege, as the query on user_sys_privs would. A
             // user with both privileges gets two rows when the parameter is TRUE and one
             // otherwise.
             std::size_t count = 0;
             for (const std::string& p : s.user().privileges)
                 if (Upper(p) == "SELECT ANY DICTIONARY" || (Upper(p) == "SELECT ANY TABLE" && o7True)) ++count;
             Yes(rs, count);
         }},
        {"dba_role", "select /* mirel */ 'YES' from sys.session_roles where role = 'DBA'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             Yes(rs, HasRole(s.user(), "DBA") ? 1 : 0);
         }},
        {"any_privilege",
         "select /* mirel */ 'YES' from user_sys_privs where privilege = 'SELECT ANY DICTIONARY' OR privilege = "
         "'SELECT ANY TABLE' ",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             std::size_t count = 0;
             for (const std::string& p : s.user().privileges)
                 if (Upper(p) == "SELECT ANY DICTIONARY" || Upper(p) == "SELECT ANY TABLE") ++count;
             Yes(rs, count);
         }},
        {"db_domain", "select /* mirel */ UPPER(value) from sys.v_$parameter where UPPER(name) = 'DB_DOMAIN'",
         [](const ServerSession& s, const std::vector<long>&, ResultSet* rs) {
             // Unlike user_dump_dest, a null value stays null here because the query has no NVL.
             // The parameter name is compared without regard to case.
             AddTextColumn(rs, "UPPER(VALUE)", 512);
             for (const Parameter& p : s.config().parameters)
                 if (Upper(p.name) == "DB_DOMAIN")
                     AddRow(rs, p.value.IsNull() ? Value() : Value::Text(Upper(p.value.text())));
         }},
    };
    return table;
}

// Matches `text` against a template in which %ld stands for an optionally signed whole number.
bool MatchTemplate(const std::string& text, const std::string& tmpl, std::vector<long>* numbers) {
    // Numbers are appended as they are found, even if the match fails further on, so the caller
    // must pass an empty vector for each template.
    std::size_t t = 0, p = 0;
    while (p < tmpl.size()) {
        if (tmpl.compare(p, 3, "%ld") == 0) {
            std::size_t start = t;
            if (t < text.size() && text[t] == '-') ++t;
            std::size_t digits = t;
            while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
            // At least one digit is required, and at most eleven characters with the sign:
            // "-1234567890" passes, while a lone "-" or twelve digits do not.
            if (t == digits || t - start > 11) return false;
            numbers->push_back(std::strtol(text.substr(start, t - start).c_str(), nullptr, 10));
            p += 3;
            continue;
        }
        if (t >= text.size() || text[t] != tmpl[p]) return false;
        ++t;
        ++p;
    }
    // Text left over after the template, such as a trailing blank or semicolon, means no match.
    return t == text.size();
}

// Skips blanks and comments.
std::size_t SkipBlanks(const std::string& text, std::size_t i) {
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (text.compare(i, 2, "--") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return i;
}

// The cast matters: isalnum is undefined for negative values, which a plain char can have for
// bytes above 127.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }

// Leading comments are skipped, so a hint or remark before the keyword does no harm. The result is
// empty when the text starts with another character, such as "(".
std::string FirstWord(const std::string& text) {
    std::size_t i = SkipBlanks(text, 0);
    std::string word;
    while (i < text.size() && IsWordChar(text[i])) word += text[i++];
    return Upper(word);
}

// "select * from [schema.]name", blanks and case as one likes.
bool SelectStar(const std::string& text, std::string* schema, std::string* name) {
    std::size_t i = SkipBlanks(text, 0);
    // Skips blanks and reads one word, moving the shared position i forward; false means no word
    // was there.
    auto word = [&](std::string* out) {
        i = SkipBlanks(text, i);
        out->clear();
        while (i < text.size() && IsWordChar(text[i])) *out += text[i++];
        return !out->empty();
    };
    std::string w;
    if (!word(&w) || Upper(w) != "SELECT") return false;
    i = SkipBlanks(text, i);
    if (i >= text.size() || text[i] != '*') return false;
    ++i;
    if (!word(&w) || Upper(w) != "FROM") return false;
    if (!word(name)) return false;
    schema->clear();
    // The word just read turns out to be the schema, so it is moved over and the next one becomes
    // the name. "scott.emp" gives scott and emp; "emp" leaves the schema empty.
    if (i < text.size() && text[i] == '.') {
        ++i;
        *schema = *name;
        if (!word(name)) return false;
    }
    i = SkipBlanks(text, i);
    // Anything more, such as a WHERE clause or a semicolon, disqualifies the text.
    return i == text.size();
}

struct KeywordCodes {
    const char* word;
    std::uint16_t stmtType;
    std::uint16_t sqlFunction;
};

// WITH shares the codes of SELECT. A first word that is not listed leaves the defaults of
// StatementInfo in place.
const KeywordCodes kKeywords[] = {
    {"SELECT", 1, 4}, {"WITH", 1, 4},  {"UPDATE", 2, 5},  {"DELETE", 3, 9},   {"INSERT", 4, 3},
    {"CREATE", 5, 1}, {"DROP", 6, 8},  {"ALTER", 7, 0},   {"BEGIN", 8, 34},   {"DECLARE", 9, 34},
};

}  // namespace

OraError CheckConnectString(const ServerConfig& config, const std::string& connect) {
    return config.KnowsConnectString(connect) ? OraError() : MakeError(12154);
}

OraError Authenticate(const ServerConfig& config, const std::string& user, const std::string& password,
                      const std::string& connect, const UserEntry** entry) {
    // The connect string is tried before the user, so an unknown one gives ORA-12154 whatever the
    // credentials are.
    OraError error = CheckConnectString(config, connect);
    if (error) return error;
    // An unknown user, a wrong password and a connect string the user is not tied to all end in
    // the same ORA-01017. A user whose connect is "*" may use any known connect string.
    const UserEntry* u = config.FindUser(user);
    // passwords of these releases are compared without regard to case
    if (!u || !EqualNoCase(u->password, password) || (u->connect != "*" && !EqualNoCase(u->connect, connect)))
        return MakeError(1017);
    // A configured logon fault shows only after the credentials have matched. entry is written
    // only on success.
    if (int fault = config.LogonFault(u->name)) return MakeError(fault);
    *entry = u;
    return OraError();
}

StatementInfo Classify(const std::string& text) {
    StatementInfo info;
    const std::string first = FirstWord(text);
    for (const KeywordCodes& k : kKeywords) {
        if (first == k.word) {
            info.stmtType = k.stmtType;
            info.sqlFunction = k.sqlFunction;
        }
    }
    // Collects bind names outside quotes and comments. A doubled quote needs no special case:
    // 'it''s :x' is skipped as two adjacent literals.
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\'' || c == '"') {
            std::size_t end = text.find(c, i + 1);
            i = end == std::string::npos ? text.size() : end + 1;
        } else if (text.compare(i, 2, "--") == 0 || text.compare(i, 2, "/*") == 0) {
            i = SkipBlanks(text, i);
        } else if (c == ':' && i + 1 < text.size() && IsWordChar(text[i + 1])) {
            // Names are upper-cased and listed once, in order of first appearance: ":a := :A ||
            // :b" gives A and B. The ":=" is not mistaken for a bind because "=" is not a word
            // character.
            std::size_t start = ++i;
            while (i < text.size() && IsWordChar(text[i])) ++i;
            std::string name = Upper(text.substr(start, i - start));
            bool known = false;
            for (const std::string& p : info.placeholders) known = known || p == name;
            if (!known) info.placeholders.push_back(name);
        } else {
            ++i;
        }
    }
    return info;
}

// The first source that recognises the text wins, so a configured statement can stand in for a
// block that would otherwise be compiled. The plan is reset first, so nothing from an earlier
// statement remains in it.
OraError Analyze(ServerSession& session, const std::string& text, Plan* plan) {
    const ServerConfig& config = session.config();
    *plan = Plan();
    bool known = false;
    for (const BuiltIn& b : BuiltIns()) {
        std::vector<long> numbers;
        if (MatchTemplate(text, b.text, &numbers)) {
            plan->kind = Plan::Kind::Query;
            plan->name = b.name;
            b.answer(session, numbers, &plan->rows);
            known = true;
            break;
        }
    }
    if (!known) {
        // The text must be identical to the configured one, blanks and case included.
        for (const StatementDef& s : config.statements) {
            if (s.text == text) {
                plan->kind = s.query ? Plan::Kind::Query : Plan::Kind::Other;
                plan->name = s.name;
                plan->rows = s.data;
                known = true;
                break;
            }
        }
    }
    std::string schema, name;
    if (!known && SelectStar(text, &schema, &name)) {
        const ObjectDef* object = config.FindObject(schema, name);
        // An object with ptype 7 is passed over, so selecting from it ends in ORA-00942 further
        // down.
        if (object && object->ptype != 7) {
            plan->kind = Plan::Kind::Query;
            plan->name = Lower(object->name);
            plan->rows = object->data;
            known = true;
        }
    }
    const std::string first = FirstWord(text);
    if (!known && (first == "BEGIN" || first == "DECLARE")) {
        auto program = std::make_shared<plsql::Program>();
        // Compilation errors are returned here, before Execute. A text starting with DECLARE is
        // sent this way too and gets the parser's message, as the parser expects BEGIN.
        OraError error = plsql::Compile(text, config.packagePresent, program.get());
        if (error) return error;
        plan->kind = Plan::Kind::PlSql;
        plan->name = plsql::FirstCall(*program);
        plan->program = program;
        known = true;
    }
    if (!known && (first == "COMMIT" || first == "ROLLBACK")) {
        plan->kind = Plan::Kind::Other;
        plan->name = Lower(first);
        known = true;
    }
    if (!known) {
        static const char* const kDml[] = {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "MERGE", "LOCK"};
        // Nothing recognised the text. Statements that would name a table report ORA-00942, as if
        // it did not exist; the rest report ORA-00900.
        for (const char* dml : kDml)
            if (first == dml) return MakeError(942);
        return MakeError(900);
    }
    // Faults are looked up by the plan's name, so they apply only to statements recognised above.
    // The plan is already filled at this point, and callers must go by the returned error.
    if (int fault = config.StatementFault(plan->name)) {
        // ORA-06550 asked for a block stands for a package that no longer compiles
        if (fault == 6550 && plan->kind == Plan::Kind::PlSql)
            return PlsError(1, 1, "PLS-00905: object KORVU_TRACE_FILE_IO is invalid", 1, 1);
        return MakeError(fault);
    }
    return OraError();
}

// The plan must come from a successful Analyze, which sets program for PL/SQL plans. Other kinds
// succeed without doing anything.
OraError Execute(ServerSession& session, const Plan& plan, BindAccess& binds) {
    if (plan.kind != Plan::Kind::PlSql) return OraError();
    return plsql::Run(*plan.program, session.package(), binds);
}

}  // namespace ocisim
