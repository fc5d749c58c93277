// The tools that pack a folder say so when reading the folder fails, instead of packing part of
// it or reporting an empty folder: each tool runs with every folder read failing (a preloaded
// readdir), then as a control on the same folder without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/common/temp_dir.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun Shell(const std::string &cmd) {
  ToolRun r{-1, ""};
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(FolderRead, AFailedReadIsReportedAndNothingIsWritten) {
  TempDir dir;
  std::string in = dir.path + "in/";
  ASSERT_EQ(mkdir(in.c_str(), 0777), 0);
  FILE *f = fopen((in + "BOOT.WBI").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("script bytes", f);
  fclose(f);
  // The sanitizer runtime wants to be the first library; the preloaded one takes no memory.
  const std::string fail = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" TOVAN_READDIR_FAIL " ";
  const std::string bin = TOVAN_BIN;
  struct Case {
    const char *tool;
    std::string args, out;
  } cases[] = {
      {"tovan-wbpack", "'" + in + "' '" + dir.path + "a.WBP'", dir.path + "a.WBP"},
      {"tovan-arc", "pack '" + in + "' '" + dir.path + "b.dat'", dir.path + "b.dat"},
  };
  for (const Case &c : cases) {
    ToolRun r = Shell(fail + bin + "/" + c.tool + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.tool << ": " << r.out;
    EXPECT_NE(r.out.find("cannot read"), std::string::npos) << c.tool << ": " << r.out;
    EXPECT_NE(r.out.find("Input/output error"), std::string::npos) << c.tool << ": " << r.out;
    EXPECT_EQ(r.out.find("holds no files"), std::string::npos) << c.tool << ": " << r.out;
    struct stat sb;
    EXPECT_NE(stat(c.out.c_str(), &sb), 0) << c.tool << " wrote " << c.out;

    ToolRun control = Shell(bin + "/" + c.tool + " " + c.args);
    EXPECT_EQ(control.status, 0) << c.tool << ": " << control.out;
    EXPECT_EQ(stat(c.out.c_str(), &sb), 0) << c.tool;
  }
}

}  // namespace
