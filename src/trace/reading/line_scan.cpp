#include "trace/reading/line_scan.h"

#include <algorithm>
#include <cstring>

#include "trace/reading/dialect_calls.h"
#include "trace/reading/dialect_waits.h"
#include "trace/reading/field_scanner.h"
#include "trace/model/name_table.h"

namespace linescan {

namespace {

using grammar::Kind;

// A bind block's line is scanned ahead in the room the other kinds take already.
static_assert(sizeof(dialect::BindLineFields) <= sizeof(CursorFields), "a bind line's fields fit the line slot");

constexpr int kCallFields = 11;

void ScanCall(std::string_view line, const tracescan::Pattern& pattern, CallFields& fields) {
    CallRecord& r = fields.record;
    const int read =
        tracescan::Scan(line, pattern, {&fields.cursor, &r.c, &r.e, &r.p, &r.cr, &r.cu, &r.mis, &r.r, &r.dep, &r.og, &r.tim});
    if (read >= kCallFields) return;
    // 11.1.0.7 and later put ",plh=N" between og= and tim=.
    const dialect::PlanHashTail tail = dialect::ReadPlanHashTail(line);
    if (tail.hasPlh) r.plh = static_cast<uint32_t>(tail.plh);
    if (tail.hasTim) r.tim = tail.tim;
}

// The three parameters of a WAIT line of the 8i/9i form ("p1=").
constexpr std::string_view kFirstParameter = " p1=";

// The "tim=" that 12c and later write last on a WAIT line of the 8i/9i form; found from the
// line's end, so a line without one costs a few characters.
bool ReadTrailingTim(std::string_view rest, int64_t& tim) {
    const size_t equals = rest.rfind('=');
    // " tim=" told by its characters: this runs for every wait line.
    if (equals == std::string_view::npos || equals < 4 || rest[equals - 1] != 'm' || rest[equals - 2] != 'i' ||
        rest[equals - 3] != 't' || rest[equals - 4] != ' ') {
        return false;
    }
    size_t pos = equals + 1;
    return tracescan::ReadInteger(rest, pos, tim);
}

}  // namespace

void ScanParse(std::string_view line, CallFields& fields) { ScanCall(line, grammar::kParsePattern, fields); }
void ScanExec(std::string_view line, CallFields& fields) { ScanCall(line, grammar::kExecPattern, fields); }
void ScanFetch(std::string_view line, CallFields& fields) { ScanCall(line, grammar::kFetchPattern, fields); }

void ScanWait(std::string_view line, WaitFields& fields) {
    tracescan::Scan(line, grammar::kWaitPattern, {&fields.cursor});
    size_t nam = line.find("nam=");
    if (nam == std::string_view::npos) return;
    size_t ela = line.find("ela", nam + 4);
    if (ela == std::string_view::npos) return;
    fields.complete = true;
    // The name runs from five characters past "nam=" (its quote) to two before "ela" (the quote
    // and the blank); a multi-byte character in either place counts as one.
    size_t start = nam + 5;
    if (static_cast<unsigned char>(line[nam + 4]) >= 0x80) {
        start = line.size() - platform::WithoutFirstCharacters(line.substr(nam + 4), 1).size();
    }
    size_t end = ela >= 2 ? ela - 2 : 0;
    const auto before = [&](size_t back) { return static_cast<unsigned char>(line[ela - back]); };
    if (ela >= 2 && (before(1) | before(2)) >= 0x80) {
        end = platform::WithoutLastCharacters(line.substr(0, ela), 2).size();
    }
    if (end > start) {
        fields.nameStart = static_cast<uint32_t>(start);
        fields.nameLength = static_cast<uint32_t>(Bounded(line.substr(start, end - start)).size());
        fields.nameHash = NameTable::Hash(line.substr(start, fields.nameLength));
    }
    const std::string_view rest = line.substr(ela);
    const int read = tracescan::Scan(rest, grammar::kWaitRestPattern, {&fields.ela, &fields.p1, &fields.p2, &fields.p3});
    // A line whose p1 was read is of the 8i/9i form without looking further.
    if (read < 2 && rest.find(kFirstParameter) == std::string_view::npos) {
        // The form of 10g and later: the parameters are named after the event.
        const dialect::WaitParameters named = dialect::ReadWaitParameters(line);
        if (named.hasEla) fields.ela = named.ela;
        fields.p1 = named.p1;
        fields.p2 = named.p2;
        fields.p3 = named.p3;
        fields.hasTim = named.hasTim;
        fields.tim = named.tim;
        return;
    }
    fields.hasTim = ReadTrailingTim(rest, fields.tim);
}

void ScanStat(std::string_view line, StatFields& fields) {
    StatRecord& r = fields.record;
    std::string_view word;
    tracescan::Scan(line, grammar::kStatPattern, {&fields.cursor, &r.id, &r.cnt, &r.pid, &r.pos, &r.obj, &word});
    word = Bounded(word);
    if (word.empty()) return;
    // The whole row-source text: from the first place the first word occurs to the end, without
    // the closing "'\n" (on a line cut for the buffer: without its last two characters).
    size_t from = line.find(word);
    std::string_view rest = line.substr(from);
    if (rest.size() < 2) return;
    fields.hasOp = true;
    fields.opStart = static_cast<uint32_t>(from);
    fields.opLength = static_cast<uint32_t>(platform::WithoutLastCharacters(rest, 2).size());
}

void ScanParsingInCursor(std::string_view line, CursorFields& fields) {
    ParseInCursorNumbers& r = fields.numbers;
    std::string_view ad;
    tracescan::Scan(line, grammar::kParsingInCursorPattern, {&r.cursor, &r.len, &r.dep, &r.uid, &r.oct, &r.lid, &r.tim, &r.hv, &ad});
    ad = Bounded(ad);
    fields.adStart = ad.empty() ? 0 : static_cast<uint32_t>(ad.data() - line.data());
    fields.adLength = static_cast<uint32_t>(ad.size());
    // The sql id follows the ad.
    const std::string_view sqlId = Bounded(dialect::ReadSqlId(line.substr(fields.adStart)));
    fields.sqlIdStart = sqlId.empty() ? 0 : static_cast<uint32_t>(sqlId.data() - line.data());
    fields.sqlIdLength = static_cast<uint32_t>(sqlId.size());
}

void ScanBind(std::string_view line, BindLineNumbers& f) {
    tracescan::Scan(line, grammar::kBindPattern,
                    {&f.bind, &f.dty, &f.mxl, &f.pl, &f.mal, &f.scl, &f.pre, &f.oacflg, &f.oacfl2, &f.size, &f.offset});
}

void ScanBfp(std::string_view line, BfpFields& f) {
    std::string_view bfp;
    tracescan::Scan(line, grammar::kBfpPattern, {&bfp, &f.bln, &f.avl, &f.flg});
    bfp = Bounded(bfp);
    f.bfpStart = bfp.empty() ? 0 : static_cast<uint32_t>(bfp.data() - line.data());
    f.bfpLength = static_cast<uint32_t>(bfp.size());
}

void ScanAhead(std::string_view line, ScannedLine& out) {
    out.kind = grammar::Classify(line);
    switch (out.kind) {
        case Kind::Parse: out.call = CallFields(); ScanParse(line, out.call); break;
        case Kind::Exec: out.call = CallFields(); ScanExec(line, out.call); break;
        case Kind::Fetch: out.call = CallFields(); ScanFetch(line, out.call); break;
        case Kind::Wait: out.wait = WaitFields(); ScanWait(line, out.wait); break;
        case Kind::Stat: out.stat = StatFields(); ScanStat(line, out.stat); break;
        case Kind::ParsingInCursor: out.cursor = CursorFields(); ScanParsingInCursor(line, out.cursor); break;
        case Kind::Bind: out.bind = BindLineNumbers(); ScanBind(line, out.bind); break;
        case Kind::Bfp: out.bfp = BfpFields(); ScanBfp(line, out.bfp); break;
        case Kind::None: out.bindLine = dialect::ScanBindLine(line); break;
        default: break;  // a kind whose fields are read where it is handled
    }
}

}  // namespace linescan
