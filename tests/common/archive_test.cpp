// The archive file: writer and reader together, and the reader against damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "common/archive.h"

typedef std::vector<uint8_t> Bytes;

static Bytes ReadAll(const std::string &path) {
  Bytes b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}
static void WriteAll(const std::string &path, const Bytes &b) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}
static bool Exists(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

static void Open(const TempDir &dir, const char *name = "tovan.dat") {
  Arc_Close();
  Arc_ReadDirectory(dir.path.c_str(), name);
  ArcFile_Open();
}

static Bytes Load(const char *name, bool *found = nullptr) {
  uint32_t len = 77;
  uint8_t *p = Arc_Load(name, &len);
  if (found) *found = p != nullptr;
  Bytes b;
  if (p) b.assign(p, p + len);
  else EXPECT_EQ(len, 0u);
  free(p);
  return b;
}

static void Put32(Bytes *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

// A hand-made archive: entries given as raw bytes after their header, records patched freely.
struct RawEntry {
  std::string name;
  uint32_t method;
  Bytes data;          // stored bytes
  uint32_t decoded;    // decoded length to claim
  const char *tag;     // "DMK" normally
};
static Bytes BuildRaw(const std::vector<RawEntry> &entries) {
  size_t n = entries.size();
  Bytes b(12 + 40 * n, 0);
  memcpy(b.data(), "QVRDATA", 8);
  Put32(&b, 8, (uint32_t)n);
  for (size_t i = 0; i < n; i++) {
    const RawEntry &e = entries[i];
    size_t rec = 12 + 40 * i;
    memcpy(&b[rec], e.name.c_str(), e.name.size() < 32 ? e.name.size() : 31);
    Put32(&b, rec + 32, (uint32_t)b.size());
    Put32(&b, rec + 36, (uint32_t)(16 + e.data.size()));
    size_t at = b.size();
    b.resize(at + 16);
    memcpy(&b[at], e.tag, 4);
    Put32(&b, at + 4, e.method);
    Put32(&b, at + 8, e.decoded);
    Put32(&b, at + 12, (uint32_t)e.data.size());
    b.insert(b.end(), e.data.begin(), e.data.end());
  }
  return b;
}

TEST(Archive, WriteThenReadBack) {
  TempDir dir;
  Bytes big(300000);
  for (size_t i = 0; i < big.size(); i++) big[i] = (uint8_t)(i % 251 ^ (i >> 10));
  ASSERT_EQ(Arc_BeginWrite(dir.path.c_str()), 1);
  EXPECT_TRUE(Exists(dir.path + "__tmp.dmk"));
  // Added out of order and in lower case; the directory comes out sorted and upper-cased.
  EXPECT_EQ(Arc_AddEntry("zeta.wbm", big.data(), (int32_t)big.size(), 1), 1);
  EXPECT_EQ(Arc_AddEntry("boot.wbi", (const uint8_t *)"script", 6, 1), 1);
  EXPECT_EQ(Arc_AddEntry("\x82\xA0.WBM", (const uint8_t *)"\xFF\x80", 2, 1), 1);
  EXPECT_EQ(Arc_AddEntry("PLAIN.DMK", (const uint8_t *)"abc", 3, 0), 1);
  EXPECT_EQ(Arc_AddEntry("EMPTY.WBM", nullptr, 0, 1), 0);  // nothing to compress: left out
  ASSERT_EQ(Arc_FinishWrite((dir.path + "tovan.dat").c_str()), 1);
  EXPECT_FALSE(Exists(dir.path + "__tmp.dmk"));

  Bytes file = ReadAll(dir.path + "tovan.dat");
  ASSERT_GE(file.size(), 12u + 4 * 40);
  EXPECT_EQ(memcmp(file.data(), "QVRDATA\0\x04\0\0\0", 12), 0);
  const char *order[] = {"BOOT.WBI", "PLAIN.DMK", "ZETA.WBM", "\x82\xA0.WBM"};  // unsigned order
  uint32_t expect_offset_min = 12 + 4 * 40;
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ((const char *)&file[12 + 40 * i], order[i]);
    uint32_t off;
    memcpy(&off, &file[12 + 40 * i + 32], 4);
    EXPECT_GE(off, expect_offset_min);
  }
  // Entries lie in the order they were added: the big one first, right after the directory.
  uint32_t first;
  memcpy(&first, &file[12 + 40 * 2 + 32], 4);
  EXPECT_EQ(first, 12u + 4 * 40);

  Open(dir);
  EXPECT_EQ(Arc_EntryCount(), 4);
  EXPECT_EQ(Load("ZETA.WBM"), big);
  EXPECT_EQ(Load("BOOT.WBI"), Bytes({'s', 'c', 'r', 'i', 'p', 't'}));
  EXPECT_EQ(Load("\x82\xA0.WBM"), Bytes({0xFF, 0x80}));
  EXPECT_EQ(Load("PLAIN.DMK"), Bytes({'a', 'b', 'c'}));
  bool found = true;
  Load("boot.wbi", &found);  // lookups compare exactly; callers upper-case first
  EXPECT_FALSE(found);
  Load("NOPE", &found);
  EXPECT_FALSE(found);
  // The directory stays after closing, but nothing loads without the mapping.
  Arc_Close();
  EXPECT_EQ(Arc_EntryCount(), 4);
  Load("BOOT.WBI", &found);
  EXPECT_FALSE(found);
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Load("BOOT.WBI").size(), 6u);
  Arc_Close();
}

TEST(Archive, NamesAreCutAndCased) {
  TempDir dir;
  std::string long_name = "abcdefghijklmnopqrstuvwxyz0123456789.WBM";  // 40 bytes
  std::string sjis = "\x83\x61\x83\x7A" "a.wbm";  // trail bytes 'a' and 'z' stay as they are
  ASSERT_EQ(Arc_BeginWrite(dir.path.c_str()), 1);
  ASSERT_EQ(Arc_AddEntry(long_name.c_str(), (const uint8_t *)"L", 1, 1), 1);
  ASSERT_EQ(Arc_AddEntry(sjis.c_str(), (const uint8_t *)"S", 1, 1), 1);
  ASSERT_EQ(Arc_FinishWrite((dir.path + "tovan.dat").c_str()), 1);
  Open(dir);
  const ArcRecord *rec = Arc_GetRecord(0);
  ASSERT_TRUE(rec);
  EXPECT_STREQ(rec->name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  // The long name is cut to 31 bytes on lookup too, so both spellings find it.
  EXPECT_EQ(Load("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.WBM"), Bytes({'L'}));
  EXPECT_EQ(Load("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"), Bytes({'L'}));
  EXPECT_STREQ(Arc_GetRecord(1)->name, "\x83\x61\x83\x7A" "A.WBM");
  EXPECT_EQ(Load("\x83\x61\x83\x7A" "A.WBM"), Bytes({'S'}));
  Arc_Close();
}

TEST(Archive, FullDirectoryIsFoundAndTheWriterRefusesMore) {
  TempDir dir;
  ASSERT_EQ(Arc_BeginWrite(dir.path.c_str()), 1);
  char name[32];
  for (int i = 0; i < ARC_MAX_ENTRIES; i++) {
    snprintf(name, sizeof name, "E%05d.WBM", i);
    ASSERT_EQ(Arc_AddEntry(name, (const uint8_t *)&i, 4, 1), 1) << i;
  }
  EXPECT_EQ(Arc_AddEntry("ONE_TOO_MANY", (const uint8_t *)"x", 1, 1), 0);
  ASSERT_EQ(Arc_FinishWrite((dir.path + "tovan.dat").c_str()), 1);
  Open(dir);
  ASSERT_EQ(Arc_EntryCount(), ARC_MAX_ENTRIES);
  int missing = 0;
  for (int i = 0; i < ARC_MAX_ENTRIES; i++) {
    snprintf(name, sizeof name, "E%05d.WBM", i);
    uint32_t len = 0;
    uint8_t *p = Arc_Load(name, &len);
    if (!p || len != 4 || memcmp(p, &i, 4) != 0) missing++;
    free(p);
  }
  EXPECT_EQ(missing, 0);
  bool found = true;
  Load("ONE_TOO_MANY", &found);
  EXPECT_FALSE(found);
  Arc_Close();
}

TEST(Archive, DamagedFilesGiveMissingEntries) {
  TempDir dir;
  uint8_t *packed = nullptr;
  int32_t packed_len = Lzss_Compress((const uint8_t *)"hello hello hello", 17, &packed);
  Bytes good_stream(packed, packed + packed_len);
  free(packed);
  std::vector<RawEntry> entries = {
      {"A.OK", 1, good_stream, 17, "DMK"},
      {"B.STORED", 0, Bytes({1, 2, 3}), 3, "DMK"},
      {"C.METHOD2", 2, Bytes({1, 2, 3}), 3, "DMK"},
      {"D.BADTAG", 0, Bytes({1, 2, 3}), 3, "DMX"},
      {"E.LONGER", 1, good_stream, 18, "DMK"},  // last item runs past the claimed length
      {"F.HUGE", 1, good_stream, 0xFFFFFFF0u, "DMK"},
      {"G.STOREDBIG", 0, Bytes({1, 2, 3}), 1000, "DMK"},  // reads past the end of the file
      {"H.OUTSIDE", 0, Bytes({9}), 1, "DMK"},
      {"I.SIZE", 0, Bytes({9}), 1, "DMK"},
  };
  Bytes file = BuildRaw(entries);
  Put32(&file, 12 + 40 * 7 + 32, (uint32_t)file.size() + 5);  // H: offset beyond the file
  Put32(&file, 12 + 40 * 8 + 36, 0x7FFFFFFF);                 // I: size beyond the file
  WriteAll(dir.path + "tovan.dat", file);
  Open(dir);
  ASSERT_EQ(Arc_EntryCount(), 9);
  const std::string hello = "hello hello hello";
  EXPECT_EQ(Load("A.OK"), Bytes(hello.begin(), hello.end()));
  EXPECT_EQ(Load("B.STORED"), Bytes({1, 2, 3}));
  for (const char *name : {"C.METHOD2", "D.BADTAG", "E.LONGER", "F.HUGE", "G.STOREDBIG",
                           "H.OUTSIDE", "I.SIZE"}) {
    bool found = true;
    Load(name, &found);
    EXPECT_FALSE(found) << name;
  }
  Arc_Close();

  // A directory whose signature is wrong, or whose count the file cannot hold, is empty.
  Bytes bad_sig = file;
  bad_sig[6] = 'B';
  WriteAll(dir.path + "sig.dat", bad_sig);
  Open(dir, "sig.dat");
  EXPECT_EQ(Arc_EntryCount(), 0);
  EXPECT_TRUE(Load("B.STORED").empty());
  Bytes big_count = file;
  Put32(&big_count, 8, 0x7FFFFFFF);
  WriteAll(dir.path + "count.dat", big_count);
  Open(dir, "count.dat");
  EXPECT_EQ(Arc_EntryCount(), 0);
  Bytes negative = file;
  Put32(&negative, 8, 0xFFFFFFFF);
  WriteAll(dir.path + "neg.dat", negative);
  Open(dir, "neg.dat");
  EXPECT_EQ(Arc_EntryCount(), 0);
  WriteAll(dir.path + "short.dat", Bytes(file.begin(), file.begin() + 7));
  Open(dir, "short.dat");
  EXPECT_EQ(Arc_EntryCount(), 0);
  Open(dir, "absent.dat");
  EXPECT_EQ(Arc_EntryCount(), 0);
  EXPECT_EQ(ArcFile_Open(), 0);
  Arc_Close();
}

TEST(Archive, FolderGetsASlash) {
  TempDir dir;
  WriteAll(dir.path + "tovan.dat", BuildRaw({{"X", 0, Bytes({7}), 1, "DMK"}}));
  std::string bare = dir.path.substr(0, dir.path.size() - 1);
  Arc_ReadDirectory(bare.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Load("X"), Bytes({7}));
  Arc_Close();
}

TEST(Archive, WriterFailuresLeaveNoFiles) {
  TempDir dir;
  EXPECT_EQ(Arc_BeginWrite((dir.path + "no/such/folder/").c_str()), 0);
  EXPECT_EQ(Arc_AddEntry("A", (const uint8_t *)"a", 1, 1), 0);  // not writing
  ASSERT_EQ(Arc_BeginWrite(dir.path.c_str()), 1);
  ASSERT_EQ(Arc_AddEntry("A", (const uint8_t *)"a", 1, 1), 1);
  // The final file cannot be created: the temporary file goes, the count is reset.
  EXPECT_EQ(Arc_FinishWrite((dir.path + "missing/tovan.dat").c_str()), 0);
  EXPECT_FALSE(Exists(dir.path + "__tmp.dmk"));
  EXPECT_EQ(Arc_FinishWrite((dir.path + "tovan.dat").c_str()), 0);  // nothing open any more
  EXPECT_FALSE(Exists(dir.path + "tovan.dat"));
  // A fresh archive after that starts empty.
  ASSERT_EQ(Arc_BeginWrite(dir.path.c_str()), 1);
  ASSERT_EQ(Arc_AddEntry("B", (const uint8_t *)"b", 1, 1), 1);
  ASSERT_EQ(Arc_FinishWrite((dir.path + "tovan.dat").c_str()), 1);
  Open(dir);
  EXPECT_EQ(Arc_EntryCount(), 1);
  Arc_Close();
}
