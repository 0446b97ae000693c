#include "trace/model/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One stored copy per distinct name, the views stable while the table grows.
TEST(NameTable, KeepsEachNameOnceAndItsViewsStable) {
    NameTable table;
    std::string_view first = table.Intern("db file sequential read", NameTable::Hash("db file sequential read"));
    std::vector<std::string_view> views;
    for (int i = 0; i < 500; ++i) {
        std::string name = "event " + std::to_string(i);
        views.push_back(table.Intern(name, NameTable::Hash(name)));
    }
    // A colliding hash does not merge different names.
    EXPECT_EQ(table.Intern("other", NameTable::Hash("db file sequential read")), "other");
    EXPECT_EQ(table.Intern("db file sequential read", NameTable::Hash("db file sequential read")).data(), first.data());
    for (int i = 0; i < 500; ++i) {
        std::string name = "event " + std::to_string(i);
        EXPECT_EQ(table.Intern(name, NameTable::Hash(name)).data(), views[i].data());
        EXPECT_EQ(views[i], name);
    }
    // Numbered in the order first stored, the same number each time after.
    EXPECT_EQ(table.Add("db file sequential read", NameTable::Hash("db file sequential read")).number, 1u);
    EXPECT_EQ(table.Add("event 0", NameTable::Hash("event 0")).number, 2u);
    EXPECT_EQ(table.Add("event 499", NameTable::Hash("event 499")).number, 501u);
    EXPECT_EQ(table.Add("other", NameTable::Hash("db file sequential read")).number, 502u);
    const NameTable::Entry fresh = table.Add("latest", NameTable::Hash("latest"));
    EXPECT_EQ(fresh.number, 503u);
    EXPECT_EQ(fresh.text, "latest");
}
