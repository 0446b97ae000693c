#include "trace/model/cursor_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// What the table must behave like: each cursor's values in the order added.
using Reference = std::map<int64_t, std::vector<int>>;

void ExpectSame(const CursorTable<int>& table, const Reference& reference, const std::vector<int64_t>& cursors) {
    EXPECT_EQ(table.size(), reference.size());
    for (int64_t cursor : cursors) {
        int front = -1;
        const auto entry = reference.find(cursor);
        ASSERT_EQ(table.Front(cursor, front), entry != reference.end()) << "cursor " << cursor;
        if (entry != reference.end()) {
            EXPECT_EQ(front, entry->second.front()) << "cursor " << cursor;
        }
    }
}

}  // namespace

// Random adds and removals against a plain map: removing from the middle of long probe runs,
// growing, emptying and refilling, and second statements of one cursor. First many cursors, small
// and consecutive as traces number them, and extreme values; then rounds of a few cursors drawn
// from the whole range, whose small tables have probe runs that wrap around the table's end.
TEST(CursorTable, BehavesAsAMapOfListsUnderRandomUse) {
    std::mt19937 random(7);
    std::vector<std::vector<int64_t>> cursorSets(1);
    for (int64_t c = -3; c < 3000; ++c) cursorSets[0].push_back(c);
    for (int64_t c : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 1 << 16, 1 << 30}) cursorSets[0].push_back(c);
    for (int set = 0; set < 12; ++set) {
        std::vector<int64_t> few;
        for (int n = 0; n < 48; ++n) few.push_back(static_cast<int32_t>(random()));
        cursorSets.push_back(few);
    }
    // Cursor numbers that are addresses (11.2 and later), some sharing their low 32 bits.
    std::vector<int64_t> addresses;
    for (int64_t n = 0; n < 24; ++n) {
        addresses.push_back((n << 32) | 1);
        addresses.push_back(140472196919200 + 8 * n);
    }
    addresses.push_back(INT64_MAX);
    addresses.push_back(INT64_MIN);
    cursorSets.push_back(addresses);

    Reference reference;
    int nextValue = 0;
    for (const std::vector<int64_t>& cursors : cursorSets) {
        CursorTable<int> table;  // a fresh one, so the small sets get small tables
        // Fill up, then drain to none.
        const int steps = cursors.size() > 100 ? 60000 : 6000;
        for (int step = 0; step < steps; ++step) {
            const int64_t cursor = cursors[random() % cursors.size()];
            auto& values = reference[cursor];
            const bool filling = step < steps * 2 / 3;
            if (filling ? random() % 4 != 0 : random() % 4 == 0) {
                // Mostly a first statement, now and then a second or third for the same cursor.
                if (values.empty() || random() % 8 == 0) {
                    table.PushBack(cursor, nextValue);
                    values.push_back(nextValue++);
                }
            } else if (!values.empty()) {
                const size_t n = random() % values.size();
                table.Erase(cursor, values[n]);
                values.erase(values.begin() + static_cast<std::ptrdiff_t>(n));
            } else {
                table.Erase(cursor, -1);  // a cursor without statements
            }
            if (values.empty()) reference.erase(cursor);
            if (step % 500 == 0) ExpectSame(table, reference, cursors);
        }
        for (auto& [cursor, values] : reference) {
            table.Erase(cursor, -1);  // a value the cursor does not hold changes nothing
            while (!values.empty()) {
                table.Erase(cursor, values.back());
                values.pop_back();
            }
        }
        reference.clear();
        ExpectSame(table, reference, cursors);
    }
    // Small tables filled and emptied in random order, checked after every removal.
    for (int set = 0; set < 200; ++set) {
        CursorTable<int> table;
        std::vector<int64_t> cursors;
        for (int n = 0; n < 48; ++n) {
            cursors.push_back(static_cast<int32_t>(random()));
            table.PushBack(cursors.back(), n);
            reference[cursors.back()].push_back(n);
        }
        std::shuffle(cursors.begin(), cursors.end(), random);
        for (int64_t cursor : cursors) {
            table.Erase(cursor, reference[cursor].front());
            reference.erase(cursor);
            ExpectSame(table, reference, cursors);
        }
    }
}
