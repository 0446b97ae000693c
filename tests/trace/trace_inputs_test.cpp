// A trace path that names no regular file: the parse fails at once with its open message, without
// waiting for a FIFO's writer and without taking a directory for an empty trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "exceptions/exceptions.h"
#include "support/test_support.h"
#include "trace/trace_parser.h"

// Each path goes through both entry points. The lonely FIFO has no writer, so a plain blocking
// open for reading would hang on it.
TEST(TraceInputs, WhatIsNotARegularFileFailsToOpen) {
    testing_support::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("lonely_ora_1.trc").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("fed_ora_1.trc").c_str(), 0600), 0);
    // O_RDWR makes the test reader and writer at once, so on Linux the open needs no peer. The
    // descriptor stays open through the loop and keeps the line in the pipe, so a parser that did
    // open this FIFO would find trace text there.
    const int writer = ::open(dir.file("fed_ora_1.trc").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string line = "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1 hv=1 ad='a'\nselect 1\n";
    ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::filesystem::create_directory(dir.file("dir_ora_1.trc"));
    for (const char* name : {"lonely_ora_1.trc", "fed_ora_1.trc", "dir_ora_1.trc"}) {
        const std::string path = dir.file(name);
        struct Entry {
            const char* label;
            std::function<void(CTraceParser&)> parse;
            const char* message;
        };
        // The two expected messages differ only in their last character, '!' against '.', so they
        // cannot share one constant.
        const Entry entries[] = {
            {"Parse", [&](CTraceParser& p) { p.Parse(path, 0); }, "Trace parser failed to open parse file!"},
            {"ParseEx", [&](CTraceParser& p) { p.ParseEx(path, 0, 0); }, "Trace parser failed to open parse file."},
        };
        for (const Entry& e : entries) {
            SCOPED_TRACE(std::string(name) + " " + e.label);
            const testing_support::ChildEnd end = testing_support::RunInChild([&] {
                CTraceParser parser;
                try {
                    e.parse(parser);
                } catch (const exceptions::ExceptionBase& failure) {
                    return failure.GetMessage() == e.message && failure.GetMethod() == "fopen";
                }
                // A parse that returns without throwing counts as a failure too; only the expected
                // message together with the method "fopen" gives true, which the parent sees as
                // code 0.
                return false;
            });
            EXPECT_TRUE(end.exited) << "ended by signal " << end.code;
            EXPECT_EQ(end.code, 0);
        }
    }
    ::close(writer);
}
