// The scenario assembler and disassembler: encodings, round trips both ways, errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/test_env.h"
#include "player/script/opnames.h"
#include "player/script/script.h"
#include "tests/script/script_support.h"
#include "tools/scenario/scn.h"

namespace {

// Copies the four bytes out with memcpy because offsets here need not be multiples of 4: LayOut
// can put the command table at byte 75. The value takes the host's byte order, and the tests count
// on that being little-endian. The caller keeps at + 4 within the vector.
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  uint32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}

// The argument bytes of command i of an assembled script.
std::vector<uint8_t> ArgBytes(const std::vector<uint8_t> &f, uint32_t i) {
  // A command record is 16 bytes, with the start of its arguments at +4, counted from the command
  // table and not from the start of the file.
  uint32_t table = Get32(f, SCR_H_CMD_TABLE), count = Get32(f, SCR_H_CMD_COUNT);
  uint32_t start = Get32(f, table + i * 16 + 4);
  // A record holds no argument length, so a command's bytes end where the next command's begin,
  // and the last one's at the header's end offset. In HeaderAndTables the three commands start at
  // 48, 49 and 50 and the end is 52, so command 2 owns two bytes. This needs arguments stored in
  // command order.
  uint32_t stop = i + 1 < count ? Get32(f, table + (i + 1) * 16 + 4) : Get32(f, SCR_H_ARG_END);
  return std::vector<uint8_t>(f.begin() + table + start, f.begin() + table + stop);
}

// Uses EXPECT because a function that returns a value cannot use ASSERT: after a failure the test
// goes on with whatever text came out. The file name matters only for error messages.
std::string Dis(const std::vector<uint8_t> &f) {
  std::string out, err;
  EXPECT_TRUE(Scn_Disassemble(f.data(), f.size(), "x.wbi", &out, &err)) << err;
  return out;
}

TEST(Scenario, ShortestEncodingsDecodeBack) {
  // Each row is checked in both directions: arg must assemble to exactly bytes, and bytes must
  // decode to kind and number. The rows sit on the edges where the encoding grows. Negative
  // immediates keep only the low bytes of the two's complement value, so -256 (0xFFFFFF00) fits in
  // one byte, 00, while -257 (0xFFFFFEFF) needs two, FF FE.
  struct Case {
    const char *arg;
    std::vector<uint8_t> bytes;
    int kind;
    int32_t number;
  } cases[] = {
      {"0", {0x00}, SCR_DCT, 0},
      {"1", {0x01}, SCR_DCT, 1},
      {"-1", {0x02}, SCR_DCT, -1},
      {"2", {0x04, 0x02}, SCR_DCT, 2},
      {"255", {0x04, 0xFF}, SCR_DCT, 255},
      {"256", {0x05, 0x00, 0x01}, SCR_DCT, 256},
      {"65535", {0x05, 0xFF, 0xFF}, SCR_DCT, 65535},
      {"65536", {0x06, 0x00, 0x00, 0x01}, SCR_DCT, 65536},
      {"16777215", {0x06, 0xFF, 0xFF, 0xFF}, SCR_DCT, 16777215},
      {"-2", {0x08, 0xFE}, SCR_DCT, -2},
      {"-256", {0x08, 0x00}, SCR_DCT, -256},
      {"-257", {0x09, 0xFF, 0xFE}, SCR_DCT, -257},
      {"-65536", {0x09, 0x00, 0x00}, SCR_DCT, -65536},
      {"-65537", {0x0A, 0xFF, 0xFF, 0xFE}, SCR_DCT, -65537},
      {"-16777216", {0x0A, 0x00, 0x00, 0x00}, SCR_DCT, -16777216},
      {"0x1F", {0x04, 0x1F}, SCR_DCT, 31},
      {"v0", {0x40}, SCR_VAL, 0},
      {"v2047", {0x45, 0xFF, 0x07}, SCR_VAL, 2047},
      {"v70000", {0x46, 0x70, 0x11, 0x01, 0x00}, SCR_VAL, 70000},
      {"v-5", {0x48, 0xFB}, SCR_VAL, -5},
      {"v-100000", {0x46, 0x60, 0x79, 0xFE, 0xFF}, SCR_VAL, -100000},
      {"iv1", {0x61}, SCR_IVAL, 1},
      {"iv300", {0x65, 0x2C, 0x01}, SCR_IVAL, 300},
      {"r0", {0x30}, SCR_ACT, 0},
      {"r1", {0x31}, SCR_ACT, 1},
      {"\"s\"", {0x20}, SCR_STR, 0},
      {"@0", {0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, SCR_INDEX, 0},
      {"@65535", {0x17, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, SCR_INDEX, 65535},
      {"#here", {0x00}, SCR_DCT, 0},
  };
  for (auto &c : cases) {
    // The label stands on command 0, which is why "#here" must give the immediate 0 and the same
    // single byte as a plain "0".
    std::vector<uint8_t> f = Assemble(std::string("here: nop ") + c.arg + "\n");
    std::vector<uint8_t> b = ArgBytes(f, 0);
    EXPECT_EQ(b, c.bytes) << c.arg;
    int pos = 0;
    int32_t n;
    EXPECT_EQ(Scr_DecodeArg(b.data(), (int)b.size(), &pos, &n), c.kind) << c.arg;
    EXPECT_EQ(n, c.number) << c.arg;
    // The decoder must stop exactly at the end. For an index this shows that the padding and the
    // four-byte slot after the tag are consumed too.
    EXPECT_EQ(pos, (int)b.size()) << c.arg;
  }
}

TEST(Scenario, IndexSlotIsAlignedWithinTheCommand) {
  std::vector<uint8_t> f = Assemble("t: nop 0, 1, -1, 0, 1, @t, v1\n");
  // The first five arguments take one byte each, so the index tag lands at offset 5. Two zero
  // bytes bring the slot to offset 8, the index fills 8 to 11, and v1 follows at 12. With the tag
  // at offset 0, as in the "@0" row above, the padding is three bytes.
  std::vector<uint8_t> want = {0x00, 0x01, 0x02, 0x00, 0x01, 0x17, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x41};
  EXPECT_EQ(ArgBytes(f, 0), want);
}

TEST(Scenario, HeaderAndTables) {
  std::vector<uint8_t> f = Assemble(
      ".label \"ENTRY\"\n"
      "    msg \"abc\"\n"
      "    msg \"abc\"\n"  // the same text is stored once
      "    msg \"de\"\n"
      ".label \"END\"\n");
  EXPECT_EQ(Get32(f, SCR_H_CMD_TABLE), 64u);
  EXPECT_EQ(Get32(f, SCR_H_CMD_COUNT), 3u);
  EXPECT_EQ(Get32(f, SCR_H_LABEL_COUNT), 2u);
  // The end offset counts from the command table: three records of 16 bytes, then 1 + 1 + 2
  // argument bytes, 52 in all.
  EXPECT_EQ(Get32(f, SCR_H_ARG_END), 3u * 16 + 4);
  uint32_t strings = Get32(f, SCR_H_STRINGS);
  EXPECT_EQ(std::string((const char *)&f[strings], 3), "abc");
  EXPECT_EQ(std::string((const char *)&f[strings + 4], 2), "de");
  // The string argument is an offset into the string area. "de" sits at 4, straight after "abc"
  // and its zero byte; had "abc" been stored twice it would sit at 8.
  EXPECT_EQ(ArgBytes(f, 2), std::vector<uint8_t>({0x24, 0x04}));
  uint32_t labels = Get32(f, SCR_H_LABELS);
  EXPECT_STREQ((const char *)&f[labels], "ENTRY");
  // A label record is 36 bytes: a 32-byte name field, then the index of the command it stands
  // before.
  EXPECT_EQ(Get32(f, labels + 32), 0u);
  EXPECT_STREQ((const char *)&f[labels + 36], "END");
  // A label after the last command gets the command count as its index, here 3, one past the last
  // valid command.
  EXPECT_EQ(Get32(f, labels + 36 + 32), 3u);
  for (int i = 0; i < 24; i++) EXPECT_EQ(f[i], 0) << i;  // unread header bytes stay zero
  EXPECT_EQ(Get32(f, 64), 128u);       // opcode of "msg"
  EXPECT_EQ(f[64 + 8], 1);            // argument count
}

// A canonical source (what the disassembler writes) survives both ways unchanged.
TEST(Scenario, RoundTripBothWays) {
  // Each odd form here is one that a plainer spelling would lose. <45 01 00> is v1 in a longer
  // encoding than its shortest, 41; 777 is an opcode given by number; .argc 1 stores a count for a
  // command without arguments; @200 stays a number because the script has only 12 commands, so no
  // label can stand there. The \x81 is a Shift-JIS lead byte with no second byte, so it has no
  // character to print.
  const std::string source =
      ".label \"START\"\n"
      "L0:\n"
      "    set v10, 0\n"
      "    add iv10, -70000\n"
      "    lt r0, v10, 16777215\n"
      "    jumpif r0, @L0\n"
      "    msg \"こんにちは、世界\\x81\"\n"
      "    msg \"quote \\\" and \\\\ and \\x01\"\n"
      "    calllabel \"SUB\", \"START\"\n"
      ".label \"名前\"\n"
      ".argc 1\n"
      "    ticks\n"
      "    set v1, <45 01 00>, <03>\n"
      "    777\n"
      "    jump @200\n"
      "    call 3\n";
  std::vector<uint8_t> f = Assemble(source);
  EXPECT_EQ(Dis(f), source);
  std::string again = Dis(f);
  EXPECT_EQ(Assemble(again), f);
}

TEST(Scenario, EveryOpcodeHasAUniqueNameThatAssembles) {
  for (int i = 0; i < g_scr_op_name_count; i++) {
    const ScrOpName &op = g_scr_op_names[i];
    // Looking the name up again also catches a name listed twice with different opcodes, since the
    // lookup can return only one of them.
    EXPECT_EQ(Scr_OpByName(op.name), op.opcode) << op.name;
    std::vector<uint8_t> f = Assemble(std::string(op.name) + "\n");
    // The command table starts right after the 64-byte header, and a record begins with its
    // opcode, so offset 64 is the first command's opcode.
    EXPECT_EQ(Get32(f, 64), (uint32_t)op.opcode) << op.name;
  }
  EXPECT_EQ(Scr_OpName(3), nullptr);
}

// Scripts this assembler did not write: the disassembly keeps every odd byte, so assembling it
// gives the same bytes again.
TEST(Scenario, ForeignFormsSurviveTheRoundTrip) {
  // The labels are out of index order on purpose, and Z points at 9 although there are only two
  // commands. Both facts have to survive.
  std::vector<uint8_t> f = Assemble("nop 1, 2, 3\nnop v1\n.label \"Z\", 9\n.label \"A\", 0\n");
  uint32_t table = Get32(f, SCR_H_CMD_TABLE);
  uint32_t args0 = table + Get32(f, table + 4);
  // Command 0's arguments are 01, 04 02, 04 03, so offset 1 is the tag of the second argument.
  // Changing it leaves bytes after it that still have to be kept.
  f[args0 + 1] = 0x47;  // an invalid tag in the middle of command 0
  f[table + 8] = 9;     // a stored argument count that is not the count found
  std::string text = Dis(f);
  EXPECT_NE(text.find("<47>"), std::string::npos) << text;
  EXPECT_NE(text.find(".argc 9"), std::string::npos) << text;
  EXPECT_NE(text.find(".label \"Z\", 9"), std::string::npos) << text;
  EXPECT_EQ(Assemble(text), f);
}

// Every file the player loads disassembles to text that assembles to the same bytes: odd
// names, arguments and header bytes in readable form, other layouts as the file's bytes whole.
TEST(Scenario, EveryLoadableFileGivesBackItsBytes) {
  const std::vector<uint8_t> base = Assemble(
      ".label \"START\"\n"
      "top:\n"
      "    msg \"HELLO\"\n"
      "    callscript \"TITL\"\n"
      "    jump @top\n"
      ".label \"END\"\n"
      "    end\n");
  const uint32_t table = Get32(base, SCR_H_CMD_TABLE), strings = Get32(base, SCR_H_STRINGS);
  const uint32_t labels = Get32(base, SCR_H_LABELS);
  // File offset of command i's first argument byte. It is read from base, and stays right in the
  // changed copies because the changes leave the argument start offsets alone.
  auto arg_at = [&](uint32_t i) { return table + Get32(base, table + i * 16 + 4); };
  // Each change edits a fresh copy of base at offsets worked out above. In command 1 the byte
  // after the tag is the string offset, 6 for "TITL": 8 points at "TL", 5 at the zero byte that
  // ends "HELLO", and 11 at the padding after both strings. In command 2 the index begins at byte
  // 4 of the arguments. Record byte 12 shows up third in .extra, whose six bytes are record bytes
  // 10 to 15.
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
    const char *shows;  // a form the text must hold
  } cases[] = {
      {"label name filling its 32 bytes",
       [&](std::vector<uint8_t> &f) { memset(&f[labels], 'A', 32); },
       ".label <41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 "
       "41 41 41 41 41>"},
      {"bytes after a label name's end", [&](std::vector<uint8_t> &f) { f[labels + 20] = 'x'; },
       ".label <53 54 41 52 54 00"},
      {"string argument inside a string",
       [&](std::vector<uint8_t> &f) { f[arg_at(1) + 1] = 8; }, "callscript <24 08>"},
      {"string argument at a string's end",
       [&](std::vector<uint8_t> &f) { f[arg_at(1) + 1] = 5; }, "callscript <24 05>"},
      {"string argument into the padding",
       [&](std::vector<uint8_t> &f) { f[arg_at(1) + 1] = 11; },
       ".strings <48 45 4C 4C 4F 00 54 49 54 4C 00 00>\n.label \"START\"\nL0:\n"
       "    msg \"HELLO\"\n    callscript \"\"\n"},
      {"jump target past the commands",
       [&](std::vector<uint8_t> &f) { f[arg_at(2) + 4] = 200; }, "jump @200"},
      {"jump target just past the last command",
       [&](std::vector<uint8_t> &f) { f[arg_at(2) + 4] = 4; }, "jump @4"},
      {"header bytes the player does not read",
       [&](std::vector<uint8_t> &f) { memcpy(&f[0], "WBI1", 4); f[63] = 7; },
       ".header <57 42 49 31"},
      {"a command's unused record bytes",
       [&](std::vector<uint8_t> &f) { f[table + 16 + 12] = 1; },
       ".extra <00 00 01 00 00 00>\n    callscript \"TITL\""},
      {"argument bytes running into the strings",
       [&](std::vector<uint8_t> &f) { f[SCR_H_ARG_END] = (uint8_t)(strings - table + 4); },
       ".image <"},
      {"bytes after the label table", [&](std::vector<uint8_t> &f) { f.push_back(9); }, ".tail <09>"},
      {"a negative label count with the labels gone",
       [&](std::vector<uint8_t> &f) {
         // With the label table cut off, the count is set to all ones, which is -1 as a signed
         // number, so no label record is expected where the file now ends.
         f.resize(labels);
         memset(&f[SCR_H_LABEL_COUNT], 0xFF, 4);
       },
       ".header <00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = base;
    c.change(f);
    // The promise covers only files that the player accepts, so a change that breaks loading is a
    // mistake in the case itself. ASSERT then ends the whole test, not just this case.
    ASSERT_TRUE(Scr_FileFits(f.data(), (uint32_t)f.size()));
    std::string text = Dis(f);
    EXPECT_NE(text.find(c.shows), std::string::npos) << text;
    // .image keeps any file's bytes but is not readable, so falling back to it counts as a failure
    // except in the one case that expects it.
    if (strcmp(c.shows, ".image <") != 0) {
      EXPECT_EQ(text.find(".image"), std::string::npos) << text;
    }
    EXPECT_EQ(Assemble(text), f) << text;
    // The text must also be stable: disassembling the reassembled file gives the same listing, not
    // merely an equivalent one.
    EXPECT_EQ(Dis(Assemble(text)), text);
  }
}

// A script laid out by hand, the way another writer might: the header, then the four areas in
// the given order with the given bytes before each, then a tail. Nothing of the assembler is
// used, so the layouts are not ours.
struct Layout {
  // Must name each of the four areas once, because LayOut uses the recorded position of every
  // area. Arguments must come after commands, since their offsets are unsigned distances from the
  // command table.
  std::vector<int> order;                 // 0 commands, 1 arguments, 2 strings, 3 labels
  // Indexed by area number, not by position in order: entry 3 holds the bytes before the labels
  // wherever the labels are placed. A case that sets it must give all four entries.
  std::vector<std::vector<uint8_t>> before = std::vector<std::vector<uint8_t>>(4);
  std::vector<uint8_t> tail = {};
  bool no_labels = false;                 // an empty label table whose offset field is 0
  uint8_t extra = 0;                      // a byte in each command record's unused part
};

// Builds the four areas separately, joins them in the asked order while noting where each one
// lands, and only then fills in the records and the header, because their offsets are not known
// until every area has its place.
std::vector<uint8_t> LayOut(const Layout &l) {
  // msg "HELLO"; callscript "TITL"; jump to command 0; end. Strings without padding.
  const std::vector<std::vector<uint8_t>> args = {{0x20}, {0x24, 0x06}, {0x17, 0, 0, 0, 0, 0, 0, 0}, {}};
  // ops, argc and args are parallel, one entry per command in the same order, so adding a command
  // means changing all three and the fixed counts of 4 below.
  const int ops[] = {Scr_OpByName("msg"), Scr_OpByName("callscript"), Scr_OpByName("jump"), Scr_OpByName("end")};
  const int argc[] = {1, 1, 1, 0};
  std::vector<uint8_t> area[4];
  area[0].resize(4 * 16);
  for (const auto &a : args) area[1].insert(area[1].end(), a.begin(), a.end());
  const char strings[] = "HELLO\0TITL";
  // sizeof counts the literal's closing zero byte, so both strings are terminated: 6 + 5 = 11
  // bytes. "TITL" therefore starts at 6, the offset written in callscript's argument above.
  area[2].assign(strings, strings + sizeof strings);
  if (!l.no_labels) {
    // The record starts zeroed, so a short name ends in zero bytes. Index 3 puts END before the
    // "end" command.
    for (auto [name, index] : {std::pair<const char *, int>{"START", 0}, {"END", 3}}) {
      std::vector<uint8_t> rec(36, 0);
      memcpy(rec.data(), name, strlen(name));
      rec[32] = (uint8_t)index;
      area[3].insert(area[3].end(), rec.begin(), rec.end());
    }
  }
  std::vector<uint8_t> f(64, 0);
  memcpy(f.data(), "SCR2", 4);  // a writer's own header bytes
  uint32_t at[4];
  for (int k : l.order) {
    f.insert(f.end(), l.before[k].begin(), l.before[k].end());
    at[k] = (uint32_t)f.size();
    f.insert(f.end(), area[k].begin(), area[k].end());
  }
  f.insert(f.end(), l.tail.begin(), l.tail.end());
  auto put = [&](size_t pos, uint32_t v) { memcpy(&f[pos], &v, 4); };
  // For the order 0, 1, 2, 3 without gaps the commands are at 64 and the arguments at 128, so rel
  // starts at 64. The four commands then start at 64, 65, 67 and 75, and rel ends at 75 because
  // "end" has no arguments. That final value is what the header's end offset needs.
  uint32_t rel = at[1] - at[0];
  for (int c = 0; c < 4; c++) {
    put(at[0] + c * 16, (uint32_t)ops[c]);
    put(at[0] + c * 16 + 4, rel);
    f[at[0] + c * 16 + 8] = (uint8_t)argc[c];
    f[at[0] + c * 16 + 14] = l.extra;
    rel += (uint32_t)args[c].size();
  }
  put(SCR_H_CMD_TABLE, at[0]);
  put(SCR_H_ARG_END, rel);
  put(SCR_H_STRINGS, at[2]);
  put(SCR_H_LABELS, l.no_labels ? 0 : at[3]);
  put(SCR_H_LABEL_COUNT, l.no_labels ? 0 : 2);
  put(SCR_H_CMD_COUNT, 4);
  return f;
}

// Scripts of another writer's layout disassemble to the readable listing (one line per
// command, the layout in directives), assemble to the same bytes, and stay editable.
TEST(Scenario, OtherWritersLayoutsGiveAListingAndTheirBytes) {
  struct Case {
    const char *what;
    Layout layout;
    const char *shows;
  } cases[] = {
      {"no padding anywhere", {{0, 1, 2, 3}}, ".layout commands arguments strings labels\n"},
      {"strings before the command table", {{2, 0, 1, 3}}, ".layout strings commands arguments labels\n"},
      {"labels in the middle", {{0, 3, 1, 2}}, ".layout commands labels arguments strings\n"},
      {"a gap of other bytes and zero padding",
       {{0, 1, 2, 3}, {{}, {0xDE, 0xAD, 0xBE}, {}, {0, 0, 0}}},
       ".gap arguments <DE AD BE>\n"},
      {"bytes after the last area", {{0, 1, 3, 2}, {{}, {}, {}, {}}, {}}, ".layout commands arguments labels strings\n"},
      {"a tail after the labels", {{0, 2, 1, 3}, {{}, {}, {}, {}}, {1, 2, 3}}, ".tail <01 02 03>\n"},
      {"no labels, their offset 0", {{0, 1, 2, 3}, {{}, {}, {}, {}}, {}, true}, ".offset labels, 0\n"},
      {"unused record bytes", {{0, 1, 2, 3}, {{}, {}, {}, {}}, {}, false, 7}, ".extra <00 00 00 00 07 00>\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = LayOut(c.layout);
    ASSERT_TRUE(Scr_FileFits(f.data(), (uint32_t)f.size()));
    std::string text = Dis(f);
    EXPECT_EQ(text.find(".image"), std::string::npos) << text;
    EXPECT_NE(text.find(c.shows), std::string::npos) << text;
    // The newline on both sides of each pattern proves that every command has a line of its own.
    // "@L0" shows that the jump's index was turned back into a label.
    for (const char *line : {"\n    msg \"HELLO\"\n", "\n    callscript \"TITL\"\n", "\n    jump @L0\n",
                             "\n    end\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(Assemble(text), f) << text;
    EXPECT_EQ(Dis(Assemble(text)), text);
  }
  // Zero padding that brings the labels to a multiple of 4 is kept as an alignment, not as
  // bytes of the string area (so an edited string area is padded again).
  Layout padded{{0, 1, 2, 3}, {{}, {}, {}, {0, 0}}};
  std::string padded_text = Dis(LayOut(padded));
  EXPECT_NE(padded_text.find(".align labels, 4\n"), std::string::npos) << padded_text;
  EXPECT_NE(padded_text.find(".strings <48 45 4C 4C 4F 00 54 49 54 4C 00>\n"), std::string::npos);
  EXPECT_EQ(Assemble(padded_text), LayOut(padded));

  // An edit that makes a string longer moves what follows it and keeps the rest.
  std::vector<uint8_t> f = LayOut({{2, 0, 1, 3}});
  std::string text = Dis(f);
  size_t at = text.find("msg \"HELLO\"");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of the text being replaced: four characters for the command and space, seven
  // for the quoted word.
  text.replace(at, 11, "msg \"HELLO, WORLD\"");
  std::vector<uint8_t> edited = Assemble(text);
  ASSERT_TRUE(Scr_FileFits(edited.data(), (uint32_t)edited.size()));
  std::string again = Dis(edited);
  EXPECT_NE(again.find("msg \"HELLO, WORLD\""), std::string::npos) << again;
  EXPECT_NE(again.find(".label \"END\"\n    end\n"), std::string::npos) << again;

  // Areas that share bytes cannot be laid out by order: the file is given whole.
  std::vector<uint8_t> shared = LayOut({{0, 1, 2, 3}});
  // The first byte after the four command records, 128 here. Two label records from there end at
  // 200, inside the 222-byte file, so the player still accepts it although the areas now overlap.
  uint32_t args_at = Get32(shared, SCR_H_CMD_TABLE) + 4 * 16;
  memcpy(&shared[SCR_H_LABELS], &args_at, 4);  // the label table over the argument bytes
  ASSERT_TRUE(Scr_FileFits(shared.data(), (uint32_t)shared.size()));
  std::string whole = Dis(shared);
  EXPECT_NE(whole.find(".image <"), std::string::npos) << whole;
  EXPECT_EQ(Assemble(whole), shared);
}

TEST(Scenario, LayoutDirectivesAreChecked) {
  struct Case {
    const char *source;
    const char *message;
  } cases[] = {
      {".layout commands arguments strings\n", "s.txt:1: .layout names each of commands, arguments, strings and labels once"},
      {".layout commands commands strings labels\n", "s.txt:1: .layout names each of commands, arguments, strings and labels once"},
      {".align labels, 3\n", "s.txt:1: .align takes 1, 2, 4, 8, 16, 32 or 64"},
      {".gap labels <01>\nnop\n", "s.txt:3: .align, .gap, .offset and .tail need a .layout"},
      {".layout commands arguments strings labels\n.offset commands, 0\nnop\n",
       "s.txt:3: commands has bytes, so it cannot be given an .offset"},
      {".layout arguments commands strings labels\nmsg \"A\"\n",
       "s.txt:2: the arguments must come after the start of the command table"},
      {".extra <01 02>\nnop\n", "s.txt:1: .extra takes the 6 bytes < > at the end of the next command's record"},
      {"nop\n.extra <01 02 03 04 05 06>\n", "s.txt:3: .extra without a command after it"},
      {".header <00 00>\n", "s.txt:1: .header takes 60 to 64 bytes"},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_FALSE(Scn_Assemble(c.source, strlen(c.source), "s.txt", &out, &err)) << c.source;
    EXPECT_EQ(err, c.message) << c.source;
  }
}

TEST(Scenario, DisassemblerRefusesTablesOutsideTheFile) {
  std::vector<uint8_t> f = Assemble("nop\n");
  // A thousand records of 16 bytes would reach far past the end of this one-command file.
  uint32_t big = 1000;
  memcpy(&f[SCR_H_CMD_COUNT], &big, 4);
  std::string out, err;
  EXPECT_FALSE(Scn_Disassemble(f.data(), f.size(), "bad.wbi", &out, &err));
  EXPECT_EQ(err, "bad.wbi: the script's tables lie outside the file");
  // Only the length passed in is cut, to less than the 64-byte header. Reusing err also checks
  // that a new message replaces the old one.
  EXPECT_FALSE(Scn_Disassemble(f.data(), 20, "short.wbi", &out, &err));
  EXPECT_EQ(err, "short.wbi: too short for a script header");
}

TEST(Scenario, ErrorsNameFileAndLine) {
  // The rows sit just outside each limit where there is one: 16777216 no longer fits in three
  // bytes, and a label name may have 31 bytes so that the 32-byte field still ends in a zero. A
  // zero byte inside a string is refused because zero ends a string in the file.
  struct Case {
    const char *source;
    const char *message;
  } cases[] = {
      {"nop\njmup 1\n", "story.txt:2: unknown command jmup"},
      {"jump @nowhere\n", "story.txt:1: no label nowhere"},
      {"a:\na:\n", "story.txt:2: label a is defined twice"},
      {"set v1, 16777216\n", "story.txt:1: immediate out of range (-16777216 to 16777215)"},
      {"set v1, -16777217\n", "story.txt:1: immediate out of range (-16777216 to 16777215)"},
      {"msg \"open\n", "story.txt:1: string without its closing quote"},
      {"set r2, 1\n", "story.txt:1: registers are r0 and r1"},
      {"set v1,, 2\n", "story.txt:1: argument expected after ,"},
      {"set v1 x\n", "story.txt:1: unknown argument"},
      {"\n\n.label \"0123456789012345678901234567890123\"\n",
       "story.txt:3: label name longer than 31 bytes"},
      {"msg \"\xF0\x9F\x98\x80\"\n", "story.txt:1: text cannot be written in Shift-JIS: \"\xF0\x9F\x98\x80\""},
      {"msg \"a\\x00\"\n", "story.txt:1: a string cannot hold a zero byte"},
      {"jump @70000\n", "story.txt:1: command index must be 0 to 65535"},
      {".argc 2\n", "story.txt:2: .argc without a command after it"},
      {".bogus\n", "story.txt:1: unknown directive .bogus"},
      {"nop <4>\n", "story.txt:1: raw bytes are pairs of hex digits in < >"},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_FALSE(Scn_Assemble(c.source, strlen(c.source), "story.txt", &out, &err)) << c.source;
    EXPECT_EQ(err, c.message) << c.source;
  }
}

// The program itself: asm, dis and an error with file:line on stderr.
TEST(Scenario, CommandLineTool) {
  // Runs the built program through the shell, so exit codes and the real stderr text are tested
  // along with the library calls behind them.
  std::string bin = std::string(TOVAN_BIN) + "/tovan-scn";
  std::string dir = TestMkdtemp("tovan-scn-");
  ASSERT_FALSE(dir.empty());
  std::string src = std::string(dir) + "/a.txt", wbi = std::string(dir) + "/a.wbi",
              out = std::string(dir) + "/b.txt", bad = std::string(dir) + "/bad.txt",
              errf = std::string(dir) + "/err.txt";
  const char *text = "start:\n    msg \"テスト\"\n    jump @start\n";
  FILE *f = fopen(src.c_str(), "wb");
  fputs(text, f);
  fclose(f);
  f = fopen(bad.c_str(), "wb");
  fputs("nop\nnop @missing\n", f);
  fclose(f);
  EXPECT_EQ(system((bin + " asm " + src + " " + wbi).c_str()), 0);
  // Depends on the step before it, since it reads the file that asm has just written.
  EXPECT_EQ(system((bin + " dis " + wbi + " " + out).c_str()), 0);
  // The failing run gets its own output name, so it cannot touch the good script. The space before
  // 2> matters: without it the 2 would become part of that name and stdout would be redirected
  // instead.
  EXPECT_NE(system((bin + " asm " + bad + " " + wbi + ".x 2>" + errf).c_str()), 0);
  EXPECT_EQ(system((bin + " --help >/dev/null").c_str()), 0);
  // Zero filled and read one byte short of its size, so the text is terminated whatever its
  // length.
  char buf[256] = {0};
  f = fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  // The source's label "start" comes back as L0 because a jump stores only a command index, not
  // the name.
  EXPECT_STREQ(buf, "L0:\n    msg \"テスト\"\n    jump @L0\n");
  // Cleared because the second text may be shorter than the first, whose end would otherwise
  // remain behind it.
  memset(buf, 0, sizeof buf);
  f = fopen(errf.c_str(), "rb");
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  // The message starts with the path exactly as it was given on the command line, followed by the
  // line of the unresolved label.
  EXPECT_EQ(std::string(buf), bad + ":2: no label missing\n");
  system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
