/*
 * Turns a comma-separated list of names into sort keys and adds up the figures they pick.
 * ParseSortKeys looks each name up in a fixed table and copies the entry found. SortMeasure then
 * uses the entry's kind to choose the call figures and its field to choose the value in them.
 */
#include "trace/report/sort_keys.h"

namespace report {

namespace {

// Parse has no rows key and fetch no misses key. FindKey takes the first match, so the names must
// differ.
const std::vector<SortKey> kKeys = {
    {"prscnt", CallKind::Parse, CallField::Count},     {"prscpu", CallKind::Parse, CallField::Cpu},
    {"prsela", CallKind::Parse, CallField::Elapsed},   {"prsdsk", CallKind::Parse, CallField::Disk},
    {"prsqry", CallKind::Parse, CallField::Query},     {"prscu", CallKind::Parse, CallField::Current},
    {"prsmis", CallKind::Parse, CallField::Misses},    {"execnt", CallKind::Execute, CallField::Count},
    {"execpu", CallKind::Execute, CallField::Cpu},     {"exeela", CallKind::Execute, CallField::Elapsed},
    {"exedsk", CallKind::Execute, CallField::Disk},    {"exeqry", CallKind::Execute, CallField::Query},
    {"execu", CallKind::Execute, CallField::Current},  {"exerow", CallKind::Execute, CallField::Rows},
    {"exemis", CallKind::Execute, CallField::Misses},  {"fchcnt", CallKind::Fetch, CallField::Count},
    {"fchcpu", CallKind::Fetch, CallField::Cpu},       {"fchela", CallKind::Fetch, CallField::Elapsed},
    {"fchdsk", CallKind::Fetch, CallField::Disk},      {"fchqry", CallKind::Fetch, CallField::Query},
    {"fchcu", CallKind::Fetch, CallField::Current},    {"fchrow", CallKind::Fetch, CallField::Rows},
};

// The divisor applies to cpu and elapsed alone and must not be zero.
double FieldValue(const CallFigures& f, CallField field, double timeDivisor) {
    switch (field) {
        case CallField::Count: return static_cast<double>(f.totals.count);
        case CallField::Cpu: return f.totals.cpu / timeDivisor;
        case CallField::Elapsed: return f.totals.elapsed / timeDivisor;
        case CallField::Disk: return static_cast<double>(f.totals.disk);
        case CallField::Query: return static_cast<double>(f.totals.query);
        case CallField::Current: return static_cast<double>(f.totals.current);
        case CallField::Rows: return static_cast<double>(f.totals.rows);
        case CallField::Misses: return static_cast<double>(f.misses);
    }
    return 0.0;
}

const SortKey* FindKey(std::string_view name) {
    for (const SortKey& k : kKeys) {
        if (k.name == name) return &k;
    }
    return nullptr;
}

}  // namespace

const std::vector<SortKey>& SortKeyTable() { return kKeys; }

// For "prsela,exeela" the comma at 6 ends the first name, start becomes 7 and the rest is the last
// name. Names are matched exactly, without trimming, so a blank after a comma or a trailing comma
// fails the whole list.
std::optional<std::vector<SortKey>> ParseSortKeys(std::string_view text, std::string* bad) {
    std::vector<SortKey> keys;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string_view name = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const SortKey* key = FindKey(name);
        if (key == nullptr) {
            if (bad != nullptr) *bad = std::string(name);
            return std::nullopt;
        }
        keys.push_back(*key);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return keys;
}

// The result is dereferenced unchecked, so these three names have to stay in kKeys.
std::vector<SortKey> DefaultSortKeys() { return *ParseSortKeys("prsela,exeela,fchela"); }

std::string SortKeyNames(const std::vector<SortKey>& keys) {
    std::string names;
    for (const SortKey& k : keys) {
        if (!names.empty()) names += ',';
        names += k.name;
    }
    return names;
}

// With keys prsela and exedsk, a parse elapsed of 2500000, a divisor of 1000000 and an execute
// disk figure of 40, the sum is 2.5 + 40 = 42.5. A key listed twice counts twice.
double SortMeasure(const std::vector<SortKey>& keys, const CallFigures (&calls)[kCallKindCount],
                   double timeDivisor) {
    double sum = 0.0;
    // The kind's value is the index into calls, so the array has to be in parse, execute, fetch
    // order.
    for (const SortKey& k : keys) sum += FieldValue(calls[static_cast<size_t>(k.kind)], k.field, timeDivisor);
    return sum;
}

}  // namespace report
