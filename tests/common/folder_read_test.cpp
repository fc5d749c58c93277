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

// A tool's run with what it printed on both streams.
TestCommandRun Shell(const std::string &cmd) { return TestRunCommand(cmd + " 2>&1"); }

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
    TestCommandRun r = Shell(fail + bin + "/" + c.tool + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.tool << ": " << r.out;
    EXPECT_NE(r.out.find("cannot read"), std::string::npos) << c.tool << ": " << r.out;
    EXPECT_NE(r.out.find("Input/output error"), std::string::npos) << c.tool << ": " << r.out;
    EXPECT_EQ(r.out.find("holds no files"), std::string::npos) << c.tool << ": " << r.out;
    struct stat sb;
    EXPECT_NE(stat(c.out.c_str(), &sb), 0) << c.tool << " wrote " << c.out;

    TestCommandRun control = Shell(bin + "/" + c.tool + " " + c.args);
    EXPECT_EQ(control.status, 0) << c.tool << ": " << control.out;
    EXPECT_EQ(stat(c.out.c_str(), &sb), 0) << c.tool;
  }
}

}  // namespace
