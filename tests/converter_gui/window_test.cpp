// The converter's window on a real X server (the test runs under xvfb-run): the program is
// started without options, its window is found by its title, the widgets' texts and places are
// read back from the window's layout report, and everything a user does is done with real
// input events through xdotool: typing the folders, the folder chooser, ticking and unticking,
// a scroll over a bit-rate list, the start button, the boxes' buttons and the close box. The
// outputs are then read as the player reads them. Every wait is on a condition with a time
// limit; the screenshots are kept in the build folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_env.h"
#include "common/archive.h"
#include "common/formats.h"
#include "tests/converter_app/conv_fixture.h"
#include "tools/wbpack/wbpack.h"

namespace {

using conv_fixture::Exists;
using conv_fixture::FirstFrameKbps;
using conv_fixture::Load;
using conv_fixture::Packed;
using conv_fixture::Picture;
using conv_fixture::ReadAll;
using conv_fixture::Script;
using conv_fixture::WriteArchive;

// ---- Fixtures ---------------------------------------------------------------------------------

// A wave of 16-bit mono PCM at 22050 Hz, packed as the desktop edition's music.
Packed Music(const std::string &name, int ms) {
  int samples = 22050 * ms / 1000;
  std::vector<uint8_t> w(44 + (size_t)samples * 2);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; k++) w[at + k] = (uint8_t)(v >> (8 * k));
  };
  memcpy(&w[0], "RIFF", 4);
  put(4, (uint32_t)w.size() - 8, 4);
  memcpy(&w[8], "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, 1, 2);
  put(24, 22050, 4);
  put(28, 44100, 4);
  put(32, 2, 2);
  put(34, 16, 2);
  memcpy(&w[36], "data", 4);
  put(40, (uint32_t)samples * 2, 4);
  for (int i = 0; i < samples; i++) put(44 + 2 * (size_t)i, (uint16_t)((i % 50) * 400 - 10000), 2);
  WbpkBuf wpn = {};
  const char *error = nullptr;
  EXPECT_EQ(Wbpk_WaveToWpn(w.data(), w.size(), &wpn, &error), 1) << error;
  Packed p{name, std::vector<uint8_t>(wpn.data, wpn.data + wpn.len)};
  Wbpk_BufFree(&wpn);
  return p;
}

// ---- The window's layout report -----------------------------------------------------------

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Control {
  int id = 0;
  std::string kind;
  Rect r;  // in the client area
  int enabled = 0, checked = 0, selection = -1, permille = 0, right = 0;
  std::string items, text;
};

struct Button {
  Rect r;  // on the screen
  std::string label;
};

struct Report {
  bool ok = false;
  unsigned long xid = 0;
  Rect client;  // on the screen
  std::string title;
  Rect close;
  std::string family;
  int pixels = 0, base_x = 0, base_y = 0;
  std::vector<Control> controls;
  std::string box_icon, box_caption, box_text;
  bool chooser = false;
  std::string chooser_folder;  // what the chooser would give now
  std::vector<Button> buttons;

  const Control *Find(int id) const {
    for (const Control &c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
  const Control &Get(int id) const {
    static Control none;
    const Control *c = Find(id);
    return c ? *c : none;
  }
  const Control *Label(const std::string &text) const {
    for (const Control &c : controls)
      if (c.id == 0 && c.text == text) return &c;
    return nullptr;
  }
  const Button *FindButton(const std::string &label) const {
    for (const Button &b : buttons)
      if (b.label == label) return &b;
    return nullptr;
  }
};

std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> f;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return f;
    at = tab + 1;
  }
}

Report ParseReport(const std::string &path) {
  Report r;
  std::istringstream in(ReadAll(path));
  std::string line;
  auto rect = [](const std::vector<std::string> &f, size_t at) {
    Rect x;
    x.x = atoi(f[at].c_str());
    x.y = atoi(f[at + 1].c_str());
    x.w = atoi(f[at + 2].c_str());
    x.h = atoi(f[at + 3].c_str());
    return x;
  };
  while (std::getline(in, line)) {
    std::vector<std::string> f = Fields(line);
    const std::string &k = f[0];
    if (k == "end") {
      r.ok = true;
    } else if (k == "xid" && f.size() >= 2) {
      r.xid = strtoul(f[1].c_str(), nullptr, 10);
    } else if (k == "window" && f.size() >= 6) {
      r.client = rect(f, 1);
      r.title = Unescape(f[5]);
    } else if (k == "close" && f.size() >= 5) {
      r.close = rect(f, 1);
    } else if (k == "font" && f.size() >= 5) {
      r.family = f[1];
      r.pixels = atoi(f[2].c_str());
      r.base_x = atoi(f[3].c_str());
      r.base_y = atoi(f[4].c_str());
    } else if (k == "control" && f.size() >= 14) {
      Control c;
      c.id = atoi(f[1].c_str());
      c.kind = f[2];
      c.r = rect(f, 3);
      c.enabled = atoi(f[7].c_str());
      c.checked = atoi(f[8].c_str());
      c.selection = atoi(f[9].c_str());
      c.permille = atoi(f[10].c_str());
      c.right = atoi(f[11].c_str());
      c.items = Unescape(f[12]);
      c.text = Unescape(f[13]);
      r.controls.push_back(c);
    } else if (k == "box" && f.size() >= 4) {
      r.box_icon = f[1];
      r.box_caption = Unescape(f[2]);
      r.box_text = Unescape(f[3]);
    } else if (k == "chooser") {
      r.chooser = true;
      if (f.size() >= 3) r.chooser_folder = Unescape(f[2]);
    } else if (k == "button" && f.size() >= 6) {
      r.buttons.push_back({rect(f, 1), Unescape(f[5])});
    }
  }
  return r;
}

// ---- The converter under test -------------------------------------------------------------

int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ConverterWindow : ::testing::Test {
  std::string dir = TestTmpBase() + "/tovan_window_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  std::string report = dir + "report.txt";
  std::string build = std::string(TOVAN_BIN) + "/..";
  pid_t pid = -1;
  Report last;

  void SetUp() override {
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
      GTEST_SKIP() << "no X server: run this test under xvfb-run (package xvfb)";
    ASSERT_EQ(system("command -v xdotool > /dev/null"), 0) << "xdotool is needed (./run installs it)";
    ASSERT_EQ(system(("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir + "home")).c_str()), 0);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!HasFailure()) system(("rm -rf " + Quote(dir)).c_str());
  }

  void WriteRegistry(const std::string &install_dir) {
    std::ofstream f(dir + "registry");
    f << "[HKEY_CURRENT_USER\\Software\\Veltmoraan\\ronaki_yanbo_tb]\nInstallDir=" << install_dir
      << "\n";
  }

  // Starts the converter with the given arguments (none: the desktop application).
  void Start(const std::vector<std::string> &args) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TOVAN_REGISTRY", (dir + "registry").c_str(), 1);
      setenv("TOVAN_DIALOG_REPORT", report.c_str(), 1);
      setenv("HOME", (dir + "home").c_str(), 1);
      setenv("NO_AT_BRIDGE", "1", 1);           // no accessibility bus on this server
      setenv("GSETTINGS_BACKEND", "memory", 1);  // nor a settings service
      unsetenv("XDG_CONFIG_HOME");
      unsetenv("XDG_DATA_HOME");
      std::string out = dir + "converter.log";
      freopen(out.c_str(), "w", stdout);
      freopen(out.c_str(), "a", stderr);
      std::string program = std::string(TOVAN_BIN) + "/converter";
      std::vector<char *> argv{(char *)program.c_str()};
      for (const std::string &a : args) argv.push_back((char *)a.c_str());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }

  // Waits until the report satisfies cond; the last report read stays in `last`.
  bool WaitFor(const std::function<bool(const Report &)> &cond, int timeout_ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      Report r = ParseReport(report);
      if (r.ok) {
        last = r;
        if (cond(r)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The exit code once the program ended, -1 when it is still running after the time limit.
  int WaitExit(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }

  void Xdo(const std::string &args) {
    ASSERT_EQ(system(("xdotool " + args + " > /dev/null").c_str()), 0) << args;
  }
  void ClickAt(int x, int y, int button = 1) {
    // The server takes the move before the click; no --sync, which waits in vain when the
    // pointer already stands there.
    Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
        std::to_string(button));
  }
  void ClickControl(int id, int button = 1) {
    const Control *c = last.Find(id);
    ASSERT_NE(c, nullptr) << id;
    ClickAt(last.client.x + c->r.x + c->r.w / 2, last.client.y + c->r.y + c->r.h / 2, button);
  }
  void ClickButton(const std::string &label) {
    const Button *b = last.FindButton(label);
    ASSERT_NE(b, nullptr) << label;
    ClickAt(b->r.x + b->r.w / 2, b->r.y + b->r.h / 2);
  }
  void FocusWindow(unsigned long xid) { Xdo("windowfocus --sync " + std::to_string(xid)); }
  // Types into an edit: a click puts the cursor there, then the keys as a user presses them.
  void TypeInto(int id, const std::string &text, bool replace) {
    FocusWindow(last.xid);
    ClickControl(id);
    Xdo(replace ? "key --clearmodifiers ctrl+a BackSpace" : "key --clearmodifiers End");
    Xdo("type --delay 2 " + Quote(text));
  }
  std::string Screenshot(const std::string &name) {
    std::string path = build + "/" + name;
    EXPECT_EQ(system(("import -window " + std::to_string(last.xid) + " " + Quote(path)).c_str()), 0);
    return path;
  }
  // Xdotool's view of the screen: the window named exactly so, 0 when none is mapped.
  unsigned long FindWindow(const std::string &title) {
    std::string out = dir + "xdotool.out";
    std::string cmd = "xdotool search --onlyvisible --name " + Quote("^" + title + "$") + " > " +
                      Quote(out) + " 2> /dev/null";
    if (system(cmd.c_str()) != 0) return 0;
    return strtoul(ReadAll(out).c_str(), nullptr, 10);
  }
};

const char kTitle[] = "「ろなきぃヤンボル とばんぬ」データコンバータ Ver.1.00";

struct Expected {
  int id;
  const char *label;  // for the controls without id
  const char *kind;
  int x, y, w, h;  // dialog units
  const char *text;
};

// Every control of the dialog, where it must stand and what it must say at start.
const Expected kLayout[] = {
    {0, "「とばんぬ」 インストール場所 :", "static", 7, 7, 155, 8, nullptr},
    {1000, nullptr, "edit", 7, 17, 198, 13, nullptr},
    {1002, nullptr, "button", 165, 6, 40, 11, "参照"},
    {0, "作成データ出力先 :", "static", 7, 37, 132, 8, nullptr},
    {1001, nullptr, "edit", 7, 47, 198, 13, nullptr},
    {1003, nullptr, "button", 165, 36, 40, 11, "参照"},
    {1011, nullptr, "checkbox", 7, 75, 99, 8, "追加フォントデータを作成する"},
    {1014, nullptr, "list", 107, 72, 99, 12, nullptr},
    {1009, nullptr, "checkbox", 7, 87, 81, 8, "BGMデータを作成する"},
    {1010, nullptr, "checkbox", 7, 99, 86, 8, "効果音データを作成する"},
    {1021, nullptr, "static", 140, 92, 27, 10, "BGM/SE"},
    {1018, nullptr, "list", 168, 89, 38, 12, "64kbps"},
    {1013, nullptr, "checkbox", 7, 112, 83, 8, "ボイスデータを作成する"},
    {1022, nullptr, "static", 149, 108, 18, 10, "Voice"},
    {1015, nullptr, "list", 168, 106, 38, 12, "24kbps"},
    {1006, nullptr, "default-button", 147, 148, 59, 23, "作成開始"},
    {1012, nullptr, "checkbox", 7, 162, 104, 8, "メインゲームデータを作成する"},
    {1005, nullptr, "static", 7, 178, 197, 8, nullptr},
    {1004, nullptr, "progress", 7, 188, 179, 8, nullptr},
    {1007, nullptr, "static-right", 191, 188, 15, 9, "0%"},
};

void CheckLayout(const Report &r) {
  ASSERT_GT(r.base_x, 0);
  ASSERT_GT(r.base_y, 0);
  // 9 points at the server's 96 dots per inch.
  EXPECT_EQ(r.pixels, 12);
  // The client area is 211 x 201 units; a list's arrow may reach a few pixels beyond.
  EXPECT_GE(r.client.w, MulDiv(211, r.base_x, 4));
  EXPECT_LE(r.client.w, MulDiv(211, r.base_x, 4) + 12);
  EXPECT_EQ(r.client.h, MulDiv(201, r.base_y, 8));
  for (const Expected &e : kLayout) {
    const Control *c = e.id ? r.Find(e.id) : r.Label(e.label);
    ASSERT_NE(c, nullptr) << (e.id ? std::to_string(e.id) : std::string(e.label));
    SCOPED_TRACE(c->id ? std::to_string(c->id) : c->text);
    EXPECT_EQ(c->kind, e.kind);
    int x = MulDiv(e.x, r.base_x, 4), y = MulDiv(e.y, r.base_y, 8);
    int w = MulDiv(e.w, r.base_x, 4), h = MulDiv(e.h, r.base_y, 8);
    // The place is exact; a widget may be a little larger than its box where the native
    // widget has a minimum (a check mark, a list's arrow) or a text is wider in this face.
    // A right-aligned text keeps its right edge.
    if (c->right) {
      EXPECT_EQ(c->r.x + c->r.w, x + w);
    } else {
      EXPECT_EQ(c->r.x, x);
    }
    EXPECT_EQ(c->r.y, y);
    EXPECT_GE(c->r.w, w);
    EXPECT_LE(c->r.w, w + 12);
    EXPECT_GE(c->r.h, h);
    EXPECT_LE(c->r.h, h + 3);
    if (e.text) {
      EXPECT_EQ(c->text, e.text);
    }
  }
}

TEST_F(ConverterWindow, TheDialogDrivenByRealInputMakesTheFilesThePlayerReads) {
  // The registry names a folder without the game; the user types the right one.
  const std::string game = dir + "game";
  const std::string chosen = dir + "home/chosen";
  ASSERT_EQ(system(("mkdir -p " + Quote(game + "/Data") + " " + Quote(chosen)).c_str()), 0);
  const std::string boot = "boot script bytes";
  WriteArchive(game + "/Data/KOVRAX00.WBP",
               {Script("boot.wbi", boot), Picture("BG01.WBM", 9, 7), Picture("BG02.WBM", 5, 5)});
  WriteArchive(game + "/Data/KOVRAX01.WBP", {Picture("CHR.WBM", 4, 4)});
  WriteArchive(game + "/Data/KOVRAX02.WBP", {Music("TRACK1.WPN", 300)});
  WriteRegistry(dir + "registry-games");
  Start({});

  // The window appears with its title and every control in its place.
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.xid != 0 && r.controls.size() == 20; }))
      << ReadAll(dir + "converter.log");
  EXPECT_EQ(last.title, kTitle);
  EXPECT_EQ(FindWindow(kTitle), last.xid);
  CheckLayout(last);
  if (system("fc-list | grep -q IPAPGothic") == 0) {
    EXPECT_EQ(last.family, "IPAPGothic");
  }
  // The registry stand-in filled the install folder, the program's folder the output.
  EXPECT_EQ(last.Get(1000).text, dir + "registry-games/Veltmoraan\\ronaki_yanbo_tb\\");
  char real_bin[4096];
  ASSERT_NE(realpath(TOVAN_BIN, real_bin), nullptr);
  EXPECT_EQ(last.Get(1001).text, std::string(real_bin) + "/");
  EXPECT_EQ(last.Get(1005).text.rfind("GOGO.DLL ", 0), 0u) << last.Get(1005).text;
  const std::string rates = "16kbps|24kbps|32kbps|40kbps|48kbps|56kbps|64kbps|80kbps|96kbps|"
                            "112kbps|128kbps";
  EXPECT_EQ(last.Get(1018).items, rates);
  EXPECT_EQ(last.Get(1015).items, rates);
  EXPECT_EQ(last.Get(1018).selection, 6);
  EXPECT_EQ(last.Get(1015).selection, 1);
  EXPECT_FALSE(last.Get(1014).items.empty());
  EXPECT_FALSE(last.Get(1014).text.empty());
  for (int id : {1009, 1010, 1011, 1012, 1013}) EXPECT_EQ(last.Get(id).checked, 1) << id;
  Screenshot("converter-window-start.png");

  // Start with the registry's folder: the source check's error box, over the window.
  ClickControl(1006);
  ASSERT_TRUE(WaitFor([](const Report &r) { return !r.buttons.empty(); }));
  EXPECT_EQ(last.box_caption, "エラー");
  EXPECT_EQ(last.box_icon, "dialog-error");
  EXPECT_EQ(last.box_text,
            "ゲームデータ\nData\\KOVRAX00.WBP\nが見つからないか、データが異常です.\n"
            "インストール先を確認してください.");
  EXPECT_NE(FindWindow("エラー"), 0u);
  ASSERT_EQ(last.buttons.size(), 1u);
  ClickButton(last.buttons[0].label);
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.buttons.empty(); }));
  EXPECT_EQ(last.Get(1006).enabled, 1);

  // The install folder typed into its edit; the output folder from the folder chooser, then
  // two more levels typed after it.
  TypeInto(1000, game, true);
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Get(1000).text == game; }))
      << last.Get(1000).text;
  ClickControl(1003);
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.chooser; }));
  unsigned long chooser = FindWindow("フォルダの選択");
  ASSERT_NE(chooser, 0u);
  // It opens in the home folder, whose one folder is "chosen": the arrow key picks it in the
  // list (typed paths would race the chooser's own completion), the Select button takes it.
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.chooser_folder == dir + "home"; }))
      << last.chooser_folder;
  FocusWindow(chooser);
  Xdo("key --clearmodifiers Down");
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.chooser_folder == chosen; }))
      << last.chooser_folder;
  ClickButton(last.buttons[0].label);  // Select comes first
  ASSERT_TRUE(WaitFor([&](const Report &r) {
    return !r.chooser && r.Get(1001).text == chosen + "/";
  })) << last.Get(1001).text;
  TypeInto(1001, "made/here", false);
  const std::string out = chosen + "/made/here/";
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Get(1001).text + "/" == out; }));

  // Ticking and unticking: the lists follow their boxes, by the dialog's rules.
  struct Step {
    int click;
    int box_checked;
    int list, list_enabled;
  } steps[] = {
      {1010, 0, 1018, 1},  // sound effects off: music still wants its bit rate
      {1013, 0, 1015, 0},  // voices off: their bit rate goes grey
      {1013, 1, 1015, 1},
      {1013, 0, 1015, 0},
      {1011, 0, 1014, 0},  // the font list follows the font box
      {1011, 1, 1014, 1},
      {1009, 0, 1018, 0},  // neither music nor effects: no bit rate for them
      {1009, 1, 1018, 1},
  };
  for (const Step &s : steps) {
    ClickControl(s.click);
    ASSERT_TRUE(WaitFor([&](const Report &r) {
      return r.Get(s.click).checked == s.box_checked && r.Get(s.list).enabled == s.list_enabled;
    })) << "click on " << s.click;
  }
  EXPECT_EQ(last.Get(1022).enabled, 0);
  EXPECT_EQ(last.Get(1021).enabled, 1);
  // Two turns of the wheel over the music's bit rate: 64 -> 80 -> 96 kbps.
  ClickControl(1018, 5);
  ClickControl(1018, 5);
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.Get(1018).text == "96kbps"; }))
      << last.Get(1018).text;

  // Start: the missing output folder is asked for; Yes creates it and the run goes.
  ClickControl(1006);
  ASSERT_TRUE(WaitFor([](const Report &r) { return !r.buttons.empty(); }));
  EXPECT_EQ(last.box_caption, "確認");
  EXPECT_EQ(last.box_icon, "dialog-warning");
  EXPECT_EQ(last.box_text, out + " は存在しません.\n新規に作成してよろしいですか？");
  ASSERT_EQ(last.buttons.size(), 2u);
  ClickButton(last.buttons[0].label);  // Yes comes first

  // Progress advances while the window stays live, up to the completion status.
  std::set<std::string> percents, statuses;
  std::set<int> positions;
  bool disabled_seen = false, shot = false;
  ASSERT_TRUE(WaitFor(
      [&](const Report &r) {
        const Control &start = r.Get(1006);
        if (!start.enabled) disabled_seen = true;
        percents.insert(r.Get(1007).text);
        statuses.insert(r.Get(1005).text);
        positions.insert(r.Get(1004).permille);
        int percent = atoi(r.Get(1007).text.c_str());
        if (!shot && r.Get(1005).text == "フォントデータを作成しています." && percent >= 20 &&
            percent <= 80) {
          shot = true;
          Screenshot("converter-window-running.png");
        }
        return disabled_seen && start.enabled && r.Get(1005).text == "正常に終了しました.";
      },
      30000))
      << last.Get(1005).text;
  EXPECT_TRUE(shot);
  EXPECT_GE(positions.size(), 4u);
  EXPECT_GE(percents.size(), 4u);
  EXPECT_TRUE(percents.count("100%"));
  EXPECT_TRUE(statuses.count("フォントデータを作成しています."));
  EXPECT_TRUE(statuses.count("KOVRAX02.WBP / TRACK1.WPN を処理しています."));
  EXPECT_TRUE(Exists(out));
  for (int id : {1000, 1001, 1002, 1003, 1006, 1009, 1011, 1012}) EXPECT_EQ(last.Get(id).enabled, 1);
  std::string shot_path = Screenshot("converter-window.png");
  EXPECT_TRUE(Exists(shot_path));

  // The outputs as the player reads them.
  Arc_ReadDirectory(out.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 5);  // three pictures, the script, the name data
  std::vector<uint8_t> script = Load("BOOT.WBI");
  EXPECT_EQ(std::string(script.begin(), script.end()), boot);
  std::vector<uint8_t> bg = Load("BG01.WBM");
  ASSERT_GE(bg.size(), sizeof(ImageRecord));
  ImageRecord head;
  memcpy(&head, bg.data(), sizeof head);
  EXPECT_EQ(memcmp(head.magic, IMG_MAGIC, 4), 0);
  EXPECT_EQ(head.width, 4u);
  EXPECT_EQ(head.height, 3u);
  EXPECT_EQ(Load("NAMEDATA.DMK").size(), 64u);
  Arc_Close();
  EXPECT_EQ(FirstFrameKbps(ReadAll(out + "BGM/TRACK1.MP3")), 96);
  std::string dfn = ReadAll(out + "tovan.dfn");
  EXPECT_EQ(dfn.size(), 80u + 6 * 576 + 576 * 1152);
  EXPECT_EQ(dfn.compare(0, 4, std::string("DFN\0", 4)), 0);
  EXPECT_FALSE(Exists(out + "tovan.dsn"));
  EXPECT_FALSE(Exists(out + "tovan.dvc"));

  // The close box ends the program.
  ClickAt(last.close.x + last.close.w / 2, last.close.y + last.close.h / 2);
  EXPECT_EQ(WaitExit(10000), 0) << ReadAll(dir + "converter.log");
}

TEST_F(ConverterWindow, ClosingDuringARunWaitsForTheWorkerAndLeavesAWholeArchive) {
  // Found through the registry this time, and the window asked for with --gui.
  const std::string game = dir + "games/Veltmoraan/ronaki_yanbo_tb";
  const std::string out = dir + "out/";
  ASSERT_EQ(system(("mkdir -p " + Quote(game + "/Data") + " " + Quote(out)).c_str()), 0);
  std::vector<Packed> many;
  for (int i = 0; i < 150; i++) many.push_back(Picture("P" + std::to_string(1000 + i) + ".WBM", 6, 6));
  WriteArchive(game + "/Data/KOVRAX00.WBP", many);
  WriteArchive(game + "/Data/KOVRAX01.WBP", {Script("B.WBI", "b")});
  WriteRegistry(dir + "games");
  Start({"--gui", "--registry", dir + "registry"});
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.xid != 0 && r.controls.size() == 20; }))
      << ReadAll(dir + "converter.log");
  EXPECT_EQ(last.Get(1000).text, dir + "games/Veltmoraan\\ronaki_yanbo_tb\\");
  TypeInto(1001, out, true);
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Get(1001).text == out; }));
  for (int id : {1009, 1010, 1011, 1013}) {
    ClickControl(id);
    ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Get(id).checked == 0; })) << id;
  }
  ClickControl(1006);
  ASSERT_TRUE(WaitFor([](const Report &r) {
    return r.Get(1006).enabled == 0 && r.Get(1004).permille > 0;
  }));
  ClickAt(last.close.x + last.close.w / 2, last.close.y + last.close.h / 2);
  // The window goes at once; the program ends when the worker has finished the archive.
  auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FindWindow(kTitle) != 0 && std::chrono::steady_clock::now() < gone)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(FindWindow(kTitle), 0u);
  EXPECT_EQ(WaitExit(30000), 0) << ReadAll(dir + "converter.log");
  EXPECT_FALSE(Exists(out + "__tmp.dmk"));
  Arc_ReadDirectory(out.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 152);  // every picture, the script and the name data
  EXPECT_FALSE(Load("P1149.WBM").empty());
  Arc_Close();
}

// Without a display nothing is started: usage and the way to the command line, exit 2.
TEST(ConverterWithoutDisplay, PrintsUsageAndStartsNothing) {
  std::string dir = TestTmpBase() + "/tovan_nodisplay_" + std::to_string(getpid()) + "/";
  ASSERT_EQ(system(("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir)).c_str()), 0);
  struct Case {
    std::string args;
    int code;
    const char *says;
  } cases[] = {
      {"", 2, "usage: converter"},
      {"", 2, "converter --install"},
      {"--gui", 2, "no display to open the window on"},
      {"--gui --output /tmp", 2, "--gui takes no other option"},
  };
  std::string program_dat = std::string(TOVAN_BIN) + "/tovan.dat";
  struct stat before = {};
  bool had_dat = stat(program_dat.c_str(), &before) == 0;
  for (const Case &c : cases) {
    std::string cmd = "cd " + Quote(dir) + " && env -u DISPLAY -u WAYLAND_DISPLAY TOVAN_REGISTRY=" +
                      Quote(dir + "none") + " " + Quote(std::string(TOVAN_BIN) + "/converter") +
                      " " + c.args + " > out.txt 2>&1 < /dev/null";
    int rc = system(cmd.c_str());
    std::string said = ReadAll(dir + "out.txt");
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, c.code) << c.args << ": " << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.args << ": " << said;
  }
  // No run was started on the program folder.
  struct stat after = {};
  EXPECT_EQ(stat(program_dat.c_str(), &after) == 0, had_dat);
  if (had_dat) {
    EXPECT_EQ(after.st_mtime, before.st_mtime);
  }
  system(("rm -rf " + Quote(dir)).c_str());
}

}  // namespace
