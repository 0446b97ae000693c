/*
 * Exercises the result side of the database layer without a server: decoding stored numbers,
 * turning define rows into variants, caching rows in a data set, and parsing versions. The tests
 * write bytes, lengths and indicators into a Define by hand and read them back as variants.
 * ScriptedRows does the same behind a DataSet, whose cursor asks for further batches through the
 * FetchMore override.
 */
#include "db/dataset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "db/oracle_connection.h"
#include "exceptions/exceptions.h"

using db::DataSet;
using db::Define;
using db::Field;
using db::vdate;
using db::vtype;

namespace {

// An action that throws nothing yields the placeholder, so a comparison with an expected message
// fails. An exception outside the ExceptionBase family passes through and fails the test.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::ExceptionBase& e) {
        return e.GetMessage();
    }
    return "(no exception)";
}

// Fills a VARCHAR2 define's row as OCI would.
void FillText(Define& define, int row, const std::string& text) {
    // Rows lie GetDataSize() bytes apart. No terminator is written, so the length entry alone
    // tells where the text ends; the caller keeps the text within one row's size.
    std::memcpy(define.Data() + row * define.GetDataSize(), text.data(), text.size());
    define.Lengths()[row] = static_cast<uint16_t>(text.size());
    define.Indicators()[row] = 0;
}

// A data set whose "server" delivers numbered text rows in batches, as a statement handle fills defines.
class ScriptedRows : public DataSet {
public:
    ScriptedRows(uint32_t capacity, uint32_t batch, int total) : DataSet(capacity, batch), total_(total) {}
    int fetches = 0;

    int Start() {
        AddField(Field("N", 1, 10));
        PrepareDefines(*this);
        int status = Fill();
        UpdateFields(status);
        return status;
    }
    int FetchMore() override {
        int status = Fill();
        UpdateFields(status);
        return status;
    }

private:
    int Fill() {
        ++fetches;
        Define& define = *Defines()[0];
        int row = 0;
        // Each batch starts again at row 0 while next_ runs on. With 60 rows and 25 per batch the
        // fills write 25, 25 and 10 rows and return 1, 1 and 0. The last fill leaves rows 10 to 24
        // untouched, so the library has to reset the define between batches, or old rows would
        // count again.
        for (; row < define.Rows() && next_ < total_; ++row) FillText(define, row, std::to_string(next_++));
        return next_ < total_ ? 1 : 0;  // 1 while more rows may follow
    }
    int total_;
    int next_ = 0;
};

}  // namespace

TEST(OracleNumberTest, DecodesInternalNumbers) {
    struct Case {
        std::vector<unsigned char> bytes;
        double value;
    } cases[] = {
        {{0xC1, 0x02}, 1.0},
        {{0x3E, 0x64, 0x66}, -1.0},
        {{0xC2, 0x02, 0x02}, 101.0},
        {{0x80}, 0.0},
        {{0xC0, 0x04}, 0.03},
        {{0xC1, 0x02, 0x33}, 1.5},
        {{0x3D, 0x5A, 0x66}, -1100.0},
        {{0xC3, 0x0D, 0x23, 0x39}, 123456.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.value, db::DecodeOracleNumber(c.bytes.data(), c.bytes.size())) << int(c.bytes[0]);
}

TEST(DefineTest, ConvertsRowsByExternalType) {
    Define number(2, 22, 3, 0);
    EXPECT_EQ(21, number.GetDataSize());
    const unsigned char one[] = {0xC1, 0x02};
    std::memcpy(number.Data(), one, 2);
    number.Lengths()[0] = 2;
    number.Indicators()[0] = 0;
    // The indicator decides: 0 marks a value and 0xFFFF a NULL, while row 2, left as constructed,
    // reads as not filled. A NULL counts as a filled row, hence the row count of 2.
    number.Indicators()[1] = 0xFFFF;
    vtype v;
    ASSERT_TRUE(number.GetVariant(0, v));
    EXPECT_EQ(vtype::Double, v.GetKind());
    EXPECT_EQ(1.0, v.AnyToDouble());
    ASSERT_TRUE(number.GetVariant(1, v));
    EXPECT_EQ(vtype::Int, v.GetKind()) << "a NULL NUMBER is the Int 0";
    EXPECT_TRUE(v.HasValue());
    EXPECT_FALSE(number.GetVariant(2, v)) << "row not filled";
    EXPECT_FALSE(number.GetVariant(3, v)) << "row outside the arrays";
    EXPECT_EQ(2, number.GetRowCount());

    Define date(12, 7, 2, 0);
    const unsigned char march[] = {120, 104, 3, 15, 11, 31, 1};
    std::memcpy(date.Data(), march, 7);
    date.Indicators()[0] = 0;
    date.Indicators()[1] = 0xFFFF;
    ASSERT_TRUE(date.GetVariant(0, v));
    // This is 2004-03-15 10:30:00 in seconds since 1970, without a zone offset.
    EXPECT_EQ(1079346600, v.AnyToDate().ToSeconds());
    ASSERT_TRUE(date.GetVariant(1, v));
    EXPECT_TRUE(v.AnyToDate().IsNull());

    Define text(1, 10, 2, 0);
    EXPECT_EQ(11, text.GetDataSize());
    FillText(text, 0, "/tmp/udump");
    text.Indicators()[1] = 0xFFFF;
    ASSERT_TRUE(text.GetVariant(0, v));
    EXPECT_EQ("/tmp/udump", v.AnyToString());
    ASSERT_TRUE(text.GetVariant(1, v));
    EXPECT_TRUE(v.HasValue());
    EXPECT_EQ("", v.AnyToString());
    text.Reset();
    EXPECT_EQ(0, text.GetRowCount());

    Define rowid(11, 10, 1, 0);
    // Building a ROWID define succeeds; the refusal comes when a filled row is converted, so the
    // row needs an indicator of 0. Type 7 is refused by the constructor already.
    rowid.Indicators()[0] = 0;
    EXPECT_EQ("ROWID not implemented", MessageOf([&] { rowid.GetVariant(0, v); }));
    EXPECT_EQ("No conversions from Oracle Data Type.", MessageOf([] { Define(7, 1, 1, 0); }));
    EXPECT_EQ("Invalid data index", MessageOf([&] { text.GetAddr(2); }));
}

TEST(DefineTest, LongValuesGrowInPiecesUpToTheLargestValue) {
    Define longColumn(8, 0, 2, 16);
    EXPECT_EQ(16, longColumn.GetDataSize());
    // Pieces are appended: 3 and 5 bytes give "abcdefgh", and the two pending bytes are joined to
    // them on reading. The limit is 16, so 10 further bytes must fail, since 8 + 10 is already 18.
    longColumn.addData(1, "abc", 3);
    longColumn.addData(1, "defgh", 5);
    // The piece still in the piece buffer belongs to row 1 too.
    std::memcpy(longColumn.PieceBuffer(), "XY", 2);
    *longColumn.PieceLength() = 2;
    longColumn.SetPendingRow(1);
    longColumn.Indicators()[0] = 0xFFFF;
    longColumn.Indicators()[1] = 0;
    vtype v;
    ASSERT_TRUE(longColumn.GetVariant(0, v));
    EXPECT_EQ("", v.AnyToString());
    ASSERT_TRUE(longColumn.GetVariant(1, v));
    EXPECT_EQ("abcdefghXY", v.AnyToString());
    EXPECT_EQ("Could not re-allocate memory block", MessageOf([&] { longColumn.addData(1, "0123456789", 10); }));
}

TEST(DataSetTest, SixtyRowsInBatchesOfTwentyFive) {
    for (uint32_t capacity : {0u, 25u}) {
        SCOPED_TRACE(capacity);
        ScriptedRows rows(capacity, 25, 60);
        if (capacity == 0) rows.ClearRows();  // no cache limit
        rows.Start();
        int count = 0;
        while (!rows.IsEOF()) {
            EXPECT_EQ(std::to_string(count), rows.FieldByIndex(0).AnyToString());
            ++count;
            rows.Next();
        }
        EXPECT_EQ(60, count);
        EXPECT_EQ(3, rows.fetches);
        EXPECT_EQ(60u, rows.RowsFetched());
        // With a capacity of 25 the last batch brings 10 rows, so 15 earlier ones stay beside
        // them; without a limit all 60 remain.
        EXPECT_EQ(capacity == 0 ? 60u : 25u, rows.Fields()[0].Values().size());
    }
}

TEST(DataSetTest, EmptyResultAndBadIndex) {
    ScriptedRows none(0, 25, 0);
    none.Start();
    EXPECT_TRUE(none.IsEOF());
    EXPECT_EQ("index out of bounds", MessageOf([&] { none.FieldByIndex(1); }));
    DataSet noFields(0, 25);
    EXPECT_TRUE(noFields.IsEOF());

    ScriptedRows one(0, 25, 1);
    one.Start();
    EXPECT_FALSE(one.IsEOF());
    EXPECT_EQ("0", one.FieldByIndex(0).AnyToString());
    one.Next();
    EXPECT_TRUE(one.IsEOF());
}

TEST(DataSetTest, FieldRefusesMoreRowsThanItMayCache) {
    Define define(1, 4, 3, 0);
    for (int row = 0; row < 3; ++row) FillText(define, row, "r");
    Field field("C", 1, 4);
    uint32_t dropped = 0;
    EXPECT_EQ("The actual fetched rows out number the number of rows to cache",
              MessageOf([&] { field.Update(define, 2, dropped); }));
    // A limit of 0 means no limit. The refused call left the define's rows in place and added no
    // values, so this one still takes exactly 3.
    EXPECT_EQ(3u, field.Update(define, 0, dropped));
    EXPECT_EQ(3u, field.Values().size());
}

TEST(AppVersionTest, ParsesAndCompares) {
    struct Case {
        const char* text;
        std::vector<int32_t> numbers;
    } cases[] = {
        {"9.2.0.1.0", {9, 2, 0, 1}},
        {"8.1.7", {8, 1, 7, 0}},
        {"10.2.0.4.0", {10, 2, 0, 4}},
        {"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production", {9, 2, 0, 1}},
        {"7.3.4.0.0", {7, 3, 4, 0}},
    };
    // Four numbers are kept, shorter versions are padded with 0, and text ahead of the version is
    // passed over, even the 9 in "Oracle9i".
    for (const Case& c : cases) EXPECT_EQ(c.numbers, db::OracleConnection::ParseVersion(c.text).Numbers()) << c.text;
    EXPECT_EQ("Unsupported Oracle version found", MessageOf([] { db::OracleConnection::ParseVersion("11.2.0.1.0"); }));

    EXPECT_TRUE(db::OracleConnection::ParseVersion("8.1.7.0").AtLeast(8, 0, 0, 0));
    // The first differing number decides, so the larger 3 and 4 do not make up for 7 against 8.
    EXPECT_FALSE(db::OracleConnection::ParseVersion("7.3.4.0").AtLeast(8, 0, 0, 0));
    db::AppVersion low({8, 0, 0, 0}), high({9, 2, 0, 8}), v({9, 2, 0, 1});
    EXPECT_TRUE(low <= v && v <= high);
    EXPECT_FALSE(high <= v);
    EXPECT_TRUE(v >= v);
    EXPECT_FALSE(db::AppVersion({9, 2}).AtLeast(8, 0, 0, 0)) << "fewer than four numbers";
}
