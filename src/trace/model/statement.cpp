/*
 * Accumulates call records, or whole sets of sums, into running totals, integers through the
 * wrapping Plus and times as doubles.
 */
#include "trace/model/statement.h"


namespace {
// Integer sums wrap instead of overflowing.
int64_t Plus(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
}  // namespace

void CallTotals::Add(const CallRecord& record) {
    count = Plus(count, 1);
    // A c left at its default -1 adds 2^64 - 1, about 1.8e19, instead of subtracting 1.
    cpu += static_cast<double>(static_cast<uint64_t>(record.c));
    elapsed += static_cast<double>(static_cast<uint64_t>(record.e));
    // Here a default of -1 lowers the sum by one.
    disk = Plus(disk, record.p);
    query = Plus(query, record.cr);
    current = Plus(current, record.cu);
    rows = Plus(rows, record.r);
}

void CallTotals::Add(const CallTotals& other) {
    count = Plus(count, other.count);
    cpu += other.cpu;
    elapsed += other.elapsed;
    disk = Plus(disk, other.disk);
    query = Plus(query, other.query);
    current = Plus(current, other.current);
    rows = Plus(rows, other.rows);
}

