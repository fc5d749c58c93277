// The copy key on a real X server: the player's SDL window on an Xvfb of the test's own, Ctrl+C
// pressed with xdotool on a page and on a page of the history, the clipboard read back with
// xclip and compared with the page-to-text routine's text of that page.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_env.h"
#include "tests/common/xvfb.h"
#include "platform/plat.h"
#include "player/gfx/message.h"
#include "player/script/gamestate.h"
#include "player/system/textout.h"
#include "tests/game/game_builder.h"

namespace {

bool WaitFor(const std::function<bool()> &cond, int timeout_ms) { return TestWaitFor(cond, timeout_ms); }

std::string Sh(const std::string &cmd) { return TestRunCommand(cmd).out; }

// The pages of the test game, as its script writes them (UTF-8; the script is assembled from
// UTF-8 source into Shift-JIS).
struct PageSrc {
  const char *speaker, *markup;
};
const PageSrc kPages[] = {
    {"ナツ", "[c255,230,150]「あ、うちだ！」[w300]\\x0A　ここまでだね。[cd]"},
    {"", "ひかりは、星のひとつになった。"},
    {"ひかり", "「またね。\\x0A道にまよったら、空を見て。」"},
};

// The routine's text of a page: the markup expanded as the message command expands it.
std::string RoutineText(const PageSrc &p) {
  std::string markup = p.markup, unescaped;
  for (size_t i = 0; i < markup.size(); i++) {
    if (markup.compare(i, 4, "\\x0A") == 0) {
      unescaped += '\n';
      i += 3;
    } else {
      unescaped += markup[i];
    }
  }
  char sjis[600], speaker[64], text[GS_MSG_TEXT_SIZE] = {}, name[32] = {};
  Plat_Utf8ToSjis(unescaped.c_str(), sjis, sizeof sjis);
  Plat_Utf8ToSjis(p.speaker, speaker, sizeof speaker);
  Msg_Expand(sjis, text, sizeof text);
  Msg_Expand(speaker, name, sizeof name);
  TextPage page;
  Text_FromPage(name, sizeof name, text, sizeof text, 0, 0, 0, &page);
  char out[TEXT_NAME_MAX + TEXT_BODY_MAX + 2];
  Text_Joined(&page, out, sizeof out);
  return out;
}

struct CopyX11 : testing::Test {
  pid_t xvfb = -1, player = -1;
  std::string disp;
  TestGame game;
  std::string win;

  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || Sh("command -v xdotool").empty() ||
        Sh("command -v xclip").empty())
      GTEST_SKIP() << "Xvfb, xdotool or xclip is not installed";
    xvfb = TestStartXvfb("1280x1024x24", &disp);
    ASSERT_GT(xvfb, 0) << "no Xvfb";
    setenv("DISPLAY", disp.c_str(), 1);

    Tg_Begin(&game, "textcopy");
    Tg_AddWindowImages(&game);
    std::string src = "    showwindow\n";
    for (const PageSrc &p : kPages)
      src += std::string("    speaker \"") + p.speaker + "\"\n    msg \"" + p.markup + "\"\n";
    src += "    wait -1\n";
    std::string err;
    ASSERT_TRUE(Tg_AddScript(&game, "BOOT", src, &err)) << err;
    ASSERT_TRUE(Tg_Write(&game, &err)) << err;
  }

  void TearDown() override {
    if (player > 0) {
      kill(player, SIGTERM);
      if (!WaitFor([&] { return waitpid(player, nullptr, WNOHANG) == player; }, 5000)) {
        kill(player, SIGKILL);
        waitpid(player, nullptr, 0);
      }
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    if (!game.dir.empty()) TestRemoveTree(game.dir);
  }

  void StartPlayer() {
    player = fork();
    if (player == 0) {
      setenv("XDG_CONFIG_HOME", (game.dir + "config").c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::string supp = std::string(TOVAN_SOURCE) + "/tests/shell/lsan_sdl.supp";
      setenv("LSAN_OPTIONS", ("suppressions=" + supp).c_str(), 1);
      freopen((game.dir + "player.err").c_str(), "w", stderr);
      std::string bin = std::string(TOVAN_BIN) + "/player";
      execl(bin.c_str(), "player", "--game", game.dir.c_str(), "--audio", "null", (char *)nullptr);
      _exit(127);
    }
    ASSERT_GT(player, 0);
    ASSERT_TRUE(WaitFor([&] {
      win = Sh("xdotool search --onlyvisible --name '^Tovan$' 2>/dev/null | head -1");
      while (!win.empty() && win.back() == '\n') win.pop_back();
      return !win.empty();
    }, 20000)) << "no player window";
    Xdo("mousemove --window " + win + " 30 30");  // keys reach it without a window manager
  }

  void Xdo(const std::string &args) {
    std::string out = Sh("xdotool " + args + " 2>&1");
    EXPECT_EQ(out.find("rror"), std::string::npos) << "xdotool " << args << ": " << out;
  }

  // What the clipboard holds, or "" while it holds nothing.
  std::string Clipboard() {
    return Sh("timeout 5 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null");
  }

  // Ctrl+C, then the clipboard once it holds something new.
  std::string Copy() {
    std::string before = Clipboard();
    Xdo("key --window " + win + " ctrl+c");
    std::string now;
    WaitFor([&] { return (now = Clipboard()) != before && !now.empty(); }, 5000);
    return now;
  }
};

TEST_F(CopyX11, CtrlCCopiesThePageAndTheHighlightedPageOfTheHistory) {
  StartPlayer();
  if (HasFatalFailure()) return;
  // Page 1 types out and waits; Ctrl's press starts a skip that turns it, and the copy still
  // takes the page that was on screen when Ctrl went down.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Copy(), RoutineText(kPages[0]));
  // Read on to the last page, then the history: the newest page highlighted, up by one.
  for (int i = 0; i < 4; i++) {
    Xdo("key --window " + win + " Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  EXPECT_EQ(Copy(), RoutineText(kPages[2]));
  Xdo("key --window " + win + " Prior");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Xdo("key --window " + win + " Up");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Copy(), RoutineText(kPages[1]));
  std::ifstream f(game.dir + "player.err");
  std::stringstream err;
  err << f.rdbuf();
  EXPECT_EQ(err.str().find("rror"), std::string::npos) << err.str();
}

}  // namespace
