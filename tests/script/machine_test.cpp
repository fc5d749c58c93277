// The loader and the machine, driven by small assembled scenarios in a real archive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/archive.h"
#include "common/formats.h"
#include "platform/plat.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/script/texts.h"
#include "player/shell/input.h"
#include "player/system/save.h"
#include "tests/script/script_support.h"

namespace {

// Assembles short scenarios into an archive, runs them through the loader and the machine, and
// compares the global state they leave: g_game, g_save, g_mode and the message boxes caught in
// g_boxes. A test that runs a script opens the archive first and sets g_game.pc, because a load
// without a label starts at the command pc already names. Scr_Load then checks the file and
// selects that command, and Scr_Step runs commands until one yields, returning 0 once the program
// has ended. The fixture resets this shared state before each test and releases script and archive
// afterwards.
struct Machine : ::testing::Test {
  void SetUp() override {
    CaptureBoxes();
    ClearBoxes();
    Plat_UseVirtualClock(1);
    Plat_SetClock(1000);
    Save_SetDefaults();
    Save_LoadNames();
    Game_Reset();
    Scr_Clear();
    g_mode = MODE_SCRIPT;
  }
  void TearDown() override {
    Scr_Release();
    CloseArchive();
    Plat_SetMessageHook(nullptr);
  }
  // Loads BOOT at command 0 and runs steps until the scenario ends (at most max_steps).
  int Run(int max_steps = 100) {
    // A load without a label keeps pc, and an ended program leaves it at -1, so it has to be put
    // back to 0 before each run.
    g_game.pc = 0;
    if (!Scr_Load("BOOT", nullptr)) return 0;
    int steps = 0;
    while (steps < max_steps && Scr_Step()) steps++;
    // The step that ends the program returns 0 and is not counted: a scenario that finishes in its
    // first step gives 0, the same as a failed load.
    return steps;
  }
  // A name may fill all 32 bytes of the field without a terminating zero, so the length is bounded
  // by the field.
  static std::string Name() {
    return std::string(g_game.script_name, strnlen(g_game.script_name, 32));
  }
};

// ---- Loader --------------------------------------------------------------------------------

TEST_F(Machine, MissingScriptShowsTheEntryName) {
  OpenScripts({{"BOOT", "end\n"}});
  // Starts from a valid position, so that the -1 checked below can only come from the failed load.
  g_game.pc = 0;
  EXPECT_EQ(Scr_Load("nope", nullptr), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Can't open NOPE.WBI");
  EXPECT_EQ(g_game.pc, -1);
  EXPECT_EQ(Scr_Step(), 0);
  // A name running on past its 32-byte field is read only as far as it is kept.
  char field[40];
  // No terminating zero anywhere in the field: the loader has to stop by its own limit.
  memset(field, 'a', sizeof field);
  ClearBoxes();
  EXPECT_EQ(Scr_Load(field, nullptr), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Can't open " + std::string(SCR_NAME_MAX, 'A') + ".WBI");
}

TEST_F(Machine, LowerCaseNameLoadsTheEntryAndKeepsTheName) {
  OpenScripts({{"BOOT", "set v1, 4\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("boot", nullptr), 1);
  // The entry is looked up in upper case, but the state keeps the spelling the caller used.
  EXPECT_EQ(Name(), "boot");
  EXPECT_EQ(Scr_Step(), 0);
  EXPECT_EQ(Var_Get(1), 4);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Machine, LabelsSelectTheirCommand) {
  // A label without a number marks the command that follows it, so "Two" is command 1. The
  // explicit 40 makes "far" point beyond the two commands there are.
  OpenScripts({{"BOOT",
                "    set v1, 1\n"
                ".label \"Two\"\n"
                "    set v2, 2\n"
                ".label \"far\", 40\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", "Two"), 1);
  EXPECT_EQ(g_game.pc, 1);
  // Labels are compared byte for byte: case matters.
  EXPECT_EQ(Scr_Load("BOOT", "two"), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Can't find label two");
  EXPECT_EQ(g_game.pc, -1);
  // The script itself was found, yet a missing label leaves nothing loaded.
  EXPECT_FALSE(Scr_IsLoaded());
  // An empty label is no label: the current program counter is kept.
  g_game.pc = 1;
  EXPECT_EQ(Scr_Load("BOOT", ""), 1);
  EXPECT_EQ(g_game.pc, 1);
  // A label past the last command: the load fails without a message.
  ClearBoxes();
  EXPECT_EQ(Scr_Load("BOOT", "far"), 0);
  // Unlike a missing label, which sets pc to -1, a label that is found stores its command number
  // even when that command does not exist.
  EXPECT_EQ(g_game.pc, 40);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(Scr_Step(), 0);
}

TEST_F(Machine, NoLabelTableMeansEveryLabelIsMissing) {
  // Without a .label line the script has no label table at all; the search must fail with the
  // usual message and not read a table that is absent.
  OpenScripts({{"BOOT", "end\n"}});
  EXPECT_EQ(Scr_Load("BOOT", "START"), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Can't find label START");
}

TEST_F(Machine, LastCommandEndsAtTheHeaderEnd) {
  // The string area follows the argument bytes; the last command must not read into it.
  OpenScripts({{"BOOT", "set v1, \"ab\"\nadd v1, 300\n"}});
  g_game.pc = 1;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  EXPECT_EQ(Scr_ArgLen(), 4);  // 0x41 then 0x05 2C 01
  int32_t n;
  EXPECT_EQ(Scr_ReadArg(&n), SCR_VAL);
  EXPECT_EQ(Scr_ReadArg(&n), SCR_DCT);
  EXPECT_EQ(n, 300);
  // Reading past the last argument gives an invalid kind and leaves the position at 4, so a
  // handler may ask for more operands than a command has.
  EXPECT_EQ(Scr_ReadArg(&n), SCR_INVALID);
  EXPECT_EQ(Scr_ArgPos(), 4);
}

// Every table of a script is checked against the file: a script with an offset outside it
// cannot be loaded.
TEST_F(Machine, ScriptsWithTablesOutsideTheFileAreUnloadable) {
  std::vector<uint8_t> good = Assemble(
      ".label \"A\"\n"
      "set v1, 1\n"
      "msg \"text\"\n"
      "add v1, 2\n");
  // Takes the bytes by value and returns the patched copy, so each case differs from the good
  // script in one 32-bit field. The raw offsets count from the command table at 64 with 16 bytes
  // per command and the argument offset at byte 4: 64 + 16 + 4 is the second command's.
  auto put = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    memcpy(&b[at], &v, 4);
    return b;
  };
  uint32_t size = (uint32_t)good.size();
  struct Bad {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"command table outside", put(good, SCR_H_CMD_TABLE, size)},
      {"command count too large", put(good, SCR_H_CMD_COUNT, 0x10000000)},
      {"negative command count", put(good, SCR_H_CMD_COUNT, 0xFFFFFFFF)},
      {"argument end outside", put(good, SCR_H_ARG_END, size)},
      {"string area outside", put(good, SCR_H_STRINGS, size + 1)},
      {"label table outside", put(good, SCR_H_LABELS, size - 10)},
      {"label count too large", put(good, SCR_H_LABEL_COUNT, 1000)},
      {"arguments out of order", put(good, 64 + 16 + 4, 0xFFFF)},
      {"argument offset outside", put(good, 64 + 4, 0x80000000)},
  };
  for (auto &c : cases) {
    OpenArchive({{"BOOT.WBI", c.bytes}});
    ClearBoxes();
    g_game.pc = 0;
    EXPECT_EQ(Scr_Load("BOOT", nullptr), 0) << c.what;
    ASSERT_EQ(g_boxes.size(), 1u) << c.what;
    EXPECT_EQ(g_boxes[0], "Can't open BOOT.WBI") << c.what;
    EXPECT_EQ(g_game.pc, -1) << c.what;
  }
  // The unpatched bytes load, which shows that the refusals above come from the patched fields and
  // not from the script they were made from.
  OpenArchive({{"BOOT.WBI", good}});
  g_game.pc = 0;
  EXPECT_EQ(Scr_Load("BOOT", nullptr), 1);
}

TEST_F(Machine, StringsOutsideTheFileReadEmpty) {
  // The raw bytes are a string argument (tag 0x26) with the four-byte offset 0x01000000, far
  // beyond this small file.
  OpenScripts({{"BOOT", "msg \"hi\"\nmsg <26 00 00 00 01>\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  const char *s;
  EXPECT_EQ(Scr_ReadString(&s), 1);
  EXPECT_STREQ(s, "hi");
  g_game.pc = 1;
  // Changing pc by hand does not move the argument reader; Scr_Select sets it to the arguments of
  // the command pc now names.
  ASSERT_EQ(Scr_Select(), 1);
  // The argument still counts as a string, so the call reports success and hands back an empty
  // text rather than a null pointer.
  EXPECT_EQ(Scr_ReadString(&s), 1);
  EXPECT_STREQ(s, "");
  EXPECT_STREQ(Scr_String(-1), "");
}

TEST_F(Machine, EyeCatchScriptIsFlagged) {
  OpenScripts({{"BOOT", "end\n"}, {"EYECATCH", "end\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("eyecatch", nullptr), 1);
  EXPECT_EQ(Scr_IsEyeCatch(), 1);
  // Loading another script must clear the flag again, or BOOT would still be taken for the eye
  // catch.
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  EXPECT_EQ(Scr_IsEyeCatch(), 0);
}

// ---- Operands and arithmetic ----------------------------------------------------------------

TEST_F(Machine, ArithmeticComparisonsAndLogic) {
  // The extreme values are built by multiplication, since an immediate number has at most three
  // bytes: 0x7FFFFF * 256 + 255 is 0x7FFFFFFF, and one more wraps to INT32_MIN. The iv operands
  // reach the same variables as v, so setting iv1 shows in v1.
  struct Case {
    const char *code;  // leaves its result in v1
    int32_t expected;
  } cases[] = {
      {"set v1, 7", 7},
      {"set v1, 7\nadd v1, -10", -3},
      {"set v1, 7\nsub v1, 10", -3},
      {"set v1, -7\nmul v1, 6", -42},
      {"set v1, -7\ndiv v1, 2", -3},  // truncated
      {"set v1, 7\ndiv v1, 0", 0},    // division by zero gives 0
      {"set v1, 5\nset v2, 0\ndiv v1, v2", 0},
      {"set v1, 0x800000\nmul v1, 256\ndiv v1, -1", INT32_MIN},  // wraps, no trap
      {"set v1, 0x7FFFFF\nmul v1, 256\nadd v1, 255\nadd v1, 1", INT32_MIN},
      {"set iv1, 9", 9},
      {"set v3, 4\nset v1, iv3", 4},
      {"set r1, 11\nset v1, r1", 11},
      {"eq v1, 3, 3", 1},  {"eq2 v1, 3, 4", 0}, {"eq3 v1, -1, -1", 1},
      {"ne v1, 3, 3", 0},  {"ne2 v1, 3, 4", 1}, {"ne3 v1, 0, 1", 1},
      {"le v1, 3, 3", 1},  {"le2 v1, 4, 3", 0},
      {"ge v1, 3, 3", 1},  {"ge2 v1, 2, 3", 0},
      {"lt v1, 3, 3", 0},  {"lt2 v1, -5, 3", 1},
      {"gt v1, 4, 3", 1},  {"gt2 v1, 3, 3", 0},
      {"or 0, 5\nset v1, r0", 1},  {"or 0, 0\nset v1, r0", 0},
      {"and 2, -1\nset v1, r0", 1}, {"and 2, 0\nset v1, r0", 0},
      // Str operands read 0, as sources and as destinations.
      {"set v1, 5\nadd v1, \"abc\"", 5},
      {"set v1, 5\nset v1, \"abc\"", 0},
      {"set \"abc\", 5\nset v1, 1", 1},
      // Out-of-range variables read 0 and are not written.
      {"set v2048, 5\nset v1, v2048", 0},
      {"set v-1, 5\nset v1, v-1", 0},
      // Command indexes and invalid arguments read 0; a missing operand too.
      {"set v1, 9\nadd v1, @3", 9},
      {"set v1, 9\nadd v1, <03>", 9},
      {"set v1, 9\nadd v1", 9},
  };
  for (auto &c : cases) {
    OpenScripts({{"BOOT", std::string(c.code) + "\n"}});
    // Variables and registers outlive a load. Without the reset, a case expecting 0 could read or
    // inherit what the one before it left.
    Game_Reset();
    Run();
    EXPECT_EQ(Var_Get(1), c.expected) << c.code;
  }
}

TEST_F(Machine, OutOfRangeRegistersAndVariablesChangeNothing) {
  GameState before;
  // Comparing the whole record catches a stray write into a neighbouring field, which reading back
  // the variable alone would not show.
  memcpy(&before, &g_game, sizeof before);
  Scr_Assign(SCR_ACT, 2, 77);
  Scr_Assign(SCR_ACT, -1, 77);
  Scr_Assign(SCR_VAL, 2048, 77);
  Scr_Assign(SCR_IVAL, -1, 77);
  Scr_Assign(SCR_DCT, 1, 77);
  Scr_Assign(SCR_STR, 1, 77);
  Scr_Assign(SCR_INDEX, 1, 77);
  EXPECT_EQ(memcmp(&before, &g_game, sizeof before), 0);
  // The array has an element 2, but scripts reach only registers 0 and 1, so the 5 stored here
  // directly must still read as 0.
  g_game.regs[2] = 5;
  EXPECT_EQ(Scr_Value(SCR_ACT, 2), 0);
  EXPECT_EQ(Scr_Value(SCR_VAL, 2048), 0);
  EXPECT_EQ(Scr_Value(SCR_INVALID, 3), 0);
  Var_Set(2047, 3);
  EXPECT_EQ(Var_Get(2047), 3);
  EXPECT_EQ(Scr_Value(SCR_IVAL, 2047), 3);
}

TEST_F(Machine, FlagRanges) {
  Flag_Set(2047, 1);
  Flag_Set(2048, 1);
  Flag_Set(-1, 1);
  EXPECT_EQ(Flag_Get(2047), 1);
  // Flags are packed eight to a byte, lowest bit first: flag 2047 is byte 2047 / 8 = 255, bit 7,
  // hence 0x80.
  EXPECT_EQ(g_save.global_flags[255], 0x80);
  EXPECT_EQ(Flag_Get(2048), 0);
  Flag_Set(2047, 0);
  EXPECT_EQ(Flag_Get(2047), 0);
  Read_Set(READ_FLAG_COUNT - 1);
  Read_Set(READ_FLAG_COUNT);
  EXPECT_EQ(Read_Get(READ_FLAG_COUNT - 1), 1);
  EXPECT_EQ(g_save.read_flags[SAVE_READ_FLAG_BYTES - 1], 0x80);
  EXPECT_EQ(Read_Get(READ_FLAG_COUNT), 0);
  EXPECT_EQ(Read_Get(-5), 0);
}

// ---- Steps, jumps, calls ---------------------------------------------------------------------

TEST_F(Machine, OneContinuingCommandEndsTheProgramInTheFirstStep) {
  OpenScripts({{"BOOT", "set v1, 1\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  // A set does not yield, so the same step goes on past the last command and finds the end. The 0
  // says the program is over, not that nothing ran.
  EXPECT_EQ(Scr_Step(), 0);
  EXPECT_EQ(Var_Get(1), 1);
}

TEST_F(Machine, EndStopsAtOnceInTheMiddleOfAStep) {
  OpenScripts({{"BOOT", "set v1, 1\nend\nset v1, 2\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  EXPECT_EQ(Scr_Step(), 0);
  EXPECT_EQ(Var_Get(1), 1);
  EXPECT_EQ(g_game.pc, -1);
  // Stepping a program that has already ended is harmless and reports the end again.
  EXPECT_EQ(Scr_Step(), 0);
}

TEST_F(Machine, JumpYieldsOncePerRoundAndUnknownOpcodesYield) {
  // Only jump ends a step here; the conditional jump runs on. Rounds one and two stop at jump with
  // v1 at 1 and 2. In round three lt gives 0, jumpifnot goes to out, and the unknown 999 ends that
  // step, which leaves the last set for a fourth.
  OpenScripts({{"BOOT",
                "top:\n"
                "    add v1, 1\n"
                "    lt r0, v1, 3\n"
                "    jumpifnot r0, @out\n"
                "    jump @top\n"
                "out:\n"
                "    999\n"
                "    set v2, 1\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  EXPECT_EQ(Scr_Step(), 1);
  EXPECT_EQ(Var_Get(1), 1);
  EXPECT_EQ(Scr_Step(), 1);
  EXPECT_EQ(Var_Get(1), 2);
  EXPECT_EQ(Scr_Step(), 1);  // third round: leaves the loop and stops at the unknown opcode
  EXPECT_EQ(Var_Get(1), 3);
  EXPECT_EQ(Var_Get(2), 0);
  EXPECT_EQ(Scr_Step(), 0);
  EXPECT_EQ(Var_Get(2), 1);
}

TEST_F(Machine, ConditionalJumps) {
  OpenScripts({{"BOOT",
                "    jumpif -1, @a\n"  // -1 is non-zero
                "    set v1, 99\n"
                "a:  jumpifnot 0, @b\n"
                "    set v2, 99\n"
                "b:  jumpif 1, 5\n"  // not a command index: no jump
                "    set v3, 1\n"
                "    jump 0\n"  // not a command index: no jump, but the step ends
                "    set v4, 1\n"}});
  // One step yielded, at the unconditional jump; the next one ran the last set and ended the
  // program, so it is not counted.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Var_Get(1), 0);
  EXPECT_EQ(Var_Get(2), 0);
  EXPECT_EQ(Var_Get(3), 1);
  EXPECT_EQ(Var_Get(4), 1);
}

TEST_F(Machine, NinthNestedCallDoesNotPush) {
  // The stack holds eight frames: the first from BOOT, the other seven from rec calling itself.
  // The ninth call still jumps but pushes nothing, so the return at bottom pops the eighth frame.
  // Frames eight to two each resume at the add, giving v2 = 7, and the first leads back to BOOT.
  OpenScripts({{"BOOT",
                "    call #rec\n"
                "    set v100, 1\n"
                "    end\n"
                "rec:\n"
                "    add v1, 1\n"
                "    lt r0, v1, 9\n"
                "    jumpifnot r0, @bottom\n"
                "    call #rec\n"
                "    add v2, 1\n"
                "    return\n"
                "bottom:\n"
                "    set v3, r0\n"
                "    return\n"}});
  Run();
  EXPECT_EQ(Var_Get(1), 9);    // nine calls made
  EXPECT_EQ(Var_Get(2), 7);    // the return answering the ninth call resumed after the eighth
  EXPECT_EQ(Var_Get(100), 1);  // and the outermost frame still came back
  EXPECT_EQ(g_game.call_depth, 0);
  EXPECT_EQ(g_game.pc, -1);
}

TEST_F(Machine, CallsIntoOtherScriptsReturnIntoTheCaller) {
  OpenScripts({{"BOOT",
                "    callscript \"sub\"\n"
                "    add v1, 10\n"
                "    calllabel \"SUB\", \"Second\"\n"
                "    add v1, 100\n"
                "    end\n"},
               {"SUB",
                "    add v2, 1\n"
                "    return\n"
                ".label \"Second\"\n"
                "    add v3, 1\n"
                "    return\n"}});
  Run();
  // Each return lands on the command after its call: 10 is added after the first and 100 after the
  // second. That v2 stays at 1 shows that the second call entered at its label and not at the top
  // of SUB.
  EXPECT_EQ(Var_Get(1), 110);
  EXPECT_EQ(Var_Get(2), 1);
  EXPECT_EQ(Var_Get(3), 1);
  EXPECT_EQ(Name(), "BOOT");
  EXPECT_TRUE(g_boxes.empty());
}

// A call at a label whose arguments are not two strings does nothing: no frame is pushed and
// the script goes on with the next command.
TEST_F(Machine, CallAtALabelNeedsTwoStrings) {
  for (const char *call : {"calllabel \"SUB\", 5", "calllabel \"SUB\", v1",
                           "calllabel \"SUB\"", "calllabel 3, \"START\""}) {
    SCOPED_TRACE(call);
    // BOOT adds to v1 instead of setting it, so without a reset the second round would end at 20.
    Game_Reset();
    ClearBoxes();
    OpenScripts({{"BOOT", std::string(call) + "\nadd v1, 10\nend\n"},
                 {"SUB", "add v2, 1\nreturn\n.label \"START\"\nadd v3, 1\nreturn\n"}});
    Run();
    EXPECT_EQ(Var_Get(1), 10);
    EXPECT_EQ(Var_Get(2), 0);
    EXPECT_EQ(Var_Get(3), 0);
    EXPECT_EQ(g_game.call_depth, 0);
    EXPECT_EQ(Name(), "BOOT");
    EXPECT_TRUE(g_boxes.empty());
  }
}

TEST_F(Machine, FailedCallEndsTheProgram) {
  OpenScripts({{"BOOT", "callscript \"GONE\"\nset v1, 1\n"}});
  // The failed load inside the call sets pc to -1, which ends the program within the first step,
  // before the set can run.
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Can't open GONE.WBI");
  EXPECT_EQ(Var_Get(1), 0);
  EXPECT_EQ(g_game.pc, -1);
}

TEST_F(Machine, ReturnWithAnEmptyStackGoesToTheTitle) {
  // A goto pushes no frame, so the return in NEXT finds the stack empty. Each script adds one to
  // v5, and 3 shows that all of them ran in turn on one game state.
  OpenScripts({{"BOOT", "set v5, 1\ngoto \"NEXT\"\n"},
               {"NEXT", "add v5, 1\nreturn\n"},
               {"TITLE", "add v5, 1\nend\n"}});
  // Music is marked as playing first, so the checks below can see that going to the title clears
  // its name and loop flag.
  strcpy(g_game.bgm_name, "S01");
  g_game.bgm_loop = 1;
  Run();
  EXPECT_EQ(Var_Get(5), 3);  // the game state is kept on the way
  EXPECT_EQ(Name(), "TITLE");
  EXPECT_STREQ(g_game.bgm_name, "");
  EXPECT_EQ(g_game.bgm_loop, 0);
  EXPECT_STREQ(g_game.save_label, g_txt_scenario_names[0]);
}

TEST_F(Machine, FlagsTicksPointerAndSkipLock) {
  OpenScripts({{"BOOT",
                "    flag 12, 1\n"  // two arguments: set (and yield)
                "    flag 12\n"     // one argument: read into R0
                "    set v1, r0\n"
                "    ticks\n"
                "    set v2, r0\n"
                "    ticks 400\n"
                "    set v3, r0\n"
                "    pointer 11\n"
                "    set v4, r0\n"
                "    pointer 12\n"
                "    set v5, r0\n"
                "    set r0, 77\n"
                "    pointer 13\n"  // other codes leave R0 alone
                "    set v6, r0\n"
                "    skiplock 0\n"
                "    set v7, 1\n"}});
  Plat_SetClock(5000);
  Inp_SetPointer(123, 45);
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  EXPECT_EQ(Scr_Step(), 1);  // flag yields
  EXPECT_EQ(Flag_Get(12), 1);
  EXPECT_EQ(Scr_Step(), 1);
  EXPECT_EQ(Scr_Step(), 1);  // ticks yields
  EXPECT_EQ(Scr_Step(), 1);
  // After the second ticks has yielded, the rest runs in a single step: pointer and skiplock do
  // not yield, and the script ends there.
  EXPECT_EQ(Scr_Step(), 0);
  EXPECT_EQ(Var_Get(1), 1);
  EXPECT_EQ(Var_Get(2), 5000);
  // With an argument, ticks gives the time passed since that value: 5000 - 400 = 4600. The virtual
  // clock stands still, which makes the result exact.
  EXPECT_EQ(Var_Get(3), 4600);
  EXPECT_EQ(Var_Get(4), 123);
  EXPECT_EQ(Var_Get(5), 45);
  EXPECT_EQ(Var_Get(6), 77);
  // The operand works the other way round from the field: skiplock 0 turns the lock on.
  EXPECT_EQ(g_game.skip_lock, 1);
}

TEST_F(Machine, CommandGroupsCanReplaceAndAddHandlers) {
  static int calls;
  // The handler is a lambda without captures and can count only in a static, which keeps its value
  // if the test is repeated in one process.
  calls = 0;
  static const ScrCommand extra[] = {{1000, [] { calls++; return 1; }}};
  Scr_AddCommands(extra, 1);
  EXPECT_NE(Scr_Handler(1000), nullptr);
  EXPECT_NE(Scr_Handler(2), nullptr);     // the machine's own commands are there
  EXPECT_EQ(Scr_Handler(5000), nullptr);  // outside the table
  OpenScripts({{"BOOT", "1000\n1000\nset v1, 1\n"}});
  Run();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Var_Get(1), 1);
}

// A loop that never yields is cut into steps instead of holding the player forever.
TEST_F(Machine, LoopWithoutYieldStillEndsEachStep) {
  OpenScripts({{"BOOT", "top: add v1, 1\n     jumpif 1, @top\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  EXPECT_EQ(Scr_Step(), 1);
  // Each round takes two commands, so a step cut off at the limit has added half the limit. The
  // next step resumes where this one stopped and brings v1 to the full limit.
  EXPECT_EQ(Var_Get(1), SCR_STEP_COMMAND_LIMIT / 2);
  EXPECT_EQ(Scr_Step(), 1);
  EXPECT_EQ(Var_Get(1), SCR_STEP_COMMAND_LIMIT);
}

// ---- Tap jump, checkpoint, reset -------------------------------------------------------------

TEST_F(Machine, TapJumpGoesToTheTargetAndStopsVoices) {
  OpenScripts({{"BOOT", "set v1, 1\nset v2, 1\nset v3, 1\n"}});
  g_game.pc = 0;
  ASSERT_EQ(Scr_Load("BOOT", nullptr), 1);
  g_game.tap_jump = 3;  // command 2 + 1
  strcpy(g_game.voice_names[1], "V001");
  g_game.voice_loop[1] = 1;
  // Any mode but the script mode will do, so that the change made by the jump can be seen.
  g_mode = MODE_TIMER;
  g_game.tap_jump = 0;
  Inp_Click(INP_PRIMARY);  // latched while no target is set
  g_game.tap_jump = 3;
  Scr_TapJump();
  EXPECT_EQ(Inp_TakeClick(), 0);  // the jump used the click up
  // The target is kept as the command number plus one, which leaves 0 free to mean no target: 3
  // leads to command 2.
  EXPECT_EQ(g_game.pc, 2);
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  EXPECT_STREQ(g_game.voice_names[1], "");
  EXPECT_EQ(g_game.voice_loop[1], 0);
  EXPECT_EQ(g_game.tap_jump, 3);  // the target stays set
  EXPECT_EQ(Scr_Step(), 0);
  // Command 0 was skipped and command 2 ran, so the step really began at the target.
  EXPECT_EQ(Var_Get(1), 0);
  EXPECT_EQ(Var_Get(3), 1);
}

TEST_F(Machine, ResetPutsTheNamesIntoAFreshRecord) {
  g_game.vars[5] = 9;
  g_game.pc = 12;
  Game_Reset();
  EXPECT_EQ(g_game.vars[5], 0);
  EXPECT_EQ(g_game.pc, 0);
  EXPECT_STREQ(g_game.names[0], g_txt_default_name0);
  EXPECT_STREQ(g_game.names[1], g_txt_default_name1);
  // A reset also brings the checkpoint up to date, names included, so both records are the same
  // byte for byte.
  EXPECT_EQ(memcmp(&g_game, &g_checkpoint, sizeof g_game), 0);
  g_game.vars[1] = 4;
  // The checkpoint is a copy of its own: later changes to the game reach it only through
  // Game_Checkpoint.
  EXPECT_NE(g_checkpoint.vars[1], 4);
  Game_Checkpoint();
  EXPECT_EQ(g_checkpoint.vars[1], 4);
}

TEST_F(Machine, DamagedCallDepthFromASaveIsContained) {
  OpenScripts({{"BOOT", "return\n"}, {"TITLE", "end\n"}});
  // The depth is cut to the eight frames there are before the return pops one, so it ends at 7 and
  // frame 7 is used.
  g_game.call_depth = 1000;
  for (int i = 0; i < GS_CALL_DEPTH; i++) g_game.calls[i].return_pc = 0;
  strcpy(g_game.calls[7].script, "TITLE");
  Run();
  // An empty stack would lead to TITLE as well; the depth of 7 is what shows that the name came
  // from the frame.
  EXPECT_EQ(g_game.call_depth, 7);
  EXPECT_EQ(Name(), "TITLE");
}

}  // namespace
