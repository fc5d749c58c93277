// The converter's dialog: its start state, the enabling rules, the folder and source checks
// with their messages, the progress display and a run from the start button to the worker's
// completion message. The dialog runs on the test's thread; the worker on its own.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/test_env.h"
#include "common/archive.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/output/mp3enc.h"
#include "converter/output/walk.h"
#include "converter/source/wbp.h"
#include "platform/plat.h"
#include "platform/registry.h"
#include "tools/wbpack/wbpack.h"

namespace {

struct Box {
  std::string text, caption;
  int style;
};
std::mutex g_box_mu;
std::vector<Box> g_boxes;
int g_answer = PLAT_IDNO;

int CaptureBox(const char *text, const char *caption, int style) {
  std::lock_guard<std::mutex> lock(g_box_mu);
  g_boxes.push_back({text, caption, style});
  return (style & PLAT_MB_YESNO) == PLAT_MB_YESNO ? g_answer : PLAT_IDOK;
}

std::vector<Box> Boxes() {
  std::lock_guard<std::mutex> lock(g_box_mu);
  return g_boxes;
}

struct FakeFont {
  const char *face;
  int truetype, charset;
};
std::vector<FakeFont> g_fonts;

int FakeFonts(PlatFontFamilyFn fn, void *user) {
  for (const FakeFont &f : g_fonts) fn(f.face, f.truetype, f.charset, user);
  return (int)g_fonts.size();
}

const char kMsGothic[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
const char kVerticalMsGothic[] = "@\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
const std::vector<FakeFont> kSomeFonts = {
    {"IPAGothic", 1, 128}, {kMsGothic, 1, 128},       {kVerticalMsGothic, 1, 128},
    {"Arial", 1, 0},       {"Bitmap Mincho", 0, 128}, {"Aozora", 1, 128},
};

int g_percent_writes;
void CountPercent(DlgHandle, int id, void *) {
  if (id == CONV_IDC_PERCENT) g_percent_writes++;
}

std::string Text(DlgHandle w, int id) {
  char t[DLG_TEXT_MAX];
  Dlg_GetText(w, id, t, sizeof t);
  return t;
}

// A desktop archive of n small packed scripts.
// n scripts named <prefix>0.WBI, <prefix>1.WBI, ...
void WriteArchive(const std::string &path, int n, const char *prefix = "S") {
  static const uint8_t script[4] = {1, 2, 3, 4};
  WbpkBuf packed = {};
  ASSERT_EQ(Wbpk_PackScript(script, sizeof script, WBPK_SMALLEST, &packed), 1);
  std::vector<WbpkEntry> entries((size_t)n);
  for (int i = 0; i < n; i++) {
    snprintf(entries[i].name, sizeof entries[i].name, "%s%d.WBI", prefix, i);
    entries[i].data = packed.data;
    entries[i].len = (uint32_t)packed.len;
  }
  EXPECT_EQ(Wbpk_WriteArchive(path.c_str(), entries.data(), n), 1);
  Wbpk_BufFree(&packed);
}

struct ConvDialog : ::testing::Test {
  DlgHandle w = 0;
  std::string dir = TestTmpBase() + "/tovan_convdlg_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";

  void SetUp() override {
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "Data'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    g_boxes.clear();
    g_answer = PLAT_IDNO;
    Plat_SetMessageHook(CaptureBox);
  }
  void TearDown() override {
    if (w && Dlg_IsWindow(w)) Dlg_Destroy(w);
    Dlg_EndLoop();
    Dlg_UnregisterClass(STR_TITLE_NAME);
    Plat_SetMessageHook(nullptr);
    Conv_SetFontSource(nullptr);
    Wbp_FreeIndexes();
    std::string cmd = "rm -rf '" + dir + "'";
    system(cmd.c_str());
  }
  void Open(int encoder, const std::vector<FakeFont> &fonts = kSomeFonts) {
    Conv_InitState();
    snprintf(g_conv.install_folder, CONV_PATH_SIZE, "%s", dir.c_str());
    snprintf(g_conv.output_folder, CONV_PATH_SIZE, "%sout/", dir.c_str());
    g_conv.encoder_available = encoder;
    g_conv.make_bgm = g_conv.make_se = g_conv.make_voice = encoder;
    g_fonts = fonts;
    Conv_SetFontSource(FakeFonts);
    ASSERT_EQ(Dlg_RegisterClass(STR_TITLE_NAME), 1);
    w = Dlg_Create(STR_TITLE_NAME, Conv_DialogTemplate(), Conv_DialogProc);
    ASSERT_NE(w, 0u);
  }
  // Ticks exactly the outputs named (a click per box that differs), as a user would.
  void Choose(int main, int font, int bgm, int se, int voice) {
    const int ids[5] = {CONV_IDC_MAKE_MAIN, CONV_IDC_MAKE_FONT, CONV_IDC_MAKE_BGM, CONV_IDC_MAKE_SE,
                        CONV_IDC_MAKE_VOICE};
    const int want[5] = {main, font, bgm, se, voice};
    for (int i = 0; i < 5; i++)
      if (Dlg_IsChecked(w, ids[i]) != want[i]) {
        ASSERT_EQ(Dlg_UserClick(w, ids[i]), 1);
      }
  }
  // Handles the worker's messages until the run is over (at most 20 s).
  void FinishRun() {
    for (int i = 0; i < 2000 && g_conv.worker; i++) {
      DlgMsg m;
      if (Dlg_WaitMessage(&m, 10) == 1) Dlg_Dispatch(&m);
    }
    ASSERT_EQ(g_conv.worker, nullptr) << "the run did not end";
  }
};

TEST_F(ConvDialog, StartStateWithoutEncoder) {
  Open(0);
  EXPECT_EQ(Text(w, CONV_IDC_STATUS), STR_ENCODER_MISSING);
  EXPECT_EQ(Text(w, CONV_IDC_INSTALL), dir);
  char title[DLG_TEXT_MAX];
  Dlg_GetTitle(w, title, sizeof title);
  EXPECT_EQ(std::string(title), std::string(STR_TITLE_NAME) + " Ver.1.00");
  EXPECT_EQ(Dlg_IsChecked(w, CONV_IDC_MAKE_MAIN), 1);
  EXPECT_EQ(Dlg_IsChecked(w, CONV_IDC_MAKE_FONT), 1);
  EXPECT_EQ(Dlg_IsChecked(w, CONV_IDC_MAKE_BGM), 0);
  // Both bit-rate lists: the whole table as "%dkbps", voices at 24, music at 64.
  for (int id : {CONV_IDC_VOICE_RATE, CONV_IDC_BGM_SE_RATE}) {
    ASSERT_EQ(Dlg_ItemCount(w, id), 11);
    char item[DLG_ITEM_MAX];
    Dlg_GetItemText(w, id, 0, item, sizeof item);
    EXPECT_STREQ(item, "16kbps");
    Dlg_GetItemText(w, id, 10, item, sizeof item);
    EXPECT_STREQ(item, "128kbps");
  }
  char item[DLG_ITEM_MAX];
  Dlg_GetItemText(w, CONV_IDC_VOICE_RATE, Dlg_GetSelection(w, CONV_IDC_VOICE_RATE), item, 64);
  EXPECT_STREQ(item, "24kbps");
  Dlg_GetItemText(w, CONV_IDC_BGM_SE_RATE, Dlg_GetSelection(w, CONV_IDC_BGM_SE_RATE), item, 64);
  EXPECT_STREQ(item, "64kbps");
  // Outline Shift-JIS fonts only, no vertical variants, sorted; the preferred face chosen.
  ASSERT_EQ(g_conv.font_count, 3);
  const char *order[] = {"Aozora", "IPAGothic", kMsGothic};
  for (int i = 0; i < 3; i++) {
    Dlg_GetItemText(w, CONV_IDC_FONT_LIST, i, item, sizeof item);
    EXPECT_STREQ(item, order[i]);
  }
  EXPECT_EQ(Dlg_GetSelection(w, CONV_IDC_FONT_LIST), 2);
  EXPECT_STREQ(g_conv.font_face, kMsGothic);
}

TEST_F(ConvDialog, StartStateWithEncoderAndWithoutThePreferredFont) {
  Open(1, {{"Zeta", 1, 128}, {"Beta", 1, 128}});
  EXPECT_EQ(Text(w, CONV_IDC_STATUS),
            std::string("GOGO.DLL ") + Mp3Enc_VersionText() +
                " \x82\xf0\x8e\x67\x97\x70\x82\xb5\x82\xdc\x82\xb7.");  // を使用します.
  EXPECT_EQ(Dlg_IsChecked(w, CONV_IDC_MAKE_BGM), 1);
  EXPECT_EQ(Dlg_IsChecked(w, CONV_IDC_MAKE_VOICE), 1);
  EXPECT_EQ(Dlg_GetSelection(w, CONV_IDC_FONT_LIST), 0);
  EXPECT_STREQ(g_conv.font_face, "Beta");
}

TEST_F(ConvDialog, WithoutThePreferredFontAFixedWidthStandInIsChosen) {
  Open(1, {{"Aozora", 1, 128}, {"IPAPGothic", 1, 128}, {"IPAGothic", 1, 128}});
  EXPECT_STREQ(g_conv.font_face, "IPAGothic");
}

TEST_F(ConvDialog, NoFontTurnsTheFontOptionOff) {
  Open(1, {{"Arial", 1, 0}, {kVerticalMsGothic, 1, 128}});
  EXPECT_EQ(g_conv.font_count, 0);
  EXPECT_EQ(g_conv.make_font, 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_MAKE_FONT), 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_FONT_LIST), 0);
}

TEST_F(ConvDialog, EnablingRules) {
  struct Case {
    int enable, encoder, fonts, font, bgm, se, voice;
    // expected: 1011, 1014, 1009/1010/1013, 1018/1021, 1015/1022, the always-on group
    int make_font, font_list, sound, bgm_se_rate, voice_rate, always;
  } cases[] = {
      {1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
      {0, 1, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},  // running: everything grey
      {1, 0, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1},  // no encoder
      {1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1},  // no font, no sound chosen
      {1, 1, 2, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1},  // effects only
      {1, 1, 2, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},  // music and voices
  };
  Open(1);
  for (const Case &c : cases) {
    g_conv.encoder_available = c.encoder;
    g_conv.font_count = c.fonts;
    g_conv.make_font = c.font;
    g_conv.make_bgm = c.bgm;
    g_conv.make_se = c.se;
    g_conv.make_voice = c.voice;
    Conv_UpdateControls(w, c.enable);
    SCOPED_TRACE(::testing::Message()
                 << "enable " << c.enable << " encoder " << c.encoder << " fonts " << c.fonts);
    EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_MAKE_FONT), c.make_font);
    EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_FONT_LIST), c.font_list);
    for (int id : {CONV_IDC_MAKE_BGM, CONV_IDC_MAKE_SE, CONV_IDC_MAKE_VOICE})
      EXPECT_EQ(Dlg_IsEnabled(w, id), c.sound) << id;
    for (int id : {CONV_IDC_BGM_SE_RATE, CONV_IDC_BGM_SE_LABEL})
      EXPECT_EQ(Dlg_IsEnabled(w, id), c.bgm_se_rate) << id;
    for (int id : {CONV_IDC_VOICE_RATE, CONV_IDC_VOICE_LABEL})
      EXPECT_EQ(Dlg_IsEnabled(w, id), c.voice_rate) << id;
    for (int id : {CONV_IDC_INSTALL, CONV_IDC_OUTPUT, CONV_IDC_BROWSE_INSTALL,
                   CONV_IDC_BROWSE_OUTPUT, CONV_IDC_MAKE_MAIN, CONV_IDC_START})
      EXPECT_EQ(Dlg_IsEnabled(w, id), c.always) << id;
    for (int id : {CONV_IDC_STATUS, CONV_IDC_PROGRESS, CONV_IDC_PERCENT})
      EXPECT_EQ(Dlg_IsEnabled(w, id), 1) << id;
  }
}

TEST_F(ConvDialog, ClicksToggleOptionsAndTheirLists) {
  Open(1);
  // Music and effects share one list: it goes grey only when both are off.
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_MAKE_BGM), 1);
  EXPECT_EQ(g_conv.make_bgm, 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_BGM_SE_RATE), 1);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_MAKE_SE), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_BGM_SE_RATE), 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_BGM_SE_LABEL), 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_MAKE_BGM), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_BGM_SE_RATE), 1);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_MAKE_VOICE), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_VOICE_RATE), 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_MAKE_FONT), 1);
  EXPECT_EQ(g_conv.make_font, 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_FONT_LIST), 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_MAKE_MAIN), 1);
  EXPECT_EQ(g_conv.make_main, 0);
  // Typing and choosing reach the options.
  ASSERT_EQ(Dlg_UserType(w, CONV_IDC_OUTPUT, "/somewhere/else"), 1);
  EXPECT_STREQ(g_conv.output_folder, "/somewhere/else");
  ASSERT_EQ(Dlg_UserSelect(w, CONV_IDC_BGM_SE_RATE, 10), 1);
  EXPECT_EQ(g_conv.bgm_se_rate_index, 10);
  ASSERT_EQ(Dlg_UserSelect(w, CONV_IDC_VOICE_RATE, 0), 0);  // grey: refused
  EXPECT_EQ(g_conv.voice_rate_index, 1);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_MAKE_FONT), 1);
  ASSERT_EQ(Dlg_UserSelect(w, CONV_IDC_FONT_LIST, 0), 1);
  EXPECT_STREQ(g_conv.font_face, "Aozora");
}

const char *g_browsed;
int FakeBrowser(DlgHandle, const char *title, char *out, size_t cap) {
  EXPECT_STREQ(title, STR_BROWSE_TITLE);
  if (!g_browsed) return 0;
  snprintf(out, cap, "%s", g_browsed);
  return 1;
}

TEST_F(ConvDialog, BrowseButtonsTakeTheChosenFolderWithASeparator) {
  Open(0);
  Dlg_SetBrowser(FakeBrowser);
  g_browsed = "/picked/game";
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_BROWSE_INSTALL), 1);
  EXPECT_STREQ(g_conv.install_folder, "/picked/game/");
  EXPECT_EQ(Text(w, CONV_IDC_INSTALL), "/picked/game/");
  g_browsed = "D:\\out";
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_BROWSE_OUTPUT), 1);
  EXPECT_STREQ(g_conv.output_folder, "D:\\out\\");
  // Cancelled: both folders stay.
  g_browsed = nullptr;
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_BROWSE_OUTPUT), 1);
  EXPECT_STREQ(g_conv.output_folder, "D:\\out\\");
  char result[CONV_PATH_SIZE];
  memset(result, 'x', sizeof result);
  EXPECT_EQ(Conv_BrowseFolder(w, result), 0);
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[CONV_PATH_SIZE - 1], 0);
  Dlg_SetBrowser(nullptr);
}

TEST_F(ConvDialog, OneRunPerOutputFolder) {
  Open(0);
  Choose(0, 0, 0, 0, 0);
  std::string out = dir + "out/";
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  DlgFolderLock other = Dlg_LockFolder(out.c_str());
  ASSERT_NE(other, 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  char text[512];
  snprintf(text, sizeof text, STR_FOLDER_IN_USE, out.c_str());
  EXPECT_EQ(Boxes()[0].text, text);
  EXPECT_EQ(g_conv.worker, nullptr);
  Dlg_UnlockFolder(other);
  // Free again: the run goes, and leaves the folder free when it is over.
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  ASSERT_NE(g_conv.worker, nullptr);
  EXPECT_EQ(Dlg_LockFolder(out.c_str()), 0);
  FinishRun();
  other = Dlg_LockFolder(out.c_str());
  EXPECT_NE(other, 0);
  Dlg_UnlockFolder(other);
}

TEST_F(ConvDialog, AnOutputFolderThatMayNotBeReadIsReportedAsSuch) {
  Open(0);
  Choose(0, 0, 0, 0, 0);
  std::string out = dir + "out/";
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  ASSERT_EQ(chmod(out.c_str(), 0300), 0);  // writable, not readable
  // Permissions bind everyone but root: as root the start is tried by another user.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 &&
        (chown(out.c_str(), 0, 0) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(9);
    Dlg_UserClick(w, CONV_IDC_START);
    char want[512];
    snprintf(want, sizeof want, STR_FOLDER_DENIED, out.c_str());
    std::vector<Box> boxes = Boxes();
    _exit(g_conv.worker ? 3 : boxes.size() != 1 ? 4 : boxes[0].text != want ? 5 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(out.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "3: the run started, 4: not one box, 5: the box did not name the real cause";
}

TEST_F(ConvDialog, OutputPathNamingAFileIsRefused) {
  Open(0);
  Choose(0, 0, 0, 0, 0);
  std::string file = dir + "taken";
  FILE *f = fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  Dlg_UserType(w, CONV_IDC_OUTPUT, file.c_str());
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  std::vector<Box> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string(STR_SAME_NAME_FILE) + "\n" + file + "/");
  EXPECT_EQ(boxes[0].caption, STR_CAPTION_ERROR);
  EXPECT_EQ(boxes[0].style, PLAT_MB_OK | PLAT_MB_ICONSTOP);
  EXPECT_EQ(g_conv.worker, nullptr);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_START), 1);
}

TEST_F(ConvDialog, MissingOutputFolderAnsweredNo) {
  Open(0);
  Choose(0, 0, 0, 0, 0);
  std::string out = dir + "new/deeper";
  Dlg_UserType(w, CONV_IDC_OUTPUT, out.c_str());
  g_answer = PLAT_IDNO;
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  std::vector<Box> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  char question[512];
  snprintf(question, sizeof question, STR_ASK_CREATE, (out + "/").c_str());
  EXPECT_EQ(boxes[0].text, question);
  EXPECT_EQ(boxes[0].caption, STR_CAPTION_CONFIRM);
  EXPECT_EQ(boxes[0].style, PLAT_MB_YESNO | PLAT_MB_ICONWARNING);
  struct stat st;
  EXPECT_NE(stat((dir + "new").c_str(), &st), 0);
  EXPECT_EQ(g_conv.worker, nullptr);
}

TEST_F(ConvDialog, NothingChosenRunsToSuccessAfterCreatingTwoLevels) {
  Open(1);
  Choose(0, 0, 0, 0, 0);
  std::string out = dir + "two/levels";
  Dlg_UserType(w, CONV_IDC_OUTPUT, out.c_str());
  g_answer = PLAT_IDYES;
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  ASSERT_EQ(Boxes().size(), 1u);  // the one question
  struct stat st;
  ASSERT_EQ(stat((out + "/").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Running: the worker waits on the dialog, whose controls are grey until it is done.
  ASSERT_NE(g_conv.worker, nullptr);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_START), 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_INSTALL), 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_MAKE_BGM), 0);
  FinishRun();
  EXPECT_EQ(Text(w, CONV_IDC_STATUS), STR_DONE);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_START), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_MAKE_BGM), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_INSTALL), 1);
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(ConvDialog, FolderTreeFailures) {
  std::string file = dir + "plain";
  FILE *f = fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  // A failure names the folder that could not be made, whole, and the system's reason.
  struct Case {
    std::string path;
    int result;
    std::string named;
    int err;
  } cases[] = {
      {dir + "a/b/c/", 1, "", 0},
      {dir + "a/b/c", 1, "", 0},                  // exists now
      {file, 0, file, ENOTDIR},                   // a file of that name
      {file + "/below", 0, file, ENOTDIR},        // under a file: one message only
      {"", 0, "", ENOENT},                        // nothing to create and no parent to try
      {"/proc/tovan-no/x", 0, "/proc/tovan-no", ENOENT},  // a parent the system refuses
  };
  Open(0);
  for (const Case &c : cases) {
    g_boxes.clear();
    EXPECT_EQ(Conv_CreateFolderTree(c.path.c_str()), c.result) << c.path;
    std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), c.result ? 0u : 1u) << c.path;
    if (!c.result) {
      EXPECT_EQ(boxes[0].text,
                std::string(STR_MKDIR_FAILED) + "\n" + c.named + "\n(" + strerror(c.err) + ")")
          << c.path;
    }
  }
}

TEST_F(ConvDialog, SourceCheckReadsOnlyTheNeededArchives) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 3);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 2);
  WriteArchive(dir + "Data/KOVRAX02.WBP", 1);
  struct Case {
    int main, bgm, se, voice;
    const char *message;  // null: the check passes
    const char *archive;
  } cases[] = {
      {1, 0, 0, 0, nullptr, nullptr},  // main alone needs 0 and 1
      {1, 1, 0, 0, nullptr, nullptr},
      {0, 0, 1, 0, STR_MISSING_SE, "Data/KOVRAX04.WBP"},
      {1, 1, 1, 1, STR_MISSING_SE, "Data/KOVRAX04.WBP"},  // effects are checked before voices
      {0, 0, 0, 1, STR_MISSING_VOICE, "Data/KOVRAX03.WBP"},
      {0, 0, 0, 0, nullptr, nullptr},
  };
  Open(1);
  for (const Case &c : cases) {
    g_boxes.clear();
    g_conv.make_main = c.main;
    g_conv.make_bgm = c.bgm;
    g_conv.make_se = c.se;
    g_conv.make_voice = c.voice;
    int ok = Conv_CheckSources(dir.c_str());
    std::vector<Box> boxes = Boxes();
    if (!c.message) {
      EXPECT_EQ(ok, 1);
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(g_conv.entry_count[0], c.main ? 3 : 0);
      EXPECT_EQ(g_conv.entry_count[1], c.main ? 2 : 0);
      EXPECT_EQ(g_conv.entry_count[2], c.bgm ? 1 : 0);
    } else {
      EXPECT_EQ(ok, 0);
      // The archive by its whole path with '/', and the system's reason.
      char text[512];
      snprintf(text, sizeof text, c.message, (dir + c.archive).c_str());
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, std::string(text) + "\n(" + strerror(ENOENT) + ")");
      EXPECT_EQ(boxes[0].caption, STR_CAPTION_ERROR);
    }
    Wbp_FreeIndexes();
  }
  // The second main archive missing names that one.
  remove((dir + "Data/KOVRAX01.WBP").c_str());
  g_boxes.clear();
  g_conv.make_main = 1;
  g_conv.make_bgm = g_conv.make_se = g_conv.make_voice = 0;
  EXPECT_EQ(Conv_CheckSources(dir.c_str()), 0);
  char text[512];
  snprintf(text, sizeof text, STR_MISSING_MAIN, (dir + "Data/KOVRAX01.WBP").c_str());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, std::string(text) + "\n(" + strerror(ENOENT) + ")");
}

TEST_F(ConvDialog, InstallFolderTypedWithoutSeparatorGetsOne) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 1);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 1);
  Open(0);
  Choose(0, 0, 0, 0, 0);
  std::string typed = dir.substr(0, dir.size() - 1);
  Dlg_UserType(w, CONV_IDC_INSTALL, typed.c_str());
  ASSERT_EQ(mkdir((dir + "out").c_str(), 0777), 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  EXPECT_EQ(std::string(g_conv.install_folder), dir);
  EXPECT_EQ(std::string(g_conv.output_folder), dir + "out/");
  FinishRun();
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ConvDialog, PercentageOnlyRewrittenWhenItChanges) {
  Open(0);
  Dlg_SetChangeHook(w, CountPercent, nullptr);
  g_conv.progress_total = 7;
  g_conv.progress_done = 3;
  g_percent_writes = 0;
  Conv_ShowProgress(w);
  EXPECT_EQ(Text(w, CONV_IDC_PERCENT), "42%");
  int hi = 0, pos = 0;
  Conv_SetProgressRange(w);
  Dlg_GetProgress(w, CONV_IDC_PROGRESS, &hi, &pos);
  EXPECT_EQ(hi, 7);
  EXPECT_EQ(g_percent_writes, 1);
  // 300 items: 101 distinct percentages, so 101 writes of the text for 301 calls.
  g_conv.progress_total = 300;
  g_conv.last_percent = -1;
  g_percent_writes = 0;
  Conv_SetProgressRange(w);
  for (int i = 0; i <= 300; i++) {
    g_conv.progress_done = i;
    Conv_ShowProgress(w);
  }
  EXPECT_EQ(g_percent_writes, 101);
  EXPECT_EQ(Text(w, CONV_IDC_PERCENT), "100%");
  // Done beyond the total is cut to it; no total, no change.
  g_conv.progress_done = 400;
  Conv_ShowProgress(w);
  EXPECT_EQ(g_conv.progress_done, 300);
  g_conv.progress_total = 0;
  g_conv.progress_done = 5;
  Conv_ShowProgress(w);
  EXPECT_EQ(g_conv.progress_done, 5);
  EXPECT_EQ(g_percent_writes, 101);
}

struct RunTrace {
  std::vector<std::string> statuses, percents;
  int last_pos = -1, last_hi = -1;
};
void TraceRun(DlgHandle w, int id, void *user) {
  RunTrace *t = (RunTrace *)user;
  if (id == CONV_IDC_STATUS) t->statuses.push_back(Text(w, id));
  if (id == CONV_IDC_PERCENT) t->percents.push_back(Text(w, id));
  if (id == CONV_IDC_PROGRESS) Dlg_GetProgress(w, id, &t->last_hi, &t->last_pos);
}

TEST_F(ConvDialog, MainRunShowsEachEntryAndEndsWithTheControlsBack) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 3);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 4, "T");
  ASSERT_EQ(mkdir((dir + "out").c_str(), 0777), 0);
  Open(0);
  Choose(1, 0, 0, 0, 0);
  RunTrace trace;
  Dlg_SetChangeHook(w, TraceRun, &trace);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  FinishRun();
  EXPECT_TRUE(Boxes().empty());
  // One status line per entry of both archives, then the archive is written, then success.
  ASSERT_EQ(trace.statuses.size(), 3u + 4u + 2u);
  EXPECT_EQ(trace.statuses[7], STR_WRITING);
  EXPECT_EQ(trace.statuses[8], STR_DONE);
  EXPECT_EQ(g_conv.run_result, CONV_RESULT_DONE);
  EXPECT_EQ(g_conv.pass_index, 1);
  EXPECT_EQ(g_conv.pass_count, 1);
  // The bar ends full on the second archive's four entries; the text went up to 100% twice.
  EXPECT_EQ(trace.last_hi, 4);
  EXPECT_EQ(trace.last_pos, 4);
  ASSERT_FALSE(trace.percents.empty());
  EXPECT_EQ(trace.percents.back(), "100%");
  EXPECT_EQ(std::count(trace.percents.begin(), trace.percents.end(), "100%"), 2);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_START), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_MAKE_MAIN), 1);
  struct stat st;
  EXPECT_EQ(stat((dir + "out/tovan.dat").c_str(), &st), 0);
}

TEST_F(ConvDialog, RepeatedNamesAreSkippedNotedAndSummedUp) {
  // S0..S2 of the second archive repeat names of the first: the player could find only one.
  WriteArchive(dir + "Data/KOVRAX00.WBP", 3);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 4);
  ASSERT_EQ(mkdir((dir + "out").c_str(), 0777), 0);
  Open(0);
  Choose(1, 0, 0, 0, 0);
  RunTrace trace;
  Dlg_SetChangeHook(w, TraceRun, &trace);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  FinishRun();
  EXPECT_TRUE(Boxes().empty());
  std::vector<std::string> notes;
  for (const std::string &t : trace.statuses)
    if (t.find("\x94\xf2\x82\xce\x82\xb5") != std::string::npos) notes.push_back(t);  // 飛ばし
  char want[256];
  snprintf(want, sizeof want, STR_SKIPPED_DUPLICATE, "S1.WBI");
  ASSERT_EQ(notes.size(), 4u) << "three notes and the summary";
  EXPECT_EQ(notes[1], want);
  snprintf(want, sizeof want, STR_DONE_SKIPPED, 3);
  EXPECT_EQ(trace.statuses.back(), want);
  EXPECT_EQ(g_conv.skipped, 3);
  EXPECT_EQ(g_conv.run_result, CONV_RESULT_SKIPPED);
  Arc_ReadDirectory((dir + "out/").c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 5) << "S0..S2, S3 and the name data";
  Arc_Close();
}

TEST(ConvNames, ShownReadablyWithUndecodableBytesEscaped) {
  struct {
    const char *sjis;
    int cap;
    const char *shown;
  } cases[] = {
      {"SE_A.WPN", 64, "SE_A.WPN"},
      {"\x83\x41.WPN", 64, "\x83\x41.WPN"},        // ア stays as it is
      {"\x85\x40X", 64, "\\x85\\x40X"},            // a code with no character
      {"A\x01" "B\x7f", 64, "A\\x01B\\x7F"},       // controls
      {"\xff\xa0", 64, "\\xFF\\xA0"},              // bytes that are no character
      {"A\x83", 64, "A\\x83"},                      // a lead byte without its trail byte
      {"AB\x85\x40", 8, "AB"},                       // only whole escapes fit
  };
  for (const auto &c : cases) {
    char out[64];
    Conv_ReadableName(c.sjis, out, c.cap);
    EXPECT_STREQ(out, c.shown) << c.shown;
  }
  // In a box the rest of the message converts as it should.
  Plat_SetMessageHook(CaptureBox);
  g_boxes.clear();
  Conv_ErrorArg(STR_PCM_FAILED, "\x85\x40.WPN");
  Plat_SetMessageHook(nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  char utf8[512];
  ASSERT_GE(Plat_SjisToUtf8(Boxes()[0].text.c_str(), utf8, sizeof utf8), 0);
  EXPECT_STREQ(utf8, "\\x85\\x40.WPN のPCM変換に失敗しました.");
}

// ---- Folders ------------------------------------------------------------------------------------

// The install folder may be the edition's folder, its Data folder or any folder holding the
// archives; the hint under it says which, and the run reads the archives from there.
TEST_F(ConvDialog, InstallFolderMayBeTheEditionItsDataFolderOrAnyFolderWithTheArchives) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 2);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 1, "T");
  ASSERT_EQ(system(("mkdir -p '" + dir + "media' && cp '" + dir + "Data/'*.WBP '" + dir +
                    "media/'").c_str()),
            0);
  struct Case {
    std::string folder;
    int kind, flat;
  } cases[] = {
      {dir, CONV_FOUND_EDITION, 0},
      {dir + "Data", CONV_FOUND_DATA, 1},
      {dir + "Data/", CONV_FOUND_DATA, 1},
      {dir + "media/", CONV_FOUND_ARCHIVES, 1},
      {dir + "out/", CONV_FOUND_NONE, 0},
      {"", CONV_FOUND_NONE, 0},
  };
  Open(0);
  Choose(1, 0, 0, 0, 0);
  std::string hints[4];
  for (const Case &c : cases) {
    int flat = -1;
    EXPECT_EQ(Conv_LocateArchives(c.folder.c_str(), &flat), c.kind) << c.folder;
    EXPECT_EQ(flat, c.flat) << c.folder;
    Dlg_UserType(w, CONV_IDC_INSTALL, c.folder.c_str());
    if (!c.folder.empty()) hints[c.kind] = Text(w, CONV_IDC_INSTALL_HINT);
    EXPECT_FALSE(Text(w, CONV_IDC_INSTALL_HINT).empty()) << c.folder;
    if (c.kind == CONV_FOUND_NONE) continue;
    // The run reads both archives from where they were found.
    g_boxes.clear();
    g_answer = PLAT_IDYES;
    ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
    FinishRun();
    EXPECT_TRUE(Boxes().size() <= 1u) << c.folder;  // at most the question for out/
    EXPECT_EQ(g_conv.run_result, CONV_RESULT_DONE) << c.folder;
    EXPECT_EQ(g_conv.entry_count[0], 2) << c.folder;
    EXPECT_EQ(g_conv.entry_count[1], 1) << c.folder;
    EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_PLAY), 1);
    EXPECT_NE(Text(w, CONV_IDC_SUMMARY).find("tovan.dat"), std::string::npos);
  }
  // Each kind has a hint of its own.
  std::set<std::string> distinct(std::begin(hints), std::end(hints));
  EXPECT_EQ(distinct.size(), 4u);
}

// A failed source check creates nothing: the output folder that would have been asked for is
// not there afterwards, and the one box names the archive by its whole path.
TEST_F(ConvDialog, NothingIsMadeBeforeTheSourcesAreKnownGood) {
  Open(0);
  Choose(1, 0, 0, 0, 0);
  std::string out = dir + "new/out/";
  Dlg_UserType(w, CONV_IDC_OUTPUT, out.c_str());
  g_answer = PLAT_IDYES;
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  std::vector<Box> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(dir + "Data/KOVRAX00.WBP"), std::string::npos);
  struct stat st;
  EXPECT_NE(stat((dir + "new").c_str(), &st), 0);
  EXPECT_EQ(g_conv.worker, nullptr);
}

// The program's own default output folder is made without a question; one the reader typed
// is asked for.
TEST_F(ConvDialog, TheDefaultOutputFolderIsMadeWithoutAQuestion) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 1);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 1);
  Open(0);
  Choose(1, 0, 0, 0, 0);
  snprintf(g_conv.default_output, CONV_PATH_SIZE, "%sgame/here", dir.c_str());
  Dlg_UserType(w, CONV_IDC_OUTPUT, (dir + "game/here").c_str());
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  FinishRun();
  EXPECT_TRUE(Boxes().empty());
  struct stat st;
  EXPECT_EQ(stat((dir + "game/here/tovan.dat").c_str(), &st), 0);
  g_conv.default_output[0] = 0;
  Dlg_UserType(w, CONV_IDC_OUTPUT, (dir + "typed").c_str());
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);  // answered No
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, STR_CAPTION_CONFIRM);
  EXPECT_NE(stat((dir + "typed").c_str(), &st), 0);
}

// A cancelled run stops between two entries and leaves the previous archive as it was, with
// no temporary file.
TEST_F(ConvDialog, CancelKeepsThePreviousArchive) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 60);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 1);
  ASSERT_EQ(mkdir((dir + "out").c_str(), 0777), 0);
  {
    std::ofstream f(dir + "out/tovan.dat", std::ios::binary);
    f << "previous";
  }
  Open(0);
  Choose(1, 0, 0, 0, 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_CANCEL), 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_CANCEL), 1);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_CANCEL), 1);
  FinishRun();
  EXPECT_EQ(g_conv.run_result, CONV_RESULT_CANCELLED);
  EXPECT_LT(g_conv.progress_done, 60);
  std::ifstream in(dir + "out/tovan.dat", std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, "previous");
  struct stat st;
  EXPECT_NE(stat((dir + "out/__tmp.dmk").c_str(), &st), 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_CANCEL), 0);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_START), 1);
  EXPECT_EQ(Dlg_IsEnabled(w, CONV_IDC_PLAY), 0);
}

// Cancelled in a later pass, after the archive of this run was finished: the run's files are
// put in place only at its end, so the previous archive and font both stay byte for byte and
// no temporary file of either is left.
TEST_F(ConvDialog, CancelInALaterPassKeepsEveryPreviousOutput) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 2);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 1, "T");
  ASSERT_EQ(mkdir((dir + "out").c_str(), 0777), 0);
  for (const char *name : {"tovan.dat", "tovan.dfn"}) {
    std::ofstream f(dir + "out/" + name, std::ios::binary);
    f << "previous " << name;
  }
  Open(0);
  Choose(1, 1, 0, 0, 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  // Into the font pass (the second), then cancel.
  for (int i = 0; i < 2000 && g_conv.worker && g_conv.pass_index < 2; i++) {
    DlgMsg m;
    if (Dlg_WaitMessage(&m, 10) == 1) Dlg_Dispatch(&m);
  }
  ASSERT_EQ(g_conv.pass_index, 2);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_CANCEL), 1);
  FinishRun();
  EXPECT_EQ(g_conv.run_result, CONV_RESULT_CANCELLED);
  for (const char *name : {"tovan.dat", "tovan.dfn"}) {
    std::ifstream in(dir + "out/" + name, std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, std::string("previous ") + name);
  }
  std::string left;
  FILE *ls = popen(("ls -A '" + dir + "out'").c_str(), "r");
  ASSERT_TRUE(ls);
  char buf[256];
  while (fgets(buf, sizeof buf, ls)) left += buf;
  pclose(ls);
  EXPECT_EQ(left, "tovan.dat\ntovan.dfn\n");
}

// The temporary archive that cannot be made names its whole path and the reason.
TEST_F(ConvDialog, TemporaryFileFailureNamesItsPathAndReason) {
  WriteArchive(dir + "Data/KOVRAX00.WBP", 1);
  WriteArchive(dir + "Data/KOVRAX01.WBP", 1);
  ASSERT_EQ(mkdir((dir + "out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "out/__tmp.dmk").c_str(), 0777), 0);  // a folder in its way
  Open(0);
  Choose(1, 0, 0, 0, 0);
  ASSERT_EQ(Dlg_UserClick(w, CONV_IDC_START), 1);
  FinishRun();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, std::string(STR_TEMP_FAILED) + "\n" + dir + "out/__tmp.dmk\n(" +
                                 strerror(EISDIR) + ")");
}

// A Wine prefix whose registry names the edition's folder gives the install folder; the
// folders of a run are remembered and come back as the start values.
TEST(ConvFolders, WinePrefixAndRememberedFolders) {
  std::string home = TestTmpBase() + "/tovan_convwine_" + std::to_string(getpid());
  std::string game = home + "/.wine/drive_c/Games/Veltmoraan/ronaki_yanbo_tb/";
  ASSERT_EQ(system(("rm -rf '" + home + "' && mkdir -p '" + game + "Data'").c_str()), 0);
  WriteArchive(game + "Data/KOVRAX00.WBP", 1);
  {
    std::ofstream reg(home + "/.wine/user.reg");
    reg << "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21\n\n"
        << "[Software\\\\Veltmoraan\\\\ronaki_yanbo_tb] 1734480000\n#time=1db51b2f4c5e6a0\n"
        << "\"InstallDir\"=\"C:\\\\Games\"\n\n[Software\\\\Wine] 1734480000\n\"Version\"=\"win10\"\n";
  }
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  unsetenv("WINEPREFIX");
  Reg_SetFile((home + "/no-registry").c_str());
  char found[CONV_PATH_SIZE];
  ASSERT_EQ(Conv_FindWineInstall(found, sizeof found), 1);
  EXPECT_EQ(std::string(found), game);
  Conv_InitState();
  Conv_SetLookAround(1);
  Conv_DefaultFolders();
  EXPECT_EQ(std::string(g_conv.install_folder), game);
  // Remembered: the next start takes the last run's folders over the prefix.
  std::string other = home + "/copy/";
  ASSERT_EQ(system(("mkdir -p '" + other + "' && cp '" + game + "Data/KOVRAX00.WBP' '" + other +
                    "'").c_str()),
            0);
  snprintf(g_conv.install_folder, CONV_PATH_SIZE, "%s", other.c_str());
  snprintf(g_conv.output_folder, CONV_PATH_SIZE, "%s/out/", home.c_str());
  ASSERT_EQ(Conv_RememberFolders(), 1);
  Conv_InitState();
  Conv_DefaultFolders();
  EXPECT_EQ(std::string(g_conv.install_folder), other);
  EXPECT_EQ(std::string(g_conv.output_folder), home + "/out/");
  Conv_SetLookAround(0);
  Reg_SetFile(nullptr);
  setenv("HOME", old_home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  system(("rm -rf '" + home + "'").c_str());
}

// ---- Start-up ----------------------------------------------------------------------------------

struct Startup : ::testing::Test {
  std::string reg = TestTmpBase() + "/tovan_convreg_" + std::to_string(getpid());
  void TearDown() override {
    Reg_SetFile(nullptr);
    remove(reg.c_str());
    Conv_SetFrontEnd(nullptr);
  }
  void WriteValue(const char *value) {
    FILE *f = fopen(reg.c_str(), "wb");
    ASSERT_TRUE(f);
    if (value)
      fprintf(f, "[HKEY_CURRENT_USER\\Software\\Veltmoraan\\ronaki_yanbo_tb]\nInstallDir=%s\n",
              value);
    fclose(f);
    Reg_SetFile(reg.c_str());
  }
};

TEST_F(Startup, InstallFolderFromTheRegistry) {
  struct Case {
    const char *value;
    const char *folder;  // null: the registry gives none
  } cases[] = {
      {"D:\\Games", "D:\\Games\\Veltmoraan\\ronaki_yanbo_tb\\"},
      {"D:\\Games\\", "D:\\Games\\Veltmoraan\\ronaki_yanbo_tb\\"},
      {"/srv/games", "/srv/games/Veltmoraan\\ronaki_yanbo_tb\\"},
      {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    WriteValue(c.value);
    Conv_InitState();
    snprintf(g_conv.install_folder, CONV_PATH_SIZE, "program/");
    EXPECT_EQ(Conv_FindInstallFolder(), c.folder ? 1 : 0);
    EXPECT_STREQ(g_conv.install_folder, c.folder ? c.folder : "program/");
  }
  // A value that leaves no room for the product's folder keeps the program folder.
  std::string longv(250, 'x');
  WriteValue(longv.c_str());
  snprintf(g_conv.install_folder, CONV_PATH_SIZE, "program/");
  EXPECT_EQ(Conv_FindInstallFolder(), 0);
  EXPECT_STREQ(g_conv.install_folder, "program/");
}

std::string g_seen_install, g_seen_output;
void ReadFoldersAndClose(DlgHandle w) {
  g_seen_install = Text(w, CONV_IDC_INSTALL);
  g_seen_output = Text(w, CONV_IDC_OUTPUT);
  Dlg_UserClose(w);
}

TEST_F(Startup, WithoutRegistryBothFoldersAreTheProgramFolder) {
  WriteValue(nullptr);
  Conv_SetFrontEnd(ReadFoldersAndClose);
  EXPECT_EQ(Conv_Main(nullptr, 1), 0);
  char expect[CONV_PATH_SIZE];
  ASSERT_GE(Plat_Utf8ToSjis(Plat_ProgramDir(), expect, sizeof expect), 0);
  EXPECT_EQ(g_seen_install, expect);
  EXPECT_EQ(g_seen_output, expect);
  // The window is gone and its class free again: a second start works the same.
  EXPECT_EQ(Dlg_FindWindow(STR_TITLE_NAME), 0u);
  EXPECT_EQ(Conv_Main(nullptr, 1), 0);
}

std::string g_close_output;
int g_close_started;
void StartThenClose(DlgHandle w) {
  Dlg_UserType(w, CONV_IDC_OUTPUT, g_close_output.c_str());
  for (int id : {CONV_IDC_MAKE_FONT, CONV_IDC_MAKE_BGM, CONV_IDC_MAKE_SE, CONV_IDC_MAKE_VOICE})
    if (Dlg_IsChecked(w, id)) Dlg_UserClick(w, id);
  Dlg_UserClick(w, CONV_IDC_START);
  g_close_started = g_conv.worker != nullptr;
  Dlg_UserClose(w);
}

// Closing the window during a run asks first; Yes cancels the run at its next safe point and
// the window goes once it has stopped: the previous archive is left byte for byte and no
// temporary file stays.
TEST_F(Startup, ClosingDuringARunAsksThenCancelsKeepingThePreviousArchive) {
  std::string base = TestTmpBase() + "/tovan_convclose_" + std::to_string(getpid());
  std::string game = base + "/Veltmoraan/ronaki_yanbo_tb/";
  ASSERT_EQ(
      system(("rm -rf '" + base + "' && mkdir -p '" + game + "Data' '" + base + "/out'").c_str()),
      0);
  WriteArchive(game + "Data/KOVRAX00.WBP", 30);
  WriteArchive(game + "Data/KOVRAX01.WBP", 1);
  WriteValue(base.c_str());
  const std::string old_dat = "the previous run's archive";
  {
    std::ofstream f(base + "/out/tovan.dat", std::ios::binary);
    f << old_dat;
  }
  g_close_output = base + "/out/";
  Plat_SetMessageHook(CaptureBox);
  g_boxes.clear();
  g_answer = PLAT_IDYES;
  Conv_SetFrontEnd(StartThenClose);
  EXPECT_EQ(Conv_Main(nullptr, 1), 0);
  Plat_SetMessageHook(nullptr);
  EXPECT_EQ(g_close_started, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].style & 0x0F, PLAT_MB_YESNO);
  EXPECT_EQ(g_conv.run_result, CONV_RESULT_CANCELLED);
  EXPECT_EQ(g_conv.worker, nullptr);
  std::ifstream in(base + "/out/tovan.dat", std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, old_dat);
  struct stat st;
  EXPECT_NE(stat((base + "/out/__tmp.dmk").c_str(), &st), 0);
  system(("rm -rf '" + base + "'").c_str());
}

}  // namespace
