// Trace text reaches the documents as valid UTF-8 whatever its bytes: Windows-1252 (Latin-1)
// bytes become their characters, control characters U+FFFD; valid UTF-8 passes unchanged.
#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"
#include "tkprof_test_traces.h"
#include "trace/trace_parser.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(DocumentText, EachByteOfAnAttributeTextRepaired) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // Valid UTF-8 passes unchanged: two, three and four bytes, the largest of each.
        {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xDF\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "\xDF\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
        // A Windows-1252 byte becomes its character: Latin-1 range and the 0x80 to 0x9F block.
        {"M\xFCller", "M\xC3\xBCller"},
        {"\x80\x8A\x9F\xA0\xFF", "\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC2\xA0\xC3\xBF"},
        // Its five unassigned bytes become U+FFFD.
        {"\x81\x8D\x8F\x90\x9D", kFffd + kFffd + kFffd + kFffd + kFffd},
        // Sequences that are not valid: cut short, overlong, a surrogate, above U+10FFFF, U+FFFE.
        {"\xC3", "\xC3\x83"},
        {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"\xF4\x90\x80\x80", "\xC3\xB4" + kFffd + "\xE2\x82\xAC\xE2\x82\xAC"},
        {"\xEF\xBF\xBE", "\xC3\xAF\xC2\xBF\xC2\xBE"},
        // Control characters but tab, LF and CR, and DEL, become U+FFFD; markup is escaped.
        {std::string("a\0b", 3), "a" + kFffd + "b"},
        {"\x01\x1F\x7F", kFffd + kFffd + kFffd},
        {"\t\r\n&<>\"'", "\t\r\n&amp;&lt;&gt;&quot;'"},
    };
    for (const Case& c : cases) EXPECT_EQ(CTraceParser::EscapeXml(c.in), c.out) << c.in;
}

// Bytes no database writes as UTF-8 in every place a trace text reaches a document: SQL text,
// session time, cursor address, bind value and its bfp, wait name, plan text. Every writer's
// document is well-formed and holds the repaired text.
TEST(DocumentText, EveryWriterMakesWellFormedDocumentsOfAnyBytes) {
    if (!tkprof_test::HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    const std::string trace =
        "Oracle9i Enterprise Edition Release 9.2.0.4.0 - Production\n"
        "*** SESSION ID:(9.33) 2024-03-01 10:00:00.000 \x01\xFC\x81\n"
        "=====================\n"
        "PARSING IN CURSOR #1 len=40 dep=0 uid=57 oct=3 lid=57 tim=1000 hv=1 ad='5a\x02\xE9'\n"
        "select 'M\xFCller', '\x80', '\x1B[0m' /* ID-9 */ from dual ]]\x7F>\n"
        "END OF STMT\n"
        "PARSE #1:c=1000,e=1200,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=4,tim=1100\n"
        "BINDS #1:\n"
        " bind 0: dty=1 mxl=32(07) mal=00 scl=00 pre=00 oacflg=03 oacfl2=10 size=32 offset=0\n"
        "   bfp=0a1b\x03\xA7 bln=32 avl=07 flg=05\n"
        "   value=\"Gr\xFC\xDF \x04\xC3\"\n"
        "EXEC #1:c=0,e=80,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1200\n"
        "WAIT #1: nam='db file \x05\xF6 read' ela= 5 p1=1 p2=1 p3=0\n"
        "FETCH #1:c=0,e=310,p=2,cr=7,cu=0,mis=0,r=3,dep=0,og=4,tim=1300\n"
        "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='TABLE ACCESS FULL M\xDCLLER\x06 (cr=7 r=1 w=0 time=2\x07\xB5s)'\n"
        "PARSING IN CURSOR #1 len=8 dep=0 uid=57 oct=3 lid=57 tim=2000 hv=2 ad='5a'\nselect 2\nEND OF STMT\n";
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.file("text_ora_1.trc"), trace);
    const std::function<void(CTraceParser&)> writers[] = {
        [](CTraceParser& p) { p.CreateXML("text_ora_1.trc"); },
        [](CTraceParser& p) { p.CreateTkprofXML("text_ora_1.trc"); },
        [](CTraceParser& p) { p.CreateSortedXML("text_ora_1.trc"); },
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CTraceParser parser(std::string("ID-9"), std::string("9.2.0.4.0"));
        parser.SetWorkingDir(dir.path());
        parser.Parse(dir.file("text_ora_1.trc"), 0);
        writers[i](parser);
        const std::string doc = testing_support::ReadFile(dir.file("text_ora_1.xml"));
        EXPECT_TRUE(tkprof_test::WellFormed(dir.file("text_ora_1.xml"))) << doc;
        EXPECT_TRUE(tkprof_test::IsUtf8(doc));
        EXPECT_NE(doc.find("M\xC3\x9CLLER" + kFffd), std::string::npos);  // the plan text, in all three
        if (i != 2) {
            EXPECT_NE(doc.find("select 'M\xC3\xBCller', '\xE2\x82\xAC', '" + kFffd + "[0m'"), std::string::npos);
        }
        if (i == 0) {
            EXPECT_NE(doc.find("tim=\"2024-03-01 10:00:00.000 " + kFffd + "\xC3\xBC" + kFffd), std::string::npos);
            EXPECT_NE(doc.find("ad=\"5a" + kFffd + "\xC3\xA9\""), std::string::npos);
            EXPECT_NE(doc.find("bfp=\"0a1b" + kFffd + "\xC2\xA7\""), std::string::npos);
            EXPECT_NE(doc.find("value=\"Gr\xC3\xBC\xC3\x9F " + kFffd + "\xC3\x83\""), std::string::npos);
            EXPECT_NE(doc.find("nam=\"db file " + kFffd + "\xC3\xB6 read\""), std::string::npos);
        }
        if (i == 2) {
            EXPECT_NE(doc.find("time=\"2" + kFffd + "\xC2\xB5s\""), std::string::npos);
        }
    }
}
