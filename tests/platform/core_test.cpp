// The platform core: clock, files on Shift-JIS paths, mappings, text conversion, message
// boxes, libraries, local time and battery.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/common/test_env.h"
#include "platform/plat.h"

struct TempDir {
  std::string path;  // ends with '/'
  TempDir() {
    path = TestMkdtemp("tovan_plat_") + "/";
  }
  ~TempDir() { system(("rm -rf '" + path + "'").c_str()); }
};

static void WriteFile(const std::string &host_path, const std::string &content) {
  FILE *f = fopen(host_path.c_str(), "wb");
  ASSERT_TRUE(f) << host_path;
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

// "表示" in Shift-JIS: the trail byte of 表 is 0x5C, the byte of '\'.
static const char SJIS_HYOUJI[] = "\x95\x5C\x8E\xA6";
static const char UTF8_HYOUJI[] = "\xE8\xA1\xA8\xE7\xA4\xBA";

TEST(PlatClock, VirtualClockMovesOnlyWhenAsked) {
  Plat_UseVirtualClock(1);
  EXPECT_EQ(Plat_IsVirtualClock(), 1);
  Plat_SetClock(1000);
  EXPECT_EQ(Plat_Ticks(), 1000u);
  Plat_AdvanceClock(250);
  EXPECT_EQ(Plat_Ticks(), 1250u);
  Plat_Sleep(50);  // sleeping advances virtual time instead of waiting
  EXPECT_EQ(Plat_Ticks(), 1300u);
  Plat_SetClock(0xFFFFFFF0u);  // wraps at 2^32; differences still come out right
  uint32_t before = Plat_Ticks();
  Plat_AdvanceClock(0x20);
  EXPECT_EQ(Plat_Ticks(), 0x10u);
  EXPECT_EQ(Plat_Ticks() - before, 0x20u);
  Plat_UseVirtualClock(0);
  EXPECT_EQ(Plat_IsVirtualClock(), 0);
}

TEST(PlatClock, RealClockAdvancesWithSleep) {
  uint32_t a = Plat_Ticks();
  Plat_Sleep(20);
  uint32_t d = Plat_Ticks() - a;
  EXPECT_GE(d, 19u);  // a millisecond of rounding
  EXPECT_LT(d, 5000u);
}

// A stopped process (SIGSTOP, as a launcher pauses a game) goes on with its ticks from where
// they were when it is continued, and a long sleep is not taken for a stop. The child counts
// 1000 ticks while it is stopped for 2 s in the middle: it needs about 3 s of real time for
// them, where a clock counting the stop would be done right after the continue (about 2.2 s).
TEST(PlatClock, TicksLeaveOutATimeStopped) {
  Plat_UseVirtualClock(0);
  uint32_t a = Plat_Ticks();
  Plat_Sleep(1300);
  EXPECT_GE(Plat_Ticks() - a, 1299u) << "a long sleep counts whole";

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    struct timespec r0, r1;
    clock_gettime(CLOCK_MONOTONIC, &r0);
    uint32_t t0 = Plat_Ticks();
    while (Plat_Ticks() - t0 < 1000) usleep(5000);
    clock_gettime(CLOCK_MONOTONIC, &r1);
    long real = (r1.tv_sec - r0.tv_sec) * 1000 + (r1.tv_nsec - r0.tv_nsec) / 1000000;
    ssize_t w = write(fds[1], &real, sizeof real);
    _exit(w == (ssize_t)sizeof real ? 0 : 1);
  }
  close(fds[1]);
  usleep(300 * 1000);
  kill(child, SIGSTOP);
  usleep(2000 * 1000);
  kill(child, SIGCONT);
  long real = 0;
  ASSERT_EQ(read(fds[0], &real, sizeof real), (ssize_t)sizeof real);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_GE(real, 2800) << "the ticks went on through the stop";
  EXPECT_LT(real, 6000);
}

TEST(PlatClock, LocalTimeOverride) {
  PlatLocalTime fixed = {2026, 2, 3, 9, 5, 30, 2};
  Plat_SetLocalTimeOverride(&fixed);
  PlatLocalTime t;
  Plat_LocalTime(&t);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 3);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);
  Plat_SetLocalTimeOverride(nullptr);
  Plat_LocalTime(&t);
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
}

TEST(PlatFiles, HostPathConvertsThenSeparates) {
  char out[64];
  std::string sjis = std::string("data\\") + SJIS_HYOUJI + "\\bgm/A.MP3";
  ASSERT_EQ(Plat_HostPath(sjis.c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string("data/") + UTF8_HYOUJI + "/bgm/A.MP3");
  EXPECT_EQ(Plat_HostPath(sjis.c_str(), out, 10), 0);  // does not fit
  EXPECT_EQ(Plat_HostPath("\x82", out, sizeof out), 0);  // cut character
}

TEST(PlatFiles, FilesOnShiftJisPaths) {
  TempDir dir;
  std::string sub = dir.path + SJIS_HYOUJI;
  std::string host_sub = dir.path + UTF8_HYOUJI;
  ASSERT_EQ(Plat_MkDir(sub.c_str()), 1);
  EXPECT_EQ(Plat_MkDir(sub.c_str()), 1);  // already there
  struct stat sb;
  ASSERT_EQ(stat(host_sub.c_str(), &sb), 0);  // the host sees the UTF-8 name
  EXPECT_TRUE(S_ISDIR(sb.st_mode));

  std::string file = sub + "\\save.sav";
  FILE *f = Plat_FOpen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  fputs("12345", f);
  fclose(f);
  PlatStat st;
  ASSERT_EQ(Plat_Stat(file.c_str(), &st), 1);
  EXPECT_EQ(st.exists, 1);
  EXPECT_EQ(st.is_dir, 0);
  EXPECT_EQ(st.size, 5u);
  ASSERT_EQ(Plat_Stat(sub.c_str(), &st), 1);
  EXPECT_EQ(st.is_dir, 1);

  std::string other = sub + "\\other.sav";
  WriteFile(host_sub + "/other.sav", "old");
  ASSERT_EQ(Plat_Rename(file.c_str(), other.c_str()), 1);  // replaces the target
  EXPECT_EQ(Plat_Stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.exists, 0);
  ASSERT_EQ(Plat_Stat(other.c_str(), &st), 1);
  EXPECT_EQ(st.size, 5u);
  EXPECT_EQ(Plat_Remove(other.c_str()), 1);
  EXPECT_EQ(Plat_Remove(other.c_str()), 0);
  EXPECT_EQ(Plat_FOpen((sub + "\\none").c_str(), "rb"), nullptr);
  EXPECT_EQ(Plat_MkDir((dir.path + "a\\b\\c").c_str()), 0);  // parents missing
}

TEST(PlatFiles, Mappings) {
  TempDir dir;
  WriteFile(dir.path + "data.bin", "mapped bytes");
  WriteFile(dir.path + "empty.bin", "");
  PlatMapping m;
  ASSERT_EQ(Plat_MapFile((dir.path + "data.bin").c_str(), &m), 1);
  ASSERT_EQ(m.size, 12u);
  EXPECT_EQ(memcmp(m.data, "mapped bytes", 12), 0);
  EXPECT_GE(m.fd, 3);
  Plat_UnmapFile(&m);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.fd, -1);
  Plat_UnmapFile(&m);  // twice is harmless

  ASSERT_EQ(Plat_MapFile((dir.path + "empty.bin").c_str(), &m), 1);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.size, 0u);
  Plat_UnmapFile(&m);

  EXPECT_EQ(Plat_MapFile((dir.path + "none.bin").c_str(), &m), 0);
  EXPECT_EQ(m.fd, -1);
  EXPECT_EQ(Plat_MapFile(dir.path.c_str(), &m), 0);  // a folder is not a file

  // A zero-filled record is unmapped too: releasing it must not close standard input.
  bool stdin_open = fcntl(0, F_GETFD) != -1;
  PlatMapping zero;
  memset(&zero, 0, sizeof zero);
  Plat_UnmapFile(&zero);
  if (stdin_open) {
    EXPECT_NE(fcntl(0, F_GETFD), -1);
  }
}

// Data files are read only when they are regular files of a sane size: a FIFO, a link to a
// device and a folder are refused at once (never waiting for a writer or reading without end),
// Plat_FOpen's read modes included.
TEST(PlatFiles, OnlyRegularFilesAreReadAsData) {
  TempDir dir;
  WriteFile(dir.path + "small.txt", "twelve bytes");
  WriteFile(dir.path + "big.txt", std::string(100, 'x'));
  ASSERT_EQ(mkfifo((dir.path + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir.path + "zero").c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", (dir.path + "urandom").c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "small.txt").c_str(), (dir.path + "link").c_str()), 0);
  struct Case {
    const char *name;
    int why;
  } cases[] = {{"small.txt", PLAT_READ_OK},        {"link", PLAT_READ_OK},
               {"big.txt", PLAT_READ_TOO_BIG},     {"fifo", PLAT_READ_NOT_REGULAR},
               {"zero", PLAT_READ_NOT_REGULAR},    {"urandom", PLAT_READ_NOT_REGULAR},
               {"", PLAT_READ_NOT_REGULAR},        {"missing", PLAT_READ_MISSING},
               {"small.txt/x", PLAT_READ_MISSING}};
  for (const Case &c : cases) {
    std::string path = dir.path + c.name;
    void *data = (void *)1;
    size_t size = 99;
    EXPECT_EQ(Plat_ReadSmallFileHost(path.c_str(), 64, &data, &size), c.why) << c.name;
    if (c.why == PLAT_READ_OK) {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string((const char *)data, size), "twelve bytes");
      EXPECT_EQ(((const char *)data)[size], 0);
    } else {
      EXPECT_EQ(data, nullptr) << c.name;
      EXPECT_EQ(size, 0u) << c.name;
    }
    free(data);
    int why = -1;
    FILE *f = Plat_OpenRegularHost(path.c_str(), 64, &why);
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_EQ(f != nullptr, c.why == PLAT_READ_OK) << c.name;
    if (f) {
      EXPECT_EQ(fgetc(f), 't');  // blocking again: stdio reads it normally
      fclose(f);
    }
    f = Plat_FOpen(path.c_str(), "rb");
    EXPECT_EQ(f != nullptr, c.why == PLAT_READ_OK || c.why == PLAT_READ_TOO_BIG) << c.name;
    if (f) fclose(f);
    PlatMapping m;
    EXPECT_EQ(Plat_MapFile(path.c_str(), &m), c.why == PLAT_READ_OK || c.why == PLAT_READ_TOO_BIG)
        << c.name;
    Plat_UnmapFile(&m);
  }
  // No limit: any regular file.
  void *data = nullptr;
  size_t size = 0;
  EXPECT_EQ(Plat_ReadSmallFileHost((dir.path + "big.txt").c_str(), 0, &data, &size), PLAT_READ_OK);
  EXPECT_EQ(size, 100u);
  free(data);
  // A file that exists but cannot be opened (not for root, which reads anything).
  if (geteuid() != 0) {
    chmod((dir.path + "small.txt").c_str(), 0);
    EXPECT_EQ(Plat_ReadSmallFileHost((dir.path + "small.txt").c_str(), 64, &data, &size),
              PLAT_READ_FAILED);
    EXPECT_STREQ(Plat_ReadProblem(PLAT_READ_FAILED, EACCES), strerror(EACCES));
  }
  EXPECT_STREQ(Plat_ReadProblem(PLAT_READ_NOT_REGULAR, 0), "not a regular file");
}

TEST(PlatFiles, ProgramDir) {
  std::string dir = Plat_ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  struct stat sb;
  EXPECT_EQ(stat((dir + "test_platform").c_str(), &sb), 0);
}

TEST(PlatText, Conversions) {
  char utf8[64];
  char sjis[64];
  uint16_t wide[16];
  // "あA" and a half-width katakana ｱ (one byte in Shift-JIS, three in UTF-8)
  EXPECT_EQ(Plat_SjisToUtf8("\x82\xA0" "A\xB1", utf8, sizeof utf8), 7);
  EXPECT_STREQ(utf8, "\xE3\x81\x82" "A\xEF\xBD\xB1");
  EXPECT_EQ(Plat_Utf8ToSjis(utf8, sjis, sizeof sjis), 4);
  EXPECT_STREQ(sjis, "\x82\xA0" "A\xB1");
  ASSERT_EQ(Plat_SjisToUtf16(SJIS_HYOUJI, wide, 16), 2);
  EXPECT_EQ(wide[0], 0x8868);
  EXPECT_EQ(wide[1], 0x793A);
  EXPECT_EQ(wide[2], 0);
  EXPECT_EQ(Plat_Utf16ToSjis(wide, sjis, sizeof sjis), 4);
  EXPECT_STREQ(sjis, SJIS_HYOUJI);
  // The caption of error boxes: "エラー"
  EXPECT_EQ(Plat_SjisToUtf8("\x83\x47\x83\x89\x81\x5B", utf8, sizeof utf8), 9);
  EXPECT_STREQ(utf8, "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC");

  // Does not fit: -1 and an empty terminated result. Exactly fitting works.
  EXPECT_EQ(Plat_SjisToUtf8("\x82\xA0\x82\xA0", utf8, 6), -1);
  EXPECT_EQ(utf8[0], 0);
  EXPECT_EQ(Plat_SjisToUtf8("\x82\xA0\x82\xA0", utf8, 7), 6);
  EXPECT_EQ(Plat_SjisToUtf16("\x82\xA0\x82\xA0", wide, 2), -1);
  EXPECT_EQ(Plat_SjisToUtf8("", utf8, 1), 0);
  EXPECT_EQ(Plat_SjisToUtf8("x", utf8, 0), -1);
  // Not convertible: a cut character, invalid UTF-8, a character CP932 lacks.
  EXPECT_EQ(Plat_SjisToUtf8("ab\x82", utf8, sizeof utf8), -1);
  EXPECT_EQ(Plat_Utf8ToSjis("\xC3\x28", sjis, sizeof sjis), -1);
  EXPECT_EQ(Plat_Utf8ToSjis("\xF0\x9F\x98\x80", sjis, sizeof sjis), -1);  // an emoji
}

TEST(PlatText, SingleCharacters) {
  struct Case {
    const char *bytes;
    int len;
    uint32_t cp;
  } cases[] = {
      {"A", 1, 'A'},           {"\x82\xA0", 2, 0x3042},  {"\xB1", 1, 0xFF71},
      {"\x81\x40", 2, 0x3000},  {"\x88\x9F", 2, 0x4E9C},  {"\x82", 1, 0},
      {"\x82\xA0", 1, 0},       {"AB", 2, 0},  // two characters are not one
      {"\xFF\xFF", 2, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Plat_SjisCharToUnicode((const uint8_t *)c.bytes, c.len), c.cp) << c.bytes;
  EXPECT_EQ(Plat_SjisCharToUnicode(nullptr, 1), 0u);
}

static std::string g_hook_text, g_hook_caption;
static int g_hook_style;
static int Hook(const char *text, const char *caption, int style) {
  g_hook_text = text;
  g_hook_caption = caption;
  g_hook_style = style;
  return PLAT_IDYES;
}
static std::string g_shown_text;
static int Presenter(const char *utf8_text, const char *, int) {
  g_shown_text = utf8_text;
  return PLAT_IDNO;
}

TEST(PlatMessage, HookPresenterAndStderr) {
  const char *caption = "\x83\x47\x83\x89\x81\x5B";  // エラー
  testing::internal::CaptureStderr();
  Plat_SetMessageHook(Hook);
  EXPECT_EQ(Plat_MessageBox("Error in Sys_Init()", caption, PLAT_MB_ICONSTOP), PLAT_IDYES);
  Plat_SetMessageHook(nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_hook_text, "Error in Sys_Init()");
  EXPECT_EQ(g_hook_caption, caption);
  EXPECT_EQ(g_hook_style, PLAT_MB_ICONSTOP);
  EXPECT_NE(err.find("\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC"), std::string::npos) << err;
  EXPECT_NE(err.find("Error in Sys_Init()"), std::string::npos);

  testing::internal::CaptureStderr();
  Plat_SetMessagePresenter(Presenter);
  EXPECT_EQ(Plat_MessageBox("\x82\xA0", "c", PLAT_MB_OK), PLAT_IDNO);
  EXPECT_EQ(g_shown_text, "\xE3\x81\x82");
  Plat_SetMessagePresenter(nullptr);
  // Nobody to answer: OK for an OK box, No for a question. Broken text still gets written.
  EXPECT_EQ(Plat_MessageBox("ok?", "c", PLAT_MB_OK), PLAT_IDOK);
  EXPECT_EQ(Plat_MessageBox("yes?", "c", PLAT_MB_YESNO | PLAT_MB_ICONWARNING), PLAT_IDNO);
  EXPECT_EQ(Plat_MessageBox("bad \x82", "c", PLAT_MB_OK), PLAT_IDOK);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("bad ?"), std::string::npos) << err;
}

TEST(PlatLibrary, BareNamesBesideTheProgramFirst) {
  void *lib = Plat_LoadLibrary("PlatProbe.ovl");
  ASSERT_NE(lib, nullptr);
  typedef int (*Answer)(void);
  Answer f = (Answer)Plat_GetProc(lib, "probe_answer");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(), 42);
  EXPECT_EQ(Plat_GetProc(lib, "no_such_symbol"), nullptr);
  Plat_FreeLibrary(lib);
  std::string full = std::string(Plat_ProgramDir()) + "PlatProbe.ovl";
  lib = Plat_LoadLibrary(full.c_str());
  EXPECT_NE(lib, nullptr);
  Plat_FreeLibrary(lib);
  EXPECT_EQ(Plat_LoadLibrary("NoSuchLibrary.ovl"), nullptr);
  EXPECT_EQ(Plat_LoadLibrary(""), nullptr);
  Plat_FreeLibrary(nullptr);
}

static int ProbeAnswer(const char *name) {
  void *lib = Plat_LoadLibrary(name);
  if (!lib) return -1;
  typedef int (*Answer)(void);
  Answer f = (Answer)Plat_GetProc(lib, "probe_answer");
  int answer = f ? f() : -2;
  Plat_FreeLibrary(lib);
  return answer;
}

// The build puts a PlatProbe.ovl answering 43 and a PlatProbeLib.ovl answering 7 into
// <program folder>/../lib/tovan/, the installed layout.
TEST(PlatLibrary, InstalledLibraryFolderAfterTheProgramsFolder) {
  EXPECT_EQ(ProbeAnswer("PlatProbe.ovl"), 42);  // beside the program wins
  EXPECT_EQ(ProbeAnswer("PlatProbeLib.ovl"), 7);
}

TEST(PlatLibrary, NeverFromTheCurrentFolder) {
  TempDir dir;
  std::string probe = std::string(Plat_ProgramDir()) + "PlatProbe.ovl";
  mkdir((dir.path + "lib").c_str(), 0777);
  mkdir((dir.path + "lib/tovan").c_str(), 0777);
  mkdir((dir.path + "bin").c_str(), 0777);
  for (const char *copy : {"PlatPlanted.ovl", "lib/tovan/PlatPlanted.ovl"})
    ASSERT_EQ(system(("cp '" + probe + "' '" + dir.path + copy + "'").c_str()), 0);
  char old_cwd[4096];
  ASSERT_TRUE(getcwd(old_cwd, sizeof old_cwd));
  ASSERT_EQ(chdir((dir.path + "bin").c_str()), 0);
  void *planted = Plat_LoadLibrary("PlatPlanted.ovl");
  ASSERT_EQ(chdir(".."), 0);
  void *planted_here = Plat_LoadLibrary("PlatPlanted.ovl");
  // A relative path would be found from the current folder too.
  void *relative = Plat_LoadLibrary("./PlatPlanted.ovl");
  void *relative_lib = Plat_LoadLibrary("lib\\tovan\\PlatPlanted.ovl");
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_EQ(planted, nullptr);
  EXPECT_EQ(planted_here, nullptr);
  EXPECT_EQ(relative, nullptr);
  EXPECT_EQ(relative_lib, nullptr);
  void *absolute = Plat_LoadLibrary((dir.path + "PlatPlanted.ovl").c_str());
  EXPECT_NE(absolute, nullptr) << "an absolute path is taken as it stands";
  Plat_FreeLibrary(absolute);
  // Where a missing library was looked for, the installed folder as it resolves.
  char places[8192];
  ASSERT_TRUE(Plat_LibraryPlaces("NoSuch.ovl", places, sizeof places));
  std::string bin = Plat_ProgramDir();
  char *lib_dir = realpath((bin + "../lib/tovan").c_str(), nullptr);
  ASSERT_NE(lib_dir, nullptr);
  EXPECT_EQ(std::string(places), bin + "NoSuch.ovl, " + lib_dir + "/NoSuch.ovl");
  free(lib_dir);
}

TEST(PlatPower, BatteryFromPowerSupplyFolder) {
  TempDir dir;
  Plat_SetPowerSupplyDir(dir.path.c_str());
  EXPECT_EQ(Plat_BatteryPercent(), -1);  // no supplies
  mkdir((dir.path + "AC").c_str(), 0777);
  WriteFile(dir.path + "AC/type", "Mains\n");
  EXPECT_EQ(Plat_BatteryPercent(), -1);
  mkdir((dir.path + "BAT0").c_str(), 0777);
  WriteFile(dir.path + "BAT0/type", "Battery\n");
  EXPECT_EQ(Plat_BatteryPercent(), -1);  // a battery without a capacity
  WriteFile(dir.path + "BAT0/capacity", "87\n");
  EXPECT_EQ(Plat_BatteryPercent(), 87);
  WriteFile(dir.path + "BAT0/capacity", "130\n");
  EXPECT_EQ(Plat_BatteryPercent(), 100);
  Plat_SetPowerSupplyDir("/nonexistent/power");
  EXPECT_EQ(Plat_BatteryPercent(), -1);
  Plat_SetPowerSupplyDir(nullptr);
  int real = Plat_BatteryPercent();
  EXPECT_TRUE(real == -1 || (real >= 0 && real <= 100));
}

// ---- Safe replacement ---------------------------------------------------------------------

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

static std::string ReadHostFile(const std::string &host_path) {
  std::string s;
  FILE *f = fopen(host_path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

static int CountEntries(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) n++;
  closedir(d);
  return n;
}

TEST(PlatReplace, NewFileAppearsOnlyOnCommitAndAbortKeepsTheOld) {
  TempDir dir;
  std::string target = dir.path + "out.bin";
  WriteFile(target, "old");
  PlatReplace r;
  FILE *f = Plat_ReplaceBeginHost(&r, target.c_str());
  ASSERT_TRUE(f);
  fputs("new contents", f);
  EXPECT_EQ(ReadHostFile(target), "old");  // not in place before the commit
  Plat_ReplaceAbort(&r);
  EXPECT_EQ(ReadHostFile(target), "old");
  EXPECT_EQ(CountEntries(dir.path), 1);  // no temporary file left

  ASSERT_TRUE(Plat_WriteFileSafeHost(target.c_str(), "new", 3));
  EXPECT_EQ(ReadHostFile(target), "new");
  EXPECT_EQ(CountEntries(dir.path), 1);
  // A Shift-JIS name goes through the same path conversion as every other file.
  ASSERT_TRUE(Plat_WriteFileSafe((dir.path + SJIS_HYOUJI + ".txt").c_str(), "x", 1));
  EXPECT_EQ(ReadHostFile(dir.path + UTF8_HYOUJI + ".txt"), "x");
  // A folder is never replaced.
  mkdir((dir.path + "sub").c_str(), 0777);
  EXPECT_FALSE(Plat_WriteFileSafeHost((dir.path + "sub").c_str(), "x", 1));
  EXPECT_FALSE(Plat_WriteFileSafeHost((dir.path + "missing/x").c_str(), "x", 1));
}

TEST(PlatReplace, LinkPlantedAtTheTargetIsReplacedNotFollowed) {
  TempDir dir;
  std::string outside = dir.path + "outside.txt", target = dir.path + "tovan.sav";
  WriteFile(outside, "keep me");
  ASSERT_EQ(symlink(outside.c_str(), target.c_str()), 0);
  ASSERT_TRUE(Plat_WriteFileSafeHost(target.c_str(), "save", 4));
  EXPECT_EQ(ReadHostFile(outside), "keep me");
  struct stat sb;
  ASSERT_EQ(lstat(target.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(ReadHostFile(target), "save");
}

TEST(PlatReplace, FullDiskKeepsThePreviousFileAndLeavesNoTemporary) {
  TempDir dir;
  std::string target = dir.path + "tovan.dat";
  std::string old(10000, 'o');
  WriteFile(target, old);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child may write at most 4 KiB per file: the 64 KiB write cannot complete.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string big(65536, 'n');
    _exit(Plat_WriteFileSafeHost(target.c_str(), big.data(), big.size()) ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a write that ran out of room was reported as done";
  EXPECT_EQ(ReadHostFile(target), old);
  EXPECT_EQ(CountEntries(dir.path), 1);
}

TEST(PlatReplace, ScratchFileNeverWritesThroughAPlantedLink) {
  TempDir dir;
  std::string outside = dir.path + "outside.txt", scratch = dir.path + "x__tmp.dmk";
  WriteFile(outside, "keep me");
  ASSERT_EQ(symlink(outside.c_str(), scratch.c_str()), 0);
  FILE *f = Plat_FOpenScratch(scratch.c_str());
  ASSERT_TRUE(f);
  fputs("scratch", f);
  fclose(f);
  EXPECT_EQ(ReadHostFile(outside), "keep me");
  EXPECT_EQ(ReadHostFile(scratch), "scratch");
  mkdir((dir.path + "d").c_str(), 0777);
  EXPECT_EQ(Plat_FOpenScratch((dir.path + "d").c_str()), nullptr);
}

// ---- The user's folders -------------------------------------------------------------------

struct EnvCase {
  const char *config, *data, *pictures;  // XDG values; null = unset
  int kind;
  const char *want;  // with $HOME for the home folder
};

TEST(PlatUserDir, FollowsTheXdgVariablesAndFallsBackToHome) {
  TempDir home;
  std::string h = home.path.substr(0, home.path.size() - 1);
  mkdir((h + "/cfg").c_str(), 0777);
  WriteFile(h + "/cfg/user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  mkdir((h + "/fifocfg").c_str(), 0777);
  ASSERT_EQ(mkfifo((h + "/fifocfg/user-dirs.dirs").c_str(), 0600), 0);
  const EnvCase cases[] = {
      {nullptr, nullptr, nullptr, PLAT_DIR_CONFIG, "$HOME/.config/tovan/"},
      {"/x/conf", nullptr, nullptr, PLAT_DIR_CONFIG, "/x/conf/tovan/"},
      {"relative", nullptr, nullptr, PLAT_DIR_CONFIG, "$HOME/.config/tovan/"},
      {nullptr, nullptr, nullptr, PLAT_DIR_DATA, "$HOME/.local/share/tovan/"},
      {nullptr, "/d/", nullptr, PLAT_DIR_DATA, "/d/tovan/"},
      {nullptr, nullptr, nullptr, PLAT_DIR_PICTURES, "$HOME/Pictures/tovan/"},
      {nullptr, nullptr, "/p", PLAT_DIR_PICTURES, "/p/tovan/"},
      {"$HOME/cfg", nullptr, nullptr, PLAT_DIR_PICTURES, "$HOME/Bilder/tovan/"},
      // A FIFO at user-dirs.dirs is not read (nor waited on).
      {"$HOME/fifocfg", nullptr, nullptr, PLAT_DIR_PICTURES, "$HOME/Pictures/tovan/"},
  };
  auto expand = [&](const char *v) {
    std::string s = v;
    size_t at = s.find("$HOME");
    if (at != std::string::npos) s.replace(at, 5, h);
    return s;
  };
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", h.c_str(), 1);
  for (const EnvCase &c : cases) {
    auto put = [&](const char *name, const char *v) {
      if (v) setenv(name, expand(v).c_str(), 1);
      else unsetenv(name);
    };
    put("XDG_CONFIG_HOME", c.config);
    put("XDG_DATA_HOME", c.data);
    put("XDG_PICTURES_DIR", c.pictures);
    char out[4096];
    ASSERT_TRUE(Plat_UserDir(c.kind, out, sizeof out));
    EXPECT_EQ(std::string(out), expand(c.want)) << "kind " << c.kind;
  }
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_PICTURES_DIR");
  setenv("HOME", saved_home.c_str(), 1);

  EXPECT_TRUE(Plat_MkDirsHost((h + "/a/b/c").c_str()));
  struct stat sb;
  EXPECT_EQ(stat((h + "/a/b/c").c_str(), &sb), 0);
  WriteFile(h + "/file", "x");
  EXPECT_FALSE(Plat_MkDirsHost((h + "/file/sub").c_str()));
}
