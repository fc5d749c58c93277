// tovan-arc run as a program: pack, list and extract round trip, and clear failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

// Runs the built tovan-arc program through command lines and judges it from outside, by its exit
// code, its printed text and the files it leaves. Each test works in its own TempDir, fills it
// with input files or a hand-built archive, runs the tool and then reads the results back. The
// tests hold the tool to three exit codes: 0 for success, 1 for an operation that failed and 2 for
// a wrong command line.
typedef std::vector<uint8_t> Bytes;

struct ToolRun {
  int status;  // exit code, or -1 when the program did not exit normally (a crash)
  // Holds standard output and error output together, so checks need not know which of the two a
  // message went to.
  std::string out;
};

// The arguments go into the command line unquoted, so paths and names passed here must be free of
// spaces and shell characters.
static ToolRun Tool(const std::string &args) {
  TestCommandRun r = TestRunCommand(std::string(TOVAN_BIN) + "/tovan-arc " + args + " 2>&1");
  return ToolRun{r.status, r.out};
}

// A failed ASSERT_TRUE returns from this helper only; the calling test carries on without the
// file. Empty content still creates the file.
static void WriteAll(const std::string &path, const Bytes &b) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}
// A missing file and an empty one both give an empty result, so tests that must tell them apart
// use stat.
static Bytes ReadAll(const std::string &path) {
  Bytes b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  // Must be an int: in a narrower type the byte 0xFF could be mistaken for EOF and end the read
  // early.
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}
static Bytes Str(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(ArcTool, PackListExtractRoundTrip) {
  TempDir dir;
  std::string in = dir.path + "in/";
  mkdir(in.c_str(), 0777);
  Bytes picture(70000);
  for (size_t i = 0; i < picture.size(); i++) picture[i] = (uint8_t)((i * 31) ^ (i >> 7));
  WriteAll(in + "boot.wbi", Str("script text"));
  WriteAll(in + "Pic.wbm", picture);
  WriteAll(in + "\xE8\xA1\xA8.dmk", Str("sjis"));  // 表.dmk: trail byte 0x5C in Shift-JIS
  WriteAll(in + "empty.dmk", Bytes());

  ToolRun pack = Tool("pack " + in + " " + dir.path + "tovan.dat");
  ASSERT_EQ(pack.status, 0) << pack.out;
  // The report gives the entries, their own bytes and what the archive takes on disk.
  struct stat packed;
  ASSERT_EQ(stat((dir.path + "tovan.dat").c_str(), &packed), 0);
  // 70015 is the sum of the inputs: 70000 for the picture, 11 for "script text", 4 for "sjis" and
  // 0 for the empty file.
  EXPECT_NE(pack.out.find("packed 4 entries (70015 bytes) into " + dir.path + "tovan.dat: " +
                          std::to_string(packed.st_size) + " bytes"),
            std::string::npos)
      << pack.out;
  // The directory and the entry headers add bytes of their own, so the total falls below 70015
  // only if compression really saves space.
  EXPECT_LT(packed.st_size, 70015);
  ToolRun list = Tool("list " + dir.path + "tovan.dat");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("BOOT.WBI"), std::string::npos) << list.out;
  // The run of spaces is part of the check, so a change to the column widths of the listing has to
  // be made here too.
  EXPECT_NE(list.out.find("PIC.WBM                               1"), std::string::npos)
      << list.out;  // compressed
  EXPECT_NE(list.out.find("\xE8\xA1\xA8.DMK"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("4 entries"), std::string::npos);

  // Neither "out" nor "one" exists beforehand; extract has to create its target folder. Extracted
  // files carry the upper-case entry names.
  ToolRun all = Tool("extract " + dir.path + "tovan.dat " + dir.path + "out");
  ASSERT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(ReadAll(dir.path + "out/PIC.WBM"), picture);
  EXPECT_EQ(ReadAll(dir.path + "out/BOOT.WBI"), Str("script text"));
  EXPECT_EQ(ReadAll(dir.path + "out/\xE8\xA1\xA8.DMK"), Str("sjis"));
  struct stat sb;
  ASSERT_EQ(stat((dir.path + "out/EMPTY.DMK").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 0);

  // One entry by name, in any case; an unknown name is an error.
  ToolRun one = Tool("extract " + dir.path + "tovan.dat " + dir.path + "one boot.wbi");
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(ReadAll(dir.path + "one/BOOT.WBI"), Str("script text"));
  ToolRun missing = Tool("extract " + dir.path + "tovan.dat " + dir.path + "one NOPE.WBI");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("no entry named NOPE.WBI"), std::string::npos) << missing.out;

  // Packing the same folder again gives the same bytes.
  ASSERT_EQ(Tool("pack " + in + " " + dir.path + "again.dat").status, 0);
  EXPECT_EQ(ReadAll(dir.path + "again.dat"), ReadAll(dir.path + "tovan.dat"));
}

TEST(ArcTool, DamagedArchivesFailCleanly) {
  TempDir dir;
  std::string in = dir.path + "in/";
  mkdir(in.c_str(), 0777);
  Bytes data(20000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * i >> 5);
  WriteAll(in + "A.WBM", data);
  WriteAll(in + "B.WBM", Str("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
  ASSERT_EQ(Tool("pack " + in + " " + dir.path + "good.dat").status, 0);
  Bytes good = ReadAll(dir.path + "good.dat");

  // Expected exit codes of list and extract; ANY_CLEAN = 0 or 1, never a crash ("list" reads
  // headers only, and a changed byte inside a stream may still decode).
  enum { ANY_CLEAN = -2 };
  // Positions follow the layout: a 12-byte header, two 40-byte records, then the first entry at 92
  // with its 16-byte header and its stream at 108. Setting byte 9 turns the count 2 into 0x7F02,
  // or 32514 records, far more than the file holds. Setting the second byte of the decoded length
  // turns 20000 (0x4E20) into 0x7F20, or 32544, more than the stream yields; list still succeeds
  // there, extract does not.
  struct Case {
    const char *name;
    size_t keep;  // bytes kept (0 = all)
    size_t flip;  // byte position to change (0 with value 0 = none)
    uint8_t value;
    int list_status, extract_status;
  } cases[] = {
      {"cut in the directory", 40, 0, 0, 1, 1},
      {"cut in an entry", 200, 0, 0, 1, 1},
      {"count too large", 0, 9, 0x7F, 1, 1},
      {"offset far away", 0, 12 + 32 + 3, 0x40, 1, 1},
      {"stream damaged", 0, 12 + 80 + 16 + 30, 0x55, 0, ANY_CLEAN},
      {"decoded length grown", 0, 12 + 80 + 8 + 1, 0x7F, 0, 1},
      {"bad signature", 0, 0, 'X', 1, 1},
  };
  for (const Case &c : cases) {
    Bytes bad = good;
    if (c.keep) bad.resize(c.keep);
    // Testing both fields lets the signature case change byte 0, while a row with 0 and 0 changes
    // nothing.
    if (c.flip || c.value) bad[c.flip] = c.value;
    WriteAll(dir.path + "bad.dat", bad);
    ToolRun list = Tool("list " + dir.path + "bad.dat");
    ToolRun ext = Tool("extract " + dir.path + "bad.dat " + dir.path + "out");
    EXPECT_EQ(list.status, c.list_status) << c.name << "\n" << list.out;
    if (c.extract_status == ANY_CLEAN) {
      // A crash is reported as -1 and so fails this check.
      EXPECT_TRUE(ext.status == 0 || ext.status == 1) << c.name << "\n" << ext.out;
    } else {
      EXPECT_EQ(ext.status, c.extract_status) << c.name << "\n" << ext.out;
      EXPECT_NE(ext.out.find("tovan-arc: "), std::string::npos) << c.name;
    }
  }
}

TEST(ArcTool, RefusesUnsafeNamesAndBadInput) {
  TempDir dir;
  // An archive whose entry names would leave the output folder.
  Bytes arc(12 + 40 * 2, 0);
  memcpy(arc.data(), "QVRDATA", 8);
  arc[8] = 2;
  const char *names[] = {"..", "A\\B"};
  for (int i = 0; i < 2; i++) {
    memcpy(&arc[12 + 40 * i], names[i], strlen(names[i]));
    // The offset is taken before the entry is appended, so the entries start at 92 and 109. Each
    // is 17 bytes: a 16-byte header and one data byte.
    uint32_t off = (uint32_t)arc.size(), size = 17;
    memcpy(&arc[12 + 40 * i + 32], &off, 4);
    memcpy(&arc[12 + 40 * i + 36], &size, 4);
    // After the tag come three little-endian fields: method 0 (stored), decoded length 1 and
    // stored length 1.
    Bytes entry = {'D', 'M', 'K', 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'z'};
    arc.insert(arc.end(), entry.begin(), entry.end());
  }
  WriteAll(dir.path + "evil.dat", arc);
  // A name holding terminal controls is listed with them escaped, never raw.
  Bytes ctl = arc;
  // Eight bytes are the seven characters and the terminator, written over the first name, "..".
  memcpy(&ctl[12], "A\x1B[2J\nB", 8);
  WriteAll(dir.path + "ctl.dat", ctl);
  ToolRun shown = Tool("list " + dir.path + "ctl.dat");
  EXPECT_EQ(shown.out.find('\x1B'), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("A\\x1B[2J\\x0AB"), std::string::npos) << shown.out;
  ToolRun ext = Tool("extract " + dir.path + "evil.dat " + dir.path + "out");
  EXPECT_EQ(ext.status, 1) << ext.out;
  EXPECT_NE(ext.out.find("not a plain file name"), std::string::npos) << ext.out;
  struct stat sb;
  EXPECT_NE(stat((dir.path + "out/A/B").c_str(), &sb), 0);
  EXPECT_NE(stat((dir.path + "A").c_str(), &sb), 0);

  std::string clash = dir.path + "clash/";
  mkdir(clash.c_str(), 0777);
  // Needs a case-sensitive file system, where both files can exist; they collide only once their
  // names are upper-cased.
  WriteAll(clash + "a.txt", Str("1"));
  WriteAll(clash + "A.TXT", Str("2"));
  ToolRun r = Tool("pack " + clash + " " + dir.path + "x.dat");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("same entry name"), std::string::npos) << r.out;

  std::string longn = dir.path + "long/";
  mkdir(longn.c_str(), 0777);
  // The name field has 32 bytes including the terminator, so 32 letters are one too many.
  WriteAll(longn + std::string(32, 'n'), Str("1"));
  r = Tool("pack " + longn + " " + dir.path + "x.dat");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("longer than 31 bytes"), std::string::npos) << r.out;
  // Covers both refused packs above: neither may leave an archive or a scratch file.
  EXPECT_NE(stat((dir.path + "x.dat").c_str(), &sb), 0);
  EXPECT_NE(stat((dir.path + "__tmp.dmk").c_str(), &sb), 0);

  EXPECT_EQ(Tool("pack " + dir.path + "absent/ " + dir.path + "x.dat").status, 1);
  EXPECT_EQ(Tool("list " + dir.path + "absent.dat").status, 1);
  EXPECT_EQ(Tool("list").status, 2);
  EXPECT_EQ(Tool("frobnicate").status, 2);
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("extract"), std::string::npos);
}

TEST(ArcTool, LinksPlantedInTheOutputFolderAreReplacedNotFollowed) {
  TempDir dir;
  std::string src = dir.path + "src/", out = dir.path + "out/";
  mkdir(src.c_str(), 0777);
  mkdir(out.c_str(), 0777);
  WriteAll(src + "A.TXT", Str("new a"));
  WriteAll(src + "B.TXT", Str("new b"));
  WriteAll(dir.path + "victim", Str("keep me"));
  // pack: the scratch file beside the archive and the archive itself are planted links.
  std::string victim = dir.path + "victim";
  ASSERT_EQ(symlink(victim.c_str(), (out + "__tmp.dmk").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (out + "x.dat").c_str()), 0);
  ToolRun r = Tool("pack " + src + " " + out + "x.dat");
  ASSERT_EQ(r.status, 0) << r.out;
  // extract: the entries' names are planted links.
  ASSERT_EQ(symlink(victim.c_str(), (out + "A.TXT").c_str()), 0);
  // This link dangles, so writing through it would create "absent", whereas the A.TXT link would
  // overwrite an existing file.
  ASSERT_EQ(symlink((dir.path + "absent").c_str(), (out + "B.TXT").c_str()), 0);
  r = Tool("extract " + out + "x.dat " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  // One check covers both commands, since three of the planted links point at this file.
  EXPECT_EQ(ReadAll(victim), Str("keep me"));
  struct stat sb;
  EXPECT_NE(lstat((dir.path + "absent").c_str(), &sb), 0) << "a dangling link was followed";
  for (const char *name : {"x.dat", "A.TXT", "B.TXT"}) {
    // lstat looks at the link itself; stat would report the target and hide a link left in place.
    ASSERT_EQ(lstat((out + name).c_str(), &sb), 0) << name;
    EXPECT_TRUE(S_ISREG(sb.st_mode)) << name << " is still a link";
  }
  EXPECT_EQ(ReadAll(out + "A.TXT"), Str("new a"));
  EXPECT_EQ(ReadAll(out + "B.TXT"), Str("new b"));
  EXPECT_NE(lstat((out + "__tmp.dmk").c_str(), &sb), 0) << "the scratch file stays behind";
}
