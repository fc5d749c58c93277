// The converter's platform layers: the dialog record with its marshalled calls, and the
// registry file; and the Shift-JIS path helpers of the application.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/common/test_env.h"
#include "converter/app/conv.h"
#include "platform/dialog.h"
#include "platform/registry.h"

namespace {

// The process id keeps test processes that run side by side off each other's files. Within one
// process the same name gives the same path again, so a test can remove what it made.
std::string ProcessTemp(const char *name) {
  return TestTmpBase() + "/tovan_convapp_" + std::to_string(getpid()) + "_" + name;
}

// The tests address these controls by id, 10 to 14, and use 99 as an id the dialog does not have.
// List 11 carries DLG_SORTED, which the sorted-list test relies on.
const DlgControlDef kControls[] = {
    {10, DLG_EDIT, "start", 0, 0, 10, 10, 0},   {11, DLG_LIST, nullptr, 0, 0, 10, 10, DLG_SORTED},
    {12, DLG_CHECKBOX, "box", 0, 0, 10, 10, 0}, {13, DLG_PROGRESS, nullptr, 0, 0, 10, 10, 0},
    {14, DLG_BUTTON, "go", 0, 0, 10, 10, 0},
};
// The closing 5 is the number of rows in kControls, so a row added there needs this number changed
// too.
const DlgTemplate kTemplate = {1, "f", 9, 100, 100, kControls, 5};

int g_commands[64];
int g_command_count;
// Stores wparam whole, control id and notification code together, so a test can compare both at
// once. Commands beyond the 64th are dropped rather than written past the array.
intptr_t RecordingProc(DlgHandle, uint32_t message, uintptr_t wparam, intptr_t) {
  if (message == DLG_WM_COMMAND && g_command_count < 64)
    g_commands[g_command_count++] = (int)wparam;
  if (message == DLG_WM_DESTROY) Dlg_PostQuit(0);
  return 1;
}

struct LayerDialog : ::testing::Test {
  DlgHandle w = 0;
  void SetUp() override {
    // The recorder is global and outlives each test. Resetting the count is enough, as older
    // entries lie beyond it and are not read.
    g_command_count = 0;
    ASSERT_EQ(Dlg_RegisterClass("layer-test"), 1);
    w = Dlg_Create("layer-test", &kTemplate, RecordingProc);
    ASSERT_NE(w, 0u);
  }
  void TearDown() override {
    // StaleHandleFindsNothing destroys the window itself, so the handle is tested first. The class
    // is unregistered last, once no window of this fixture uses it.
    if (Dlg_IsWindow(w)) Dlg_Destroy(w);
    Dlg_EndLoop();
    Dlg_UnregisterClass("layer-test");
  }
};

TEST_F(LayerDialog, CallFromAnotherThreadWaitsForTheDialogThread) {
  std::atomic<int> returned{0};
  std::thread worker([&] {
    Dlg_SetText(w, 10, "from worker");
    returned = 1;
  });
  // The dialog thread has not pumped: the call is queued, the worker still waits.
  usleep(50 * 1000);
  char text[64];
  Dlg_GetText(w, 10, text, sizeof text);
  EXPECT_STREQ(text, "start");
  EXPECT_EQ(returned.load(), 0);
  // This thread has to run the queued call, so joining the worker before this loop would deadlock:
  // the worker waits for the pump and the pump would wait for the worker.
  DlgMsg m;
  while (!returned.load()) Dlg_WaitMessage(&m, 10);
  worker.join();
  Dlg_GetText(w, 10, text, sizeof text);
  EXPECT_STREQ(text, "from worker");
}

TEST_F(LayerDialog, CallsAfterTheLoopEndedReturnAtOnce) {
  Dlg_EndLoop();
  // -2 differs from the expected 0, so a pass proves that the call delivered its result. The join
  // orders the worker's write before the read below, which is why a plain int is enough here.
  int result = -2;
  std::thread worker([&] { result = Dlg_SetText(w, 10, "late"); });
  worker.join();  // would hang if the call waited for a loop that is gone
  EXPECT_EQ(result, 0);
}

TEST_F(LayerDialog, SortedListAndPrefixSearch) {
  // The items go in unsorted, and one is a prefix of another: "alpha" has to come before
  // "alphabet".
  const char *items[] = {"charlie", "alpha", "bravo", "alphabet"};
  for (const char *it : items) EXPECT_GE(Dlg_AddItem(w, 11, it), 0);
  ASSERT_EQ(Dlg_ItemCount(w, 11), 4);
  const char *order[] = {"alpha", "alphabet", "bravo", "charlie"};
  for (int i = 0; i < 4; i++) {
    char t[DLG_ITEM_MAX];
    Dlg_GetItemText(w, 11, i, t, sizeof t);
    EXPECT_STREQ(t, order[i]);
  }
  // Both index 0 and index 1 begin with "alph"; the search gives the first of them.
  EXPECT_EQ(Dlg_FindItem(w, 11, "alph"), 0);
  EXPECT_EQ(Dlg_FindItem(w, 11, "br"), 2);
  EXPECT_EQ(Dlg_FindItem(w, 11, "delta"), -1);
  // A selection stays on its item when an item is put in before it.
  Dlg_SetSelection(w, 11, 2);
  Dlg_AddItem(w, 11, "aardvark");
  // "aardvark" sorts to index 0, so the selected "bravo" moves from 2 to 3. With five items, index
  // 9 is then refused.
  EXPECT_EQ(Dlg_GetSelection(w, 11), 3);
  EXPECT_EQ(Dlg_SetSelection(w, 11, 9), 0);
  char t[8];
  EXPECT_EQ(Dlg_GetItemText(w, 11, 99, t, sizeof t), -1);
}

TEST_F(LayerDialog, UserActionsOnDisabledControlsAreRefused) {
  EXPECT_EQ(Dlg_UserClick(w, 12), 1);
  EXPECT_EQ(Dlg_IsChecked(w, 12), 1);
  Dlg_Enable(w, 12, 0);
  EXPECT_EQ(Dlg_UserClick(w, 12), 0);
  // The refused click left the tick as the first click had set it.
  EXPECT_EQ(Dlg_IsChecked(w, 12), 1);
  Dlg_Enable(w, 10, 0);
  EXPECT_EQ(Dlg_UserType(w, 10, "x"), 0);
  EXPECT_EQ(Dlg_UserClick(w, 99), 0);
  EXPECT_EQ(Dlg_UserSelect(w, 11, 0), 0);  // no item 0 yet
  Dlg_AddItem(w, 11, "only");
  EXPECT_EQ(Dlg_UserSelect(w, 11, 0), 1);
  EXPECT_EQ(Dlg_UserClick(w, 14), 1);
  // One click of the box, one selection, one click of the button, in that order.
  ASSERT_EQ(g_command_count, 3);
  // The shift binds tighter than the bar: the id sits in the low 16 bits and the code above it.
  // The refused actions earlier in the test added no entries.
  EXPECT_EQ(g_commands[0], 12 | DLG_BN_CLICKED << 16);
  EXPECT_EQ(g_commands[1], 11 | DLG_CBN_SELCHANGE << 16);
  EXPECT_EQ(g_commands[2], 14 | DLG_BN_CLICKED << 16);
}

TEST_F(LayerDialog, ProgressRangeIsSixteenBitsAndPositionStaysInside) {
  int hi = 0, pos = 0;
  Dlg_SetProgressRange(w, 13, 70000);  // 70000 & 0xFFFF = 4464
  // 5000 is above the stored limit of 4464 and is pulled down to it; -3 below is raised to 0.
  Dlg_SetProgressPos(w, 13, 5000);
  Dlg_GetProgress(w, 13, &hi, &pos);
  EXPECT_EQ(hi, 4464);
  EXPECT_EQ(pos, 4464);
  Dlg_SetProgressPos(w, 13, -3);
  Dlg_GetProgress(w, 13, &hi, &pos);
  EXPECT_EQ(pos, 0);
}

TEST_F(LayerDialog, StaleHandleFindsNothing) {
  DlgHandle old = w;
  Dlg_Destroy(w);
  EXPECT_EQ(Dlg_IsWindow(old), 0);
  EXPECT_EQ(Dlg_SetText(old, 10, "x"), 0);
  EXPECT_EQ(Dlg_Post(old, DLG_WM_USER, 0, 0), 0);
  DlgHandle again = Dlg_Create("layer-test", &kTemplate, RecordingProc);
  // A new dialog must not get the old handle's value, or a stale handle would reach the wrong
  // window.
  EXPECT_NE(again, old);
  EXPECT_EQ(Dlg_SetText(old, 10, "x"), 0);
  // Hands the new window to TearDown, which destroys whatever w names.
  w = again;
}

// ---- Registry ----------------------------------------------------------------------------------

struct RegistryFile : ::testing::Test {
  std::string path = ProcessTemp("registry");
  // Takes a C string, so text with a zero byte in it would be cut there; the overlong-line test
  // writes such a file itself with fwrite.
  void Write(const char *text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(text, f);
    fclose(f);
    Reg_SetFile(path.c_str());
  }
  void TearDown() override {
    // The file set here is state of the whole process, so it is cleared before the next test.
    Reg_SetFile(nullptr);
    remove(path.c_str());
  }
  // Folds both failures into marker strings, which keeps a missing key, a missing value and an
  // empty value apart. cap must not exceed the 600 bytes of out.
  std::string Query(int root, const char *key, const char *value, size_t cap = 260) {
    RegKey k;
    if (!Reg_OpenKey(root, key, &k)) return "<no key>";
    char out[600];
    int ok = Reg_QueryString(k, value, out, cap);
    Reg_CloseKey(k);
    return ok ? std::string(out) : std::string("<no value>");
  }
};

TEST_F(RegistryFile, KeysAndValues) {
  Write(
      "# comment\n"
      "[HKEY_CURRENT_USER\\Software\\Vendor\\Product]\r\n"
      "InstallDir = C:\\Games\\Here \r\n"
      "Empty=\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
      "InstallDir=elsewhere\n"
      "Name=\xe3\x81\x82\n");  // あ in UTF-8
  // Names match without regard to case, and the blanks around '=' and before the line end are not
  // part of the value.
  EXPECT_EQ(Query(REG_CURRENT_USER, "software\\VENDOR\\product", "installdir"), "C:\\Games\\Here");
  EXPECT_EQ(Query(REG_CURRENT_USER, "Software\\Vendor\\Product", "Empty"), "");
  EXPECT_EQ(Query(REG_CURRENT_USER, "Software\\Vendor\\Product", "Missing"), "<no value>");
  EXPECT_EQ(Query(REG_CURRENT_USER, "Software\\Other", "InstallDir"), "<no key>");
  EXPECT_EQ(Query(REG_LOCAL_MACHINE, "Software\\Other", "InstallDir"), "elsewhere");
  EXPECT_EQ(Query(REG_LOCAL_MACHINE, "Software\\Other", "Name"), "\x82\xa0");  // as Shift-JIS
  // A value that does not fit fails instead of coming back cut.
  EXPECT_EQ(Query(REG_CURRENT_USER, "Software\\Vendor\\Product", "InstallDir", 5), "<no value>");
}

TEST_F(RegistryFile, OverlongLineIsSkippedWhole) {
  // The rest of a 5000-byte line must not be taken for a key of its own.
  std::string text = "[HKEY_CURRENT_USER\\A]\nJunk=" + std::string(4090, 'x') +
                     "[HKEY_CURRENT_USER\\B]\nV=wrong\n[HKEY_CURRENT_USER\\C]\nV=right\n";
  // "Junk=" and 4090 x's put 4095 bytes before the bracket. A reader taking 4096-byte pieces,
  // terminator included, would begin its next piece exactly at B's header.
  Write(text.c_str());
  EXPECT_EQ(Query(REG_CURRENT_USER, "B", "V"), "<no key>");
  EXPECT_EQ(Query(REG_CURRENT_USER, "C", "V"), "right");
  // Nor the rest of a long line that holds a zero byte.
  text[text.find('=') + 1] = 0;
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  EXPECT_EQ(Query(REG_CURRENT_USER, "B", "V"), "<no key>");
  EXPECT_EQ(Query(REG_CURRENT_USER, "C", "V"), "right");
}

TEST_F(RegistryFile, MissingFileHoldsNoKeys) {
  Reg_SetFile(ProcessTemp("no-such-registry").c_str());
  // Starts nonzero to show that a failed open writes 0 to the key.
  RegKey k = 7;
  EXPECT_EQ(Reg_OpenKey(REG_CURRENT_USER, "Software", &k), 0);
  EXPECT_EQ(k, 0u);
}

// A FIFO or a device at the registry file's name is no registry: it holds no keys, is said
// once on stderr however often it is asked, and nothing waits on it.
TEST_F(RegistryFile, FifoOrDeviceHoldsNoKeysAndIsReportedOnce) {
  for (int kind = 0; kind < 3; kind++) {
    std::string hostile = ProcessTemp(("registry-hostile-" + std::to_string(kind)).c_str());
    remove(hostile.c_str());
    // Opening a FIFO for reading normally blocks until a writer comes, and the two devices never
    // reach an end, so reading any of them as a file would hang the test.
    int made = kind == 0 ? mkfifo(hostile.c_str(), 0600)
                         : symlink(kind == 1 ? "/dev/zero" : "/dev/urandom", hostile.c_str());
    ASSERT_EQ(made, 0);
    Reg_SetFile(hostile.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Query(REG_CURRENT_USER, "Software", "V"), "<no key>");
    // The second lookup is what tests "once": two queries, one line on stderr.
    EXPECT_EQ(Query(REG_LOCAL_MACHINE, "Software", "V"), "<no key>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(hostile + ": not a regular file"), std::string::npos) << err;
    remove(hostile.c_str());
  }
}

TEST_F(RegistryFile, EnvironmentNamesTheFileUnlessOneWasSet) {
  Write("[HKEY_CURRENT_USER\\K]\nV=from file\n");
  std::string other = ProcessTemp("registry-env");
  FILE *f = fopen(other.c_str(), "wb");
  ASSERT_TRUE(f);
  fputs("[HKEY_CURRENT_USER\\K]\nV=from env\n", f);
  fclose(f);
  setenv("TOVAN_REGISTRY", other.c_str(), 1);
  // The variable is already set here, yet the file given to Reg_SetFile wins.
  EXPECT_EQ(Query(REG_CURRENT_USER, "K", "V"), "from file");
  Reg_SetFile(nullptr);
  EXPECT_EQ(Query(REG_CURRENT_USER, "K", "V"), "from env");
  unsetenv("TOVAN_REGISTRY");
  remove(other.c_str());
}

// ---- Paths
// ---------------------------------------------------------------------------------------

TEST(ConvPaths, SeparatorsAreFoundByCharacterNotByByte) {
  // 表 is 0x95 0x5C in Shift-JIS: its trail byte is not a separator.
  struct Case {
    const char *path;
    int ends;
    const char *appended;
  } cases[] = {
      {"D:\\Games", 0, "D:\\Games\\"},
      {"D:\\Games\\", 1, "D:\\Games\\"},
      {"/home/me", 0, "/home/me/"},
      {"/home/me/", 1, "/home/me/"},
      {"D:\\\x95\x5c", 0, "D:\\\x95\x5c\\"},
      {"\x95\x5c", 0, "\x95\x5c\\"},
      {"", 0, "\\"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Conv_EndsInSeparator(c.path), c.ends) << c.path;
    char buf[CONV_PATH_SIZE];
    // Conv_AppendSeparator edits its buffer in place, so each literal is copied first. It also
    // returns 1 when the path already ended in a separator and nothing was added.
    snprintf(buf, sizeof buf, "%s", c.path);
    EXPECT_EQ(Conv_AppendSeparator(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, c.appended);
  }
  char tail[] = "a\\b\\\x95\x5c";
  // The bytes are a, \, b, \, 0x95, 0x5C. A search by bytes would stop at offset 5, inside the
  // character; the last real separator is at 3.
  EXPECT_EQ(Conv_LastSeparator(tail), tail + 3);
  // No room for the separator: refused, the text unchanged.
  char full[4] = "abc";
  EXPECT_EQ(Conv_AppendSeparator(full, sizeof full), 0);
  EXPECT_STREQ(full, "abc");
}

TEST(ConvPaths, ArchivePathsAndBitRates) {
  char path[64];
  ASSERT_EQ(Conv_ArchivePath(path, sizeof path, "D:\\Game\\", 4), 1);
  EXPECT_STREQ(path, "D:\\Game\\Data\\KOVRAX04.WBP");
  ASSERT_EQ(Conv_ArchivePath(path, sizeof path, nullptr, 0), 1);
  EXPECT_STREQ(path, "Data\\KOVRAX00.WBP");
  // "D:\Data\KOVRAX01.WBP" needs 20 characters and a terminator, so 10 bytes are refused.
  EXPECT_EQ(Conv_ArchivePath(path, 10, "D:\\", 1), 0);
  EXPECT_EQ(Conv_BitRate(6), 64);
  EXPECT_EQ(Conv_BitRate(1), 24);
  // Indexes outside the list are held to its ends: -1 gives the first rate, and 11, one past the
  // last index, gives 128.
  EXPECT_EQ(Conv_BitRate(-1), 16);
  EXPECT_EQ(Conv_BitRate(11), 128);
}

}  // namespace
