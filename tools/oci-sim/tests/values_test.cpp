// The simulator's own encodings and its description-file parser.
#include <gtest/gtest.h>

#include "config.h"
#include "plsql.h"
#include "value.h"

namespace ocisim {
namespace {

// Takes ints so that a table can list values above 127 without a cast; the result keeps its
// length, so a zero byte would not cut it short.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// Each text is parsed, encoded, compared and decoded again. For 1234.5 the digits form the pairs
// 12, 34 and 50; adding 1 to each gives 0D, 23 and 33 after the head byte C2. For -1 the pair is
// stored as 101 - 1 = 0x64, and 0x66 closes the number.
TEST(OciSimNumber, EncodesOracleNumberBytes) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"1", Bytes({0xC1, 0x02})},          {"-1", Bytes({0x3E, 0x64, 0x66})},
        {"101", Bytes({0xC2, 0x02, 0x02})}, {"0", Bytes({0x80})},
        {"0.5", Bytes({0xC0, 0x33})},       {"1234.5", Bytes({0xC2, 0x0D, 0x23, 0x33})},
        {"-0.05", Bytes({0x3F, 0x60, 0x66})},
    };
    for (const Case& c : cases) {
        Decimal d;
        ASSERT_TRUE(ParseDecimal(c.text, &d)) << c.text;
        EXPECT_EQ(EncodeNumber(d), c.bytes) << c.text;
        Decimal back;
        ASSERT_TRUE(DecodeNumber(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &back));
        // Decimal has no equality operator, so the round trip is compared through the text form.
        EXPECT_EQ(ToText(Value::Number(back)), ToText(Value::Number(d))) << c.text;
    }
    Decimal d;
    ASSERT_TRUE(ParseDecimal("0.5", &d));
    EXPECT_EQ(ToText(Value::Number(d)), ".5");
    // Parsing stops at 'a', and the characters left over make the whole text invalid.
    EXPECT_FALSE(ParseDecimal("12abc", &d));
}

TEST(OciSimDate, EncodesSevenBytes) {
    DateParts d;
    ASSERT_TRUE(ParseDate("2004-03-15 10:30:00", &d));
    unsigned char bytes[7];
    EncodeDate(d, bytes);
    // The year 2004 is stored as 100 + 20 and 100 + 4, month and day unchanged, and hour, minute
    // and second one higher each.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 7), Bytes({120, 104, 3, 15, 11, 31, 1}));
    ASSERT_TRUE(ParseDate("-0101-01-01", &d));
    EncodeDate(d, bytes);
    // Before Christ the century and the year within it are subtracted from 100, so 101 gives 99
    // and 99. The missing time counts as midnight and is stored as 1, 1, 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 7), Bytes({99, 99, 1, 1, 1, 1, 1}));
    EXPECT_EQ(DecodeDate(bytes).year, -101);
    EXPECT_FALSE(ParseDate("2004-13-01", &d));
}

TEST(OciSimConfig, ReportsTheFaultyLine) {
    struct Case {
        const char* content;
        const char* problem;
    } cases[] = {
        {"user scott tiger\nbogus 1\n", "line 2: unknown keyword 'bogus'"},
        {"query q \"select 1 from dual\"\nrow 1\n", "line 2: 'row' without columns before it"},
        {"query q \"x\"\ncolumn N NUMBER\nrow abc\n", "line 3: value 'abc' does not suit column N"},
        {"role nobody DBA\n", "role or privilege for undeclared user 'nobody'"},
        {"banner \"open\n", "line 1: unterminated quoted text"},
    };
    // A rejected description must yield null together with the exact message. The undeclared user
    // is reported without a line number, unlike the other cases.
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(ParseServerConfig(c.content, "", &problem), nullptr) << c.content;
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(OciSimConfig, ReadsQuotedAndRepeatedWords) {
    std::string problem;
    auto config = ParseServerConfig(
        "# a comment\n"
        "user \"Mixed\" \"pa ss\" *\n"
        "banner \"say \"\"hi\"\"\"\n"
        "table t\ncolumn L LONG\nrow \"ab\"*3\nrow NULL\nrow \"NULL\"\n",
        "", &problem);
    ASSERT_NE(config, nullptr) << problem;
    // The user was declared as "Mixed" in quotes, yet must be found in either case.
    ASSERT_NE(config->FindUser("MIXED"), nullptr);
    EXPECT_EQ(config->FindUser("mixed")->password, "pa ss");
    EXPECT_EQ(config->banners.at(0), "say \"hi\"");
    const ObjectDef* t = config->FindObject("", "T");
    ASSERT_NE(t, nullptr);
    // The suffix *3 repeats the quoted word. Below, a bare NULL gives a null value while the
    // quoted one stays ordinary text.
    EXPECT_EQ(t->data.rows.at(0).at(0).text(), "ababab");
    EXPECT_TRUE(t->data.rows.at(1).at(0).IsNull());
    EXPECT_EQ(t->data.rows.at(2).at(0).text(), "NULL");
}

// Columns count from 1 and are part of the expected text: in the first block 24 is where the
// called name starts and 13 where its statement starts. The flag tells the compiler whether the
// package exists; without it the whole qualified name is unknown, with it only the missing
// component is.
TEST(OciSimPlsql, CompileErrorsNameThePlace) {
    struct Case {
        const char* block;
        bool package;
        const char* text;
    } cases[] = {
        {"BEGIN BEGIN :result := korvu_trace_file_io.validate_file( 'd', 'n'); END; END;", false,
         "ORA-06550: line 1, column 24:\nPLS-00201: identifier 'KORVU_TRACE_FILE_IO.VALIDATE_FILE' must be "
         "declared\nORA-06550: line 1, column 13:\nPL/SQL: Statement ignored\n"},
        {"BEGIN :r := korvu_trace_file_io.nope(1); END;", true,
         "ORA-06550: line 1, column 13:\nPLS-00302: component 'NOPE' must be declared\nORA-06550: line 1, column "
         "7:\nPL/SQL: Statement ignored\n"},
        {"BEGIN :r := korvu_trace_file_io.read_line('x', :len); END;", true,
         "ORA-06550: line 1, column 43:\nPLS-00363: expression 'x' cannot be used as an assignment target\n"
         "ORA-06550: line 1, column 7:\nPL/SQL: Statement ignored\n"},
        {"BEGIN :r := 1 END;", true,
         "ORA-06550: line 1, column 15:\nPLS-00103: Encountered the symbol \"END\" when expecting one of the "
         "following:\n\n   ;\n"},
    };
    for (const Case& c : cases) {
        plsql::Program program;
        OraError error = plsql::Compile(c.block, c.package, &program);
        EXPECT_EQ(error.code, 6550) << c.block;
        EXPECT_EQ(error.text, c.text);
    }
    // A hundred nested parentheses must end in a reported error; only the message is searched for,
    // so the position is left open.
    std::string deep = "BEGIN :r := " + std::string(100, '(') + "1" + std::string(100, ')') + "; END;";
    plsql::Program tooDeep;
    EXPECT_NE(plsql::Compile(deep, true, &tooDeep).text.find("PLS-00123: program too large"), std::string::npos);
    plsql::Program program;
    // Doubled quotes inside a literal stand for one quote and must not end it.
    EXPECT_FALSE(plsql::Compile("BEGIN BEGIN :result := korvu_trace_file_io.open_file( 'a''b', 'n', 'R', "
                                "'it''s'); END; END;",
                                true, &program));
    // The first call is reported without its package prefix.
    EXPECT_EQ(plsql::FirstCall(program), "open_file");
}

}  // namespace
}  // namespace ocisim
