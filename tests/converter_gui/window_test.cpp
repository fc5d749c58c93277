// The converter's window on a real X server (the test runs under xvfb-run): the program is
// started without options, its window is found by its title, the widgets' texts and places are
// read back from the window's layout report, and everything a user does is done with real
// input events through xdotool: typing the folders, the folder chooser, ticking and unticking,
// a scroll over a bit-rate list, the start button, the boxes' buttons and the close box. The
// outputs are then read as the player reads them. Every wait is on a lasting state (the final
// status, files on disk, the layout report) with a time limit scaled by TOVAN_TEST_TIME_SCALE
// (default 1) for slow machines; the screenshots are kept in the build folder.
#include <errno.h>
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
  Rect r;  // in the client area; 0 x 0 when hidden
  int enabled = 0, checked = 0, selection = -1, permille = 0, right = 0;
  std::string items, text;
  char mnemonic = '-';
  int focus = 0, min_w = 0, min_h = 0, index = -1;
};

struct Button {
  Rect r;  // on the screen
  std::string label;
};

struct Report {
  bool ok = false;
  unsigned long xid = 0;
  Rect client;  // on the screen
  Rect frame;   // the whole window on the screen
  int title_w = 0, title_need = 0;
  std::vector<int> tab;  // the Tab order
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
  int Focused() const {
    for (const Control &c : controls)
      if (c.focus) return c.id;
    return -1;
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
    } else if (k == "frame" && f.size() >= 5) {
      r.frame = rect(f, 1);
    } else if (k == "title" && f.size() >= 3) {
      r.title_w = atoi(f[1].c_str());
      r.title_need = atoi(f[2].c_str());
    } else if (k == "tab") {
      for (size_t i = 1; i < f.size(); i++) r.tab.push_back(atoi(f[i].c_str()));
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
      if (f.size() >= 19) {
        c.mnemonic = f[14].empty() ? '-' : f[14][0];
        c.focus = atoi(f[15].c_str());
        c.min_w = atoi(f[16].c_str());
        c.min_h = atoi(f[17].c_str());
        c.index = atoi(f[18].c_str());
      }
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

// Time limits are multiplied by TOVAN_TEST_TIME_SCALE (default 1) on slow machines.
int Scaled(int ms) {
  const char *s = getenv("TOVAN_TEST_TIME_SCALE");
  double k = s && *s ? atof(s) : 1.0;
  return (int)(ms * (k > 0 ? k : 1.0));
}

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
    if (!HasFailure()) {
      EXPECT_EQ(system(("rm -rf " + Quote(dir)).c_str()), 0);
    }
  }

  void WriteRegistry(const std::string &install_dir) {
    std::ofstream f(dir + "registry");
    f << "[HKEY_CURRENT_USER\\Software\\Veltmoraan\\ronaki_yanbo_tb]\nInstallDir=" << install_dir
      << "\n";
  }

  // Starts the converter with the given arguments (none: the desktop application) and extra
  // environment ("NAME=value").
  void Start(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TOVAN_REGISTRY", (dir + "registry").c_str(), 1);
      unsetenv("WINEPREFIX");
      unsetenv("GDK_DPI_SCALE");
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LANGUAGE");
      unsetenv("LC_ALL");
      unsetenv("LC_MESSAGES");
      setenv("TOVAN_DIALOG_REPORT", report.c_str(), 1);
      setenv("HOME", (dir + "home").c_str(), 1);
      setenv("NO_AT_BRIDGE", "1", 1);           // no accessibility bus on this server
      setenv("GSETTINGS_BACKEND", "memory", 1);  // nor a settings service
      unsetenv("XDG_CONFIG_HOME");
      unsetenv("XDG_DATA_HOME");
      for (const std::string &e : env) putenv(strdup(e.c_str()));
      std::string out = dir + "converter.log";
      if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(126);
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
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(timeout_ms));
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
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(timeout_ms));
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

const int kControls = 24;  // the template's twenty and the window's four

// What must hold at any font size and window size: every shown control gets at least the room
// its whole text asks for, lies inside the client area and overlaps no other; the title is
// shown whole; every label and button has a mnemonic of its own.
void CheckLayout(const Report &r) {
  ASSERT_EQ((int)r.controls.size(), kControls);
  EXPECT_GE(r.title_w, r.title_need);
  EXPECT_GE(r.frame.w, r.client.w);
  std::set<char> keys;
  for (const Control &c : r.controls) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    bool labelled = c.kind == "button" || c.kind == "default-button" || c.kind == "checkbox" ||
                    (c.kind == "static" && (c.id == 0 || c.id == 1021 || c.id == 1022));
    if (labelled) {
      EXPECT_NE(c.mnemonic, '-');
      EXPECT_TRUE(keys.insert(c.mnemonic).second) << "mnemonic " << c.mnemonic << " twice";
    }
    if (c.r.w == 0) continue;  // hidden (an empty summary)
    EXPECT_GE(c.r.w, c.min_w);
    EXPECT_GE(c.r.h, c.min_h);
    EXPECT_GE(c.r.x, 0);
    EXPECT_GE(c.r.y, 0);
    EXPECT_LE(c.r.x + c.r.w, r.client.w);
    EXPECT_LE(c.r.y + c.r.h, r.client.h);
    for (const Control &o : r.controls) {
      if (&o == &c || o.r.w == 0) continue;
      bool apart = c.r.x + c.r.w <= o.r.x || o.r.x + o.r.w <= c.r.x ||
                   c.r.y + c.r.h <= o.r.y || o.r.y + o.r.h <= c.r.y;
      EXPECT_TRUE(apart) << "overlaps " << o.id << " " << o.text;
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

  // The window appears with its title and every control laid out whole.
  ASSERT_TRUE(WaitFor([](const Report &r) {
    return r.xid != 0 && (int)r.controls.size() == kControls;
  })) << ReadAll(dir + "converter.log");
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
  EXPECT_EQ(last.Get(1030).text, "このフォルダにはゲームのデータ (KOVRAX*.WBP) がありません.");
  const std::string rates = "16kbps|24kbps|32kbps|40kbps|48kbps|56kbps|64kbps|80kbps|96kbps|"
                            "112kbps|128kbps";
  EXPECT_EQ(last.Get(1018).items, rates);
  EXPECT_EQ(last.Get(1015).items, rates);
  EXPECT_EQ(last.Get(1018).selection, 6);
  EXPECT_EQ(last.Get(1015).selection, 1);
  EXPECT_FALSE(last.Get(1014).items.empty());
  EXPECT_FALSE(last.Get(1014).text.empty());
  for (int id : {1009, 1010, 1011, 1012, 1013}) EXPECT_EQ(last.Get(id).checked, 1) << id;
  EXPECT_EQ(last.Get(1031).text, "中止");
  EXPECT_EQ(last.Get(1031).enabled, 0);
  EXPECT_EQ(last.Get(1033).enabled, 0);
  Screenshot("converter-window-start.png");

  // Start with the registry's folder: the source check's error box, over the window, naming
  // the archive by its whole path and the reason.
  ClickControl(1006);
  ASSERT_TRUE(WaitFor([](const Report &r) { return !r.buttons.empty(); }));
  EXPECT_EQ(last.box_caption, "エラー");
  EXPECT_EQ(last.box_icon, "dialog-error");
  EXPECT_EQ(last.box_text, "ゲームデータ\n" + dir +
                               "registry-games/Veltmoraan/ronaki_yanbo_tb/Data/KOVRAX00.WBP\n"
                               "が見つからないか、データが異常です.\n"
                               "インストール先を確認してください.\n(" +
                               strerror(ENOENT) + ")");
  EXPECT_NE(FindWindow("エラー"), 0u);
  ASSERT_EQ(last.buttons.size(), 1u);
  ClickButton(last.buttons[0].label);
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.buttons.empty(); }));
  EXPECT_EQ(last.Get(1006).enabled, 1);

  // The install folder typed into its edit, and the hint says what is there. The output
  // folder: the chooser opens at the folder its field names, then two more levels typed.
  TypeInto(1000, game, true);
  ASSERT_TRUE(WaitFor([&](const Report &r) {
    return r.Get(1000).text == game &&
           r.Get(1030).text == "インストール場所にゲームのフォルダが見つかりました.";
  })) << last.Get(1000).text << " / " << last.Get(1030).text;
  TypeInto(1001, dir + "home", true);
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Get(1001).text == dir + "home"; }));
  ClickControl(1003);
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.chooser; }));
  unsigned long chooser = FindWindow("フォルダの選択");
  ASSERT_NE(chooser, 0u);
  // Its one folder is "chosen": the arrow key picks it in the list (typed paths would race
  // the chooser's own completion), the Select button takes it.
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.chooser_folder == dir + "home"; }))
      << last.chooser_folder;
  // The chooser fills its list after it shows the folder: a Down that came before the list
  // is pressed again (the list has the one entry, so a second Down stays on it).
  bool picked = false;
  for (int tries = 0; tries < 10 && !picked; tries++) {
    FocusWindow(chooser);
    Xdo("key --clearmodifiers Down");
    picked = WaitFor([&](const Report &r) { return r.chooser_folder == chosen; }, 1500);
  }
  ASSERT_TRUE(picked) << last.chooser_folder;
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

  // Start: the missing output folder the reader typed is asked for; Yes creates it.
  ClickControl(1006);
  ASSERT_TRUE(WaitFor([](const Report &r) { return !r.buttons.empty(); }));
  EXPECT_EQ(last.box_caption, "確認");
  EXPECT_EQ(last.box_icon, "dialog-warning");
  EXPECT_EQ(last.box_text, out + " は存在しません.\n新規に作成してよろしいですか？");
  ASSERT_EQ(last.buttons.size(), 2u);
  ClickButton(last.buttons[0].label);  // Yes comes first

  // The run ends with its status, the summary and the play button.
  ASSERT_TRUE(WaitFor(
      [&](const Report &r) {
        return r.Get(1006).enabled && r.Get(1005).text == "正常に終了しました." &&
               !r.Get(1032).text.empty();
      },
      60000))
      << last.Get(1005).text;
  EXPECT_EQ(last.Get(1007).text, "100%");
  EXPECT_EQ(last.Get(1004).permille, 1000);
  const std::string summary = last.Get(1032).text;
  EXPECT_NE(summary.find("作成したファイル: 3 個"), std::string::npos) << summary;
  EXPECT_NE(summary.find("tovan.dat "), std::string::npos) << summary;
  EXPECT_NE(summary.find("tovan.dfn "), std::string::npos) << summary;
  EXPECT_NE(summary.find("BGM (MP3 1 個)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("飛ばした項目: 0 件"), std::string::npos) << summary;
  EXPECT_EQ(last.Get(1033).enabled, 1);
  EXPECT_EQ(last.Get(1031).enabled, 0);
  CheckLayout(last);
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
  // The folders of the run are remembered for the next start.
  std::string conf = ReadAll(dir + "home/.config/tovan/converter.conf");
  EXPECT_NE(conf.find("install=" + game + "/\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("output=" + out + "\n"), std::string::npos) << conf;

  // The close box ends the program.
  ClickAt(last.close.x + last.close.w / 2, last.close.y + last.close.h / 2);
  EXPECT_EQ(WaitExit(10000), 0) << ReadAll(dir + "converter.log");
}

// The cancel button and the close box during a run: both stop the run at its next safe
// point, the close box after asking; the previous archive stays byte for byte and no
// temporary file is left.
TEST_F(ConverterWindow, CancelAndClosingDuringARunKeepThePreviousOutputs) {
  const std::string game = dir + "games/Veltmoraan/ronaki_yanbo_tb";
  const std::string out = dir + "out/";
  ASSERT_EQ(system(("mkdir -p " + Quote(game + "/Data") + " " + Quote(out)).c_str()), 0);
  std::vector<Packed> many;
  for (int i = 0; i < 300; i++) many.push_back(Picture("P" + std::to_string(1000 + i) + ".WBM", 6, 6));
  WriteArchive(game + "/Data/KOVRAX00.WBP", many);
  WriteArchive(game + "/Data/KOVRAX01.WBP", {Script("B.WBI", "b")});
  const std::string previous = "the archive of an earlier run";
  {
    std::ofstream f(out + "tovan.dat", std::ios::binary);
    f << previous;
  }
  WriteRegistry(dir + "games");
  Start({"--gui", "--registry", dir + "registry"});
  ASSERT_TRUE(WaitFor([](const Report &r) {
    return r.xid != 0 && (int)r.controls.size() == kControls;
  })) << ReadAll(dir + "converter.log");
  EXPECT_EQ(last.Get(1000).text, dir + "games/Veltmoraan\\ronaki_yanbo_tb\\");
  TypeInto(1001, out, true);
  ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Get(1001).text == out; }));
  for (int id : {1009, 1010, 1011, 1013}) {
    ClickControl(id);
    ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Get(id).checked == 0; })) << id;
  }
  auto started = [](const Report &r) {
    return r.Get(1006).enabled == 0 && r.Get(1031).enabled == 1 && r.Get(1004).permille > 0;
  };
  ClickControl(1006);
  ASSERT_TRUE(WaitFor(started));
  ClickControl(1031);
  ASSERT_TRUE(WaitFor([](const Report &r) {
    return r.Get(1005).text == "中止しました." && r.Get(1006).enabled == 1;
  })) << last.Get(1005).text;
  EXPECT_LT(last.Get(1004).permille, 1000);
  EXPECT_EQ(last.Get(1033).enabled, 0);
  EXPECT_EQ(ReadAll(out + "tovan.dat"), previous);
  EXPECT_FALSE(Exists(out + "__tmp.dmk"));

  // Again, and the close box: a question first; Yes stops the run and ends the program.
  ClickControl(1006);
  ASSERT_TRUE(WaitFor(started));
  ClickAt(last.close.x + last.close.w / 2, last.close.y + last.close.h / 2);
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.buttons.size() == 2; }));
  EXPECT_EQ(last.box_caption, "確認");
  EXPECT_EQ(last.box_text, "変換中です. 中止して終了しますか？");
  ClickButton(last.buttons[0].label);  // Yes
  EXPECT_EQ(WaitExit(30000), 0) << ReadAll(dir + "converter.log");
  EXPECT_EQ(ReadAll(out + "tovan.dat"), previous);
  EXPECT_FALSE(Exists(out + "__tmp.dmk"));
}

// The keyboard: focus starts in the install folder, Tab goes in reading order over the
// controls that take it, a label's mnemonic goes to its field, Enter in a field starts a run,
// Escape closes the window.
TEST_F(ConverterWindow, KeyboardTabOrderMnemonicsEnterAndEscape) {
  WriteRegistry(dir + "nowhere");
  Start({});
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.xid != 0 && r.Focused() == 1000; }))
      << ReadAll(dir + "converter.log");
  const std::vector<int> reading = {1000, 1002, 1001, 1003, 1011, 1014, 1009, 1018,
                                    1010, 1013, 1015, 1012, 1031, 1006, 1033};
  EXPECT_EQ(last.tab, reading);
  FocusWindow(last.xid);
  // The cancel and play buttons are grey before a run, so Tab passes them over.
  std::vector<int> expect;
  for (int id : reading)
    if (last.Get(id).enabled) expect.push_back(id);
  for (size_t i = 1; i <= expect.size(); i++) {
    Xdo("key --clearmodifiers Tab");
    int want = expect[i % expect.size()];
    ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Focused() == want; }))
        << "Tab " << i << ": focus on " << last.Focused() << ", not " << want;
  }
  struct Key {
    const char *keys;
    int focus;
  } keys[] = {{"alt+o", 1001}, {"alt+t", 1018}, {"alt+k", 1015}, {"alt+i", 1000}};
  for (const Key &k : keys) {
    Xdo(std::string("key --clearmodifiers ") + k.keys);
    ASSERT_TRUE(WaitFor([&](const Report &r) { return r.Focused() == k.focus; }))
        << k.keys << ": focus on " << last.Focused();
  }
  Xdo("key --clearmodifiers alt+f");  // a check box's mnemonic toggles it
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.Get(1011).checked == 0; }));
  Xdo("key --clearmodifiers alt+i Return");
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.buttons.size() == 1; }));
  EXPECT_NE(last.box_text.find(dir + "nowhere/Veltmoraan/ronaki_yanbo_tb/Data/KOVRAX00.WBP"),
            std::string::npos)
      << last.box_text;
  FocusWindow(FindWindow("エラー"));
  Xdo("key --clearmodifiers Return");
  ASSERT_TRUE(WaitFor([](const Report &r) { return r.buttons.empty(); }));
  FocusWindow(last.xid);
  Xdo("key --clearmodifiers Escape");
  EXPECT_EQ(WaitExit(10000), 0) << ReadAll(dir + "converter.log");
}

// The layout at the font scales of today's desktops and in a wider window: nothing cut,
// nothing overlapping, the title whole, the fields taking the extra width.
TEST_F(ConverterWindow, LayoutHoldsAtEveryFontScaleAndInAWiderWindow) {
  WriteRegistry(dir + "nowhere");
  for (const char *scale : {"1", "1.25", "2"}) {
    SCOPED_TRACE(std::string("GDK_DPI_SCALE=") + scale);
    remove(report.c_str());
    Start({}, {std::string("GDK_DPI_SCALE=") + scale});
    ASSERT_TRUE(WaitFor([](const Report &r) {
      return r.xid != 0 && (int)r.controls.size() == kControls;
    })) << ReadAll(dir + "converter.log");
    CheckLayout(last);
    Screenshot(std::string("converter-window-scale-") + scale + ".png");
    if (std::string(scale) == "1") {
      int edit_w = last.Get(1000).r.w, frame_w = last.frame.w;
      Xdo("windowsize " + std::to_string(last.xid) + " " + std::to_string(frame_w + 300) + " " +
          std::to_string(last.frame.h));
      ASSERT_TRUE(WaitFor([&](const Report &r) { return r.frame.w >= frame_w + 200; }))
          << last.frame.w;
      CheckLayout(last);
      EXPECT_GE(last.Get(1000).r.w, edit_w + 200);
      Screenshot("converter-window-wide.png");
    }
    kill(pid, SIGTERM);
    WaitExit(10000);
  }
}

// A Wine prefix whose registry names the edition is the install folder's start value when
// nothing else names one; under an English locale the window's own labels are English.
TEST_F(ConverterWindow, AWinePrefixIsFoundAndTheWindowsOwnLabelsFollowTheLocale) {
  const std::string game = dir + "home/.wine/drive_c/Games/Veltmoraan/ronaki_yanbo_tb/";
  ASSERT_EQ(system(("mkdir -p " + Quote(game + "Data")).c_str()), 0);
  WriteArchive(game + "Data/KOVRAX00.WBP", {Script("A.WBI", "a")});
  {
    std::ofstream reg(dir + "home/.wine/user.reg");
    reg << "WINE REGISTRY Version 2\n\n[Software\\\\Veltmoraan\\\\ronaki_yanbo_tb] 1734480000\n"
        << "\"InstallDir\"=\"C:\\\\Games\"\n";
  }
  Start({}, {"LANGUAGE=en"});
  ASSERT_TRUE(WaitFor([](const Report &r) {
    return r.xid != 0 && (int)r.controls.size() == kControls;
  })) << ReadAll(dir + "converter.log");
  EXPECT_EQ(last.Get(1000).text, game);
  EXPECT_EQ(last.Get(1030).text, "The game's folder: its Data folder holds the archives.");
  EXPECT_EQ(last.Get(1031).text, "Cancel");
  EXPECT_EQ(last.Get(1033).text, "Play the game");
  // The Part's own texts stay as they are.
  EXPECT_EQ(last.Get(1006).text, "作成開始");
  CheckLayout(last);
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
  EXPECT_EQ(system(("rm -rf " + Quote(dir)).c_str()), 0);
}

}  // namespace
