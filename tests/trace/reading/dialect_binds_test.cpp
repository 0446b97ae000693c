/*
 * Exercises the reading of bind blocks: choosing between the modern form and the older one,
 * sorting lines into kinds, and folding their contents into a BindRecord. ReadBindLine is told the
 * kind of its line, which ClassifyBindLine supplies in ReadBind and in the last test. That last
 * test follows two routes for one line, the direct reading and a scan by ScanAhead whose result
 * ApplyBindLine puts in a record. Both start from the same filled record and must end equal, so a
 * change to one route has to be made in the other.
 */
#include "trace/reading/dialect_binds.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "trace/reading/line_reader.h"
#include "trace/reading/line_scan.h"

namespace {

using dialect::BindLineKind;
using dialect::ClassifyBindLine;
using dialect::ReadBindLine;

// A blank line or kkscoacd may stand before the binds and says nothing about the form, so it
// counts as preamble. The first bind line of either form does not, since that is the line
// OpensModernBindBlock has to judge.
TEST(BindBlock, PreambleAndTheLineThatChoosesTheForm) {
    EXPECT_TRUE(dialect::IsBindBlockPreamble("\n"));
    EXPECT_TRUE(dialect::IsBindBlockPreamble(""));
    EXPECT_TRUE(dialect::IsBindBlockPreamble(" kkscoacd\n"));
    EXPECT_FALSE(dialect::IsBindBlockPreamble(" Bind#0\n"));
    EXPECT_FALSE(dialect::IsBindBlockPreamble(" bind 0: dty=2 mxl=22(22)\n"));

    EXPECT_TRUE(dialect::OpensModernBindBlock(" Bind#0\n"));
    EXPECT_FALSE(dialect::OpensModernBindBlock(" bind 0: dty=2 mxl=22(22) mal=00\n"));  // 8i/9i
    EXPECT_FALSE(dialect::OpensModernBindBlock("EXEC #2:c=0\n"));  // an empty block
    // The indent is part of the match: one space before Bind# opens a block, two do not.
    EXPECT_FALSE(dialect::OpensModernBindBlock("  Bind#0\n"));
}

// In these cases a line without an indent ends the block, while an indented one that has nothing
// for the record is Ignored. A bare line end is therefore End here although IsBindBlockPreamble
// accepts it: the two functions answer for different places in a block. The "No oacdef" line
// counts as Value because its own text is stored as the bind's value.
TEST(BindBlock, LineKinds) {
    struct Case {
        const char* line;
        BindLineKind kind;
    } cases[] = {
        {" Bind#0\n", BindLineKind::NewBind},
        {" Bind#12\n", BindLineKind::NewBind},
        {"  oacdty=01 mxl=32(02) mxlc=00 mal=00 scl=00 pre=00\n", BindLineKind::Fields},
        {"  oacflg=18 fl2=0001 frm=01 csi=873 siz=32 off=0\n", BindLineKind::Fields},
        {"  kxsbbbfp=7fc23b65e9f8  bln=32  avl=02  flg=05\n", BindLineKind::Fields},
        {"  value=\"HR\"\n", BindLineKind::Value},
        {"  value=18\n", BindLineKind::Value},
        {"  No oacdef for this bind.\n", BindLineKind::Value},
        {"  Dump of memory from 0x7FC23B65E9F8 to 0x7FC23B65EA00\n", BindLineKind::Ignored},
        {" kkscoacd\n", BindLineKind::Ignored},
        {"\n", BindLineKind::End},
        {"EXEC #140472196919200:c=4254,e=187354\n", BindLineKind::End},
        {"WAIT #1: nam='x' ela= 1\n", BindLineKind::End},
        {"", BindLineKind::End},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyBindLine(c.line), c.kind) << c.line;
}

// The record one bind's lines give; its texts view the lines.
BindRecord ReadBind(const std::vector<std::string>& lines) {
    BindRecord record;
    // Each line writes just the fields it holds, so the record gathers the bind number, definition
    // and value in turn. The loop takes lines by reference because a copy would die at the end of
    // its pass and leave the record's texts viewing freed memory.
    for (const std::string& line : lines) ReadBindLine(line, ClassifyBindLine(line), record);
    return record;
}

TEST(BindBlock, LinesMapOntoTheBindRecord) {
    // The lines sit in a named vector that lives as long as the record. Passed as a temporary,
    // they would be gone before bfp and value are checked.
    std::vector<std::string> lines = {
        " Bind#3\n",
        "  oacdty=01 mxl=32(02) mxlc=00 mal=00 scl=00 pre=00\n",
        "  oacflg=18 fl2=1000001 frm=01 csi=873 siz=32 off=8\n",
        "  kxsbbbfp=7fc23b65e9f8  bln=32  avl=02  flg=05\n",
        "  value=\"HR\"\n",
    };
    BindRecord r = ReadBind(lines);
    EXPECT_EQ(r.bind, 3);
    EXPECT_EQ(r.dty, 1);
    EXPECT_EQ(r.mxl, 32);
    // The number in parentheses after mxl: 32(02) gives mxl 32 and pl 2.
    EXPECT_EQ(r.pl, 2);
    EXPECT_EQ(r.mal, 0);
    EXPECT_EQ(r.scl, 0);
    EXPECT_EQ(r.pre, 0);
    EXPECT_EQ(r.oacflg, 18);      // decimal as written
    EXPECT_EQ(r.oacfl2, 1000001);  // the same
    EXPECT_EQ(r.size, 32);
    EXPECT_EQ(r.offset, 8);
    EXPECT_EQ(r.bfp, "7fc23b65e9f8");
    EXPECT_EQ(r.bln, 32);
    EXPECT_EQ(r.avl, 2);
    EXPECT_EQ(r.flg, 5);
    EXPECT_EQ(r.value, "HR");
    // No line above carries exebnd, so it keeps its initial value.
    EXPECT_EQ(r.exebnd, 0);
}

// A quoted value loses its outer quotes alone, so quotes inside it stay. With no closing quote,
// everything after the opening one is the value. An unquoted value runs to the line end, which is
// never part of it, whether LF or CR LF.
TEST(BindBlock, Values) {
    struct Case {
        const char* line;
        const char* value;
    } cases[] = {
        {"  value=\"HR\"\n", "HR"},
        {"  value=\"fa862842-8939-41c1-8f13-5abfd814a3f2\"\n", "fa862842-8939-41c1-8f13-5abfd814a3f2"},
        {"  value=\"\"\n", ""},
        {"  value=\"a \"quoted\" b\"\n", "a \"quoted\" b"},
        {"  value=\"HR\"", "HR"},       // last line of a file
        {"  value=\"HR\"\r\n", "HR"},   // CR LF
        {"  value=\"cut off", "cut off"},  // a value that goes on past the line
        {"  value=110938000\n", "110938000"},
        {"  value=-12.5\n", "-12.5"},
        {"  value=\n", ""},
        {"  No oacdef for this bind.\n", "No oacdef for this bind."},
    };
    for (const Case& c : cases) {
        BindRecord r;
        // The kind is given by hand, which keeps these cases independent of ClassifyBindLine.
        ReadBindLine(c.line, BindLineKind::Value, r);
        EXPECT_EQ(r.value, c.value) << c.line;
    }
}

TEST(BindBlock, FieldLinesReadWhatTheyHoldInAnyOrder) {
    BindRecord r;
    // A nonzero start tells a field that was left alone from one that was set to 0.
    r.mal = 9;
    ReadBindLine("  siz=24 oacdty=02 unknown=5 mxl=22\n", BindLineKind::Fields, r);
    EXPECT_EQ(r.size, 24);
    EXPECT_EQ(r.dty, 2);
    EXPECT_EQ(r.mxl, 22);
    EXPECT_EQ(r.pl, 0);  // no parentheses
    EXPECT_EQ(r.mal, 9);  // not on the line: unchanged

    // What was read before the stop is kept: dty becomes 2, while mxl and the mal=07 behind it
    // stay at their initial 0.
    BindRecord stop;
    ReadBindLine("  oacdty=02 mxl=zz mal=07\n", BindLineKind::Fields, stop);
    EXPECT_EQ(stop.dty, 2);
    EXPECT_EQ(stop.mxl, 0);
    EXPECT_EQ(stop.mal, 0);  // the line's reading ends at a key without a number

    BindRecord flags;
    ReadBindLine("  kxsbbbfp=7efc8d3f4aa8  bln=22  avl=05  flg=05\n", BindLineKind::Fields, flags);
    EXPECT_EQ(flags.bfp, "7efc8d3f4aa8");
    EXPECT_EQ(flags.bln, 22);
    EXPECT_EQ(flags.avl, 5);
    EXPECT_EQ(flags.flg, 5);
    EXPECT_EQ(flags.oacflg, 0);  // "flg" is its own key
}

// Two binds without a value line must stay distinguishable. The undefined one has the "No oacdef"
// text as its value; the other has a definition and an avl of 0, and its value stays empty.
TEST(BindBlock, ABindWithoutDefinitionOrValueLine) {
    const std::vector<std::string> undefined = {" Bind#1\n", "  No oacdef for this bind.\n"};
    BindRecord none = ReadBind(undefined);
    EXPECT_EQ(none.bind, 1);
    EXPECT_EQ(none.dty, 0);
    EXPECT_EQ(none.value, dialect::kNoOacdefText);

    const std::vector<std::string> nullBind = {" Bind#2\n", "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n",
                                               "  kxsbbbfp=00000000  bln=22  avl=00  flg=05\n"};
    BindRecord noValue = ReadBind(nullBind);
    EXPECT_EQ(noValue.bind, 2);
    EXPECT_EQ(noValue.avl, 0);
    EXPECT_TRUE(noValue.value.empty());
}

}  // namespace

namespace {

// A record with every field set, so a field a line leaves alone shows.
BindRecord Filled() {
    // The numbers run from 100 for bind to 113 for flg, all different, so a value that lands in
    // the wrong field shows as well. A field added to BindRecord is covered by the test below only
    // once it stands here, in SameRecord and among the note calls.
    BindRecord r;
    int32_t next = 100;
    for (int32_t* field : {&r.bind, &r.dty, &r.mxl, &r.pl, &r.mal, &r.scl, &r.pre, &r.oacflg, &r.oacfl2, &r.size,
                           &r.offset, &r.bln, &r.avl, &r.flg}) {
        *field = next++;
    }
    r.bfp = "old bfp";
    r.value = "old value";
    return r;
}

bool SameRecord(const BindRecord& a, const BindRecord& b) {
    return a.bind == b.bind && a.dty == b.dty && a.mxl == b.mxl && a.pl == b.pl && a.mal == b.mal && a.scl == b.scl &&
           a.pre == b.pre && a.oacflg == b.oacflg && a.oacfl2 == b.oacfl2 && a.size == b.size && a.offset == b.offset &&
           a.bln == b.bln && a.avl == b.avl && a.flg == b.flg && a.bfp == b.bfp && a.value == b.value;
}

}  // namespace

// A line of a 10g block scanned ahead gives the record what the parser's own reading of it gives;
// lines the grammar knows carry no bind fields (the parser reads those itself).
TEST(BindBlock, ALineScannedAheadGivesWhatTheParserReads) {
    // An expected change that is missing matters as much as one that is listed: for "mxl=22"
    // without parentheses no pl appears, because pl must keep its filled 103 and not fall to 0.
    struct Case {
        const char* line;
        bool scannedAhead;
        const char* changes;  // what reading it changes in a filled record
    } cases[] = {
        {" Bind#7\n", true, "bind=7"},
        {" Bind#\n", true, ""},  // no number
        {"  oacdty=01 mxl=32(02) mxlc=00 mal=00 scl=00 pre=00\n", true, "dty=1 mxl=32 pl=2 mal=0 scl=0 pre=0"},
        {"  oacdty=02 mxl=22 mal=00\n", true, "dty=2 mxl=22 mal=0"},      // mxl without "(NN)"
        {"  oacdty=02 mxl=22(zz) mal=07\n", true, "dty=2 mxl=22 mal=7"},  // nothing in parentheses
        {"  oacdty=02 mxl=zz mal=07\n", true, "dty=2"},                   // a key without a number
        {"  oacflg=18 fl2=1000001 frm=01 csi=873 siz=32 off=8\n", true, "oacflg=18 oacfl2=1000001 size=32 offset=8"},
        {"  oacflg=1 siz=24 unknown=5 siz=-3\n", true, "oacflg=1 size=-3"},  // unknown keys; the last counts
        {"  kxsbbbfp=7fc23b65e9f8  bln=32  avl=02  flg=05\n", true, "bfp=7fc23b65e9f8 bln=32 avl=2 flg=5"},
        {"  kxsbbbfp=  bln=22\n", true, "bfp= bln=22"},
        {"  oacflg=18 fl2=0001 frm=01 csi=873 siz=3", true, "oacflg=18 oacfl2=1 size=3"},  // cut for the buffer
        {"  oacflg=18 fl2=0001 frm=01 csi=873 siz", true, "oacflg=18 oacfl2=1"},           // cut after a key
        {"  value=\"HR\"\n", true, "value=HR"},
        {"  value=\"cut off", true, "value=cut off"},
        {"  No oacdef for this bind.\n", true, "value=No oacdef for this bind."},
        {"  Dump of memory from 0x7FC23B65E9F8 to 0x7FC23B65EA00\n", true, ""},
        {"EXEC #1:c=0\n", false, ""},               // ends the block
        {"XCTEND rlbk=0, rd_only=1\n", true, ""},  // ends it too
        {"   value=1\n", false, "value=1"},         // lines of the 8i/9i kinds are read by the parser
        {" bind 0: dty=2 mxl=22(21) mal=01\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        linescan::ScannedLine scan;
        linescan::ScanAhead(c.line, scan);
        const TraceLine line(c.line, scan);
        // The answer is null for lines such as EXEC and those of the 8i/9i kinds, which leaves
        // them to the parser. A mismatch in the ASSERT below leaves the whole test, so the cases
        // after it are not run.
        const linescan::ScannedLine* ahead = line.Scanned(grammar::Kind::None);
        ASSERT_EQ(ahead != nullptr, c.scannedAhead);

        BindRecord read = Filled();
        ReadBindLine(c.line, ClassifyBindLine(c.line), read);
        std::string changes;
        const BindRecord before = Filled();
        // Appends "name=value" when a field differs from its filled state, with a space between
        // entries. A line that wrote the very number Filled uses would go unnoticed, so new cases
        // should keep clear of 100 to 113.
        const auto note = [&](const char* name, auto was, auto is) {
            if (was == is) return;
            if (!changes.empty()) changes += ' ';
            std::ostringstream out;
            out << name << '=' << is;
            changes += out.str();
        };
        // The order of these calls fixes the order of the entries in the expected text, whatever
        // the order of the keys in the line.
        note("bind", before.bind, read.bind);
        note("dty", before.dty, read.dty);
        note("mxl", before.mxl, read.mxl);
        note("pl", before.pl, read.pl);
        note("mal", before.mal, read.mal);
        note("scl", before.scl, read.scl);
        note("pre", before.pre, read.pre);
        note("oacflg", before.oacflg, read.oacflg);
        note("oacfl2", before.oacfl2, read.oacfl2);
        note("size", before.size, read.size);
        note("offset", before.offset, read.offset);
        note("bfp", before.bfp, read.bfp);
        note("bln", before.bln, read.bln);
        note("avl", before.avl, read.avl);
        note("flg", before.flg, read.flg);
        note("value", before.value, read.value);
        EXPECT_EQ(changes, c.changes);

        // Without a scan there is no second route to compare; the direct reading has been checked
        // by now.
        if (ahead == nullptr) continue;
        // The kind needs its own check: XCTEND ends the block and a memory dump line is ignored,
        // yet both leave the record unchanged, so comparing records cannot tell them apart.
        EXPECT_EQ(ahead->bindLine.kind, ClassifyBindLine(c.line));
        BindRecord applied = Filled();
        dialect::ApplyBindLine(c.line, ahead->bindLine, applied);
        EXPECT_TRUE(SameRecord(applied, read));
    }
}
