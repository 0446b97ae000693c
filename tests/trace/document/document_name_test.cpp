#include "trace/document/document_name.h"

#include <gtest/gtest.h>

namespace {

TEST(DocumentName, TheThreeCharactersAfterTheFirstDotBecomeXml) {
    struct Case {
        const char* trace;
        const char* document;
    };
    const Case kCases[] = {
        {"ora_1234.trc", "ora_1234.xml"},
        {"ORA_1.TRC", "ORA_1.xml"},
        {"my.app.trc", "my.xml.trc"},  // the first dot, the name keeps its length
        {"a.trc.bak", "a.xml.bak"},
        {".trc", ".xml"},
        {"x.t", "x.xml"},      // fewer than three after the dot: what is missing is appended
        {"x.", "x.xml"},
        {"noext", "noext.xml"},  // no dot at all
        {"", ".xml"},
    };
    for (const Case& c : kCases) EXPECT_EQ(DocumentName(c.trace), c.document) << c.trace;
}

TEST(DocumentName, OnlyLowerOrUpperTrcMakesATraceName) {
    EXPECT_TRUE(HasTraceExtension("ora_1.trc"));
    EXPECT_TRUE(HasTraceExtension("ORA_1.TRC"));
    EXPECT_TRUE(HasTraceExtension("a.trc.bak"));  // anywhere in the name
    EXPECT_FALSE(HasTraceExtension("ora_1.Trc"));
    EXPECT_FALSE(HasTraceExtension("ora_1.log"));
    EXPECT_FALSE(HasTraceExtension("trc"));
    EXPECT_FALSE(HasTraceExtension(""));
}

TEST(DocumentName, ThePathIsTheNameUnderTheDirectoryPrefix) {
    EXPECT_EQ(DocumentPath("C:\\work\\", "ora_7.trc"), "C:\\work\\ora_7.xml");
    EXPECT_EQ(DocumentPath("\\", "ora_7.trc"), "\\ora_7.xml");
    EXPECT_EQ(DocumentPath("", "ora_7.trc"), "ora_7.xml");
}

}  // namespace
