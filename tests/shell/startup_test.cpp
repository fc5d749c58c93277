// Real player processes at start: whatever stands at the names of the files read at start
// cannot hang a start, and of two players of one game folder exactly one runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <string>
#include <thread>

#include "tests/common/test_env.h"
#include "tests/game/game_builder.h"

namespace {

struct StartRun {
  int status;  // 124: killed by the timeout
  std::string output;
};

// Runs the player (asked for the SDL window; without a display it runs headless but still
// takes the game folder's lock) under a 10 s timeout; `env` goes before it.
StartRun Player(const std::string &env, const std::string &args) {
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " SDL_VIDEODRIVER=x11" +
                    " timeout 10 " + std::string(TOVAN_BIN) + "/player " + args + " 2>&1";
  TestCommandRun run = TestRunCommand(cmd);
  return StartRun{run.status, run.out};
}

// A game whose start script waits without end, so a run ends by --run-for or by the test.
void MakeGame(TestGame *g, const char *tag) {
  Tg_Begin(g, tag);
  Tg_AddWindowImages(g);
  std::string err;
  ASSERT_TRUE(Tg_AddScript(g, "BOOT", "loop:\n    wait 100000\n    jump @loop\n", &err)) << err;
  ASSERT_TRUE(Tg_Write(g, &err)) << err;
}

// The player left running in the background, stopped by the test.
struct Background {
  pid_t pid = -1;
  void Start(const std::string &env, const std::string &args) {
    std::string cmd = "exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 " + env + " " +
                      std::string(TOVAN_BIN) + "/player " + args + " > /dev/null 2>&1";
    pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
      _exit(127);
    }
  }
  bool Alive() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
  ~Background() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Waits until some process holds the lock of the folder (up to 10 s).
bool LockHeld(const std::string &folder) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

const char kAlready[] = "is already running; it has been brought to the front";

TEST(PlayerStart, OfTwoPlayersOfOneGameFolderExactlyOneRuns) {
  TestGame g;
  MakeGame(&g, "lock");
  std::string base = Tg_TempDir("lockenv");
  ASSERT_EQ(system(("mkdir -p " + base + "rt1 " + base + "rt2 " + base + "cfg").c_str()), 0);
  ASSERT_EQ(symlink(g.dir.c_str(), (base + "link").c_str()), 0);
  // A link planted where a lock file of the game folder could be does not matter.
  ASSERT_EQ(symlink((base + "elsewhere").c_str(), (g.dir + ".tovan-player.lock").c_str()), 0);
  const std::string cfg = "XDG_CONFIG_HOME=" + base + "cfg ";
  Background first;
  first.Start(cfg + "XDG_RUNTIME_DIR=" + base + "rt1", "--game " + g.dir + " --run-for 2000000000");
  ASSERT_TRUE(LockHeld(g.dir));
  struct Case {
    const char *what;
    std::string env, folder;
  } cases[] = {
      {"the same runtime folder", "XDG_RUNTIME_DIR=" + base + "rt1", g.dir},
      {"no runtime folder", "-u XDG_RUNTIME_DIR", g.dir},
      {"another runtime folder", "XDG_RUNTIME_DIR=" + base + "rt2", g.dir},
      {"through a link", "-u XDG_RUNTIME_DIR", base + "link"},
  };
  for (const Case &c : cases) {
    StartRun second = Player(c.env + " " + cfg, "--game " + c.folder + " --run-for 1000");
    EXPECT_EQ(second.status, 0) << c.what << "\n" << second.output;
    EXPECT_NE(second.output.find(kAlready), std::string::npos) << c.what << "\n" << second.output;
    EXPECT_TRUE(first.Alive()) << c.what;
  }

  // Two folders whose full paths share a 32-bit FNV-1a hash are two games.
  std::unordered_map<uint32_t, std::string> seen;
  std::string a, b;
  for (uint32_t i = 0; a.empty() && i < (1u << 20); i++) {
    char name[16];  // names of eight hex digits spread over the 32-bit range
    snprintf(name, sizeof name, "h%08x", (unsigned)(i * 2654435761u));
    std::string path = base + name;
    uint32_t h = 2166136261u;
    for (char ch : path) h = (h ^ (uint8_t)ch) * 16777619u;
    auto it = seen.find(h);
    if (it != seen.end()) {
      a = it->second;
      b = path;
    } else {
      seen[h] = path;
    }
  }
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(system(("cp -r " + g.dir + " " + a + " && cp -r " + g.dir + " " + b).c_str()), 0);
  Background in_a;
  in_a.Start(cfg, "--game " + a + " --run-for 2000000000");
  ASSERT_TRUE(LockHeld(a));
  StartRun in_b = Player(cfg, "--game " + b + " --run-for 1000");
  EXPECT_EQ(in_b.status, 0) << in_b.output;
  EXPECT_EQ(in_b.output.find("already running"), std::string::npos) << in_b.output;

  // When the first copy is gone, the next start runs.
  kill(first.pid, SIGKILL);
  waitpid(first.pid, nullptr, 0);
  first.pid = -1;
  StartRun after = Player(cfg, "--game " + g.dir + " --run-for 1000");
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(after.output.find("already running"), std::string::npos) << after.output;
  EXPECT_EQ(system(("rm -rf " + base + " " + g.dir).c_str()), 0);
}

// A FIFO, a link to /dev/zero or to /dev/urandom at the settings file, the save file or the
// quick slot: the player starts (within the timeout) and so does the next start.
TEST(PlayerStart, HostileFilesAtStartNeverHangIt) {
  TestGame g;
  MakeGame(&g, "hostile");
  std::string cfg = Tg_TempDir("hostilecfg");
  ASSERT_EQ(system(("mkdir -p " + cfg + "tovan").c_str()), 0);
  const std::string names[] = {cfg + "tovan/player.conf", g.dir + "tovan.sav", g.dir + "tovan.qsv"};
  const char *kinds[] = {"fifo", "/dev/zero", "/dev/urandom"};
  for (const std::string &name : names) {
    for (const char *kind : kinds) {
      SCOPED_TRACE(name + " is " + kind);
      unlink(name.c_str());
      ASSERT_EQ(kind[0] == 'f' ? mkfifo(name.c_str(), 0600) : symlink(kind, name.c_str()), 0);
      for (int start = 0; start < 2; start++) {
        StartRun r = Player("XDG_CONFIG_HOME=" + cfg, "--game " + g.dir + " --run-for 2000");
        EXPECT_EQ(r.status, 0) << "start " << start << "\n" << r.output;
        EXPECT_EQ(r.output.find("already running"), std::string::npos) << r.output;
        if (start == 0 && name.find("player.conf") != std::string::npos) {
          EXPECT_NE(r.output.find(name + ": not a regular file; the defaults are used"),
                    std::string::npos)
              << r.output;
        }
      }
      unlink(name.c_str());
    }
  }
  EXPECT_EQ(system(("rm -rf " + cfg + " " + g.dir).c_str()), 0);
}

}  // namespace
