// Desktop archive reader on hand-made archives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/names.h"
#include "converter/source/wbp.h"
#include "tests/converter_source/handmade.h"

namespace {

// Writes small archives to a temporary file and reads them back through the Wbp functions.
// HandArchive lays out the bytes, the fixture's Write stores them, Wbp_ReadIndex loads the index
// under an archive number, and Read then fetches single entries by that number. The index must be
// read before an entry can be, and it stays in the reader until Wbp_FreeIndexes, which the fixture
// calls after each test. The damage tests patch chosen bytes of a good archive before writing it.
struct HandEntry {
  std::string name;
  std::vector<uint8_t> payload;
};

// Header, records one after another, then the payloads.
std::vector<uint8_t> HandArchive(const std::vector<HandEntry> &entries) {
  // The 32-byte header holds the entry count at 16 and the offset of the first record at 20.
  std::vector<uint8_t> a(32, 0);
  PutLe32(a, 16, (uint32_t)entries.size());
  PutLe32(a, 20, 32);
  size_t records = 0;
  // Payload offsets are absolute, so the size of all the records must be known before the first
  // one is written. Entries "A" and "B" take 21 bytes each, which puts the first payload at 32 +
  // 42 = 74.
  for (const HandEntry &e : entries) records += 20 + e.name.size();
  uint32_t payload = (uint32_t)(32 + records);
  for (const HandEntry &e : entries) {
    size_t r = a.size();
    a.resize(r + 20, 0);
    PutLe32(a, r, payload);
    PutLe32(a, r + 4, (uint32_t)e.payload.size());
    // The name follows its 20-byte record without a terminator, so this length byte is what leads
    // to the next record.
    a[r + 9] = (uint8_t)e.name.size();
    a.insert(a.end(), e.name.begin(), e.name.end());
    payload += (uint32_t)e.payload.size();
  }
  for (const HandEntry &e : entries) a.insert(a.end(), e.payload.begin(), e.payload.end());
  return a;
}

class WbpTest : public ::testing::Test {
 protected:
  std::string path;
  void SetUp() override {
    // The process id and test name keep tests that run at the same time from sharing a file.
    path = std::string(::testing::TempDir()) + "wbp_test_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".WBP";
  }
  void TearDown() override {
    Wbp_FreeIndexes();
    remove(path.c_str());
  }
  void Write(const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // Reads entry i of archive n; returns whether it was read.
  bool Read(int n, int i, std::string *name, std::vector<uint8_t> *payload) {
    char buf[WBP_NAME_SIZE];
    // Filled with a non-zero byte so that the name can only end where the reader wrote a
    // terminator, and so that an empty name after a refusal is known to come from the reader.
    memset(buf, 'X', sizeof buf);
    uint8_t *data = nullptr;
    uint32_t len = 0;
    int ok = Wbp_ReadEntry(path.c_str(), n, i, buf, &data, &len);
    *name = buf;
    payload->clear();
    if (data) payload->assign(data, data + len);
    free(data);
    if (!ok) {
      // A refused read must not leave a block behind for the caller to free.
      EXPECT_EQ(data, nullptr);
    }
    return ok != 0;
  }
};

TEST_F(WbpTest, ReadsEntriesInRecordOrder) {
  Write(HandArchive({{"bg01.wbm", {1, 2, 3}}, {"", {9}}, {"BOOT.WBI", {}}, {"se.WPN", {7, 7}}}));
  ASSERT_EQ(Wbp_ReadIndex(path.c_str(), 3), 4);
  EXPECT_EQ(Wbp_EntryCount(3), 4);
  std::string name;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Read(3, 0, &name, &data));
  EXPECT_EQ(name, "bg01.wbm");
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
  // An empty name: the next record starts 20 bytes further.
  ASSERT_TRUE(Read(3, 1, &name, &data));
  EXPECT_EQ(name, "");
  EXPECT_EQ(data, (std::vector<uint8_t>{9}));
  ASSERT_TRUE(Read(3, 2, &name, &data));
  EXPECT_EQ(name, "BOOT.WBI");
  EXPECT_TRUE(data.empty());
  ASSERT_TRUE(Read(3, 3, &name, &data));
  EXPECT_EQ(name, "se.WPN");
  // The index of another archive number is separate.
  EXPECT_EQ(Wbp_EntryCount(0), 0);
  EXPECT_FALSE(Read(0, 0, &name, &data));
}

TEST_F(WbpTest, TwoReadsGiveSeparateBlocks) {
  Write(HandArchive({{"A.WBI", {5, 6, 7, 8}}}));
  ASSERT_EQ(Wbp_ReadIndex(path.c_str(), 0), 1);
  char name[WBP_NAME_SIZE];
  uint8_t *a = nullptr, *b = nullptr;
  ASSERT_EQ(Wbp_ReadEntry(path.c_str(), 0, 0, name, &a, nullptr), 1);
  ASSERT_EQ(Wbp_ReadEntry(path.c_str(), 0, 0, name, &b, nullptr), 1);
  // Each read hands the caller a block of its own, so both are freed. The null length argument
  // shows that the length is optional.
  EXPECT_NE(a, b);
  EXPECT_EQ(memcmp(a, b, 4), 0);
  free(a);
  free(b);
}

TEST_F(WbpTest, NamesAreUpperCasedByTheOneRule) {
  // The trail byte 0x61 of a double-byte character stays as it is.
  Write(HandArchive({{"bg\x83\x61x.wbm", {1}}}));
  ASSERT_EQ(Wbp_ReadIndex(path.c_str(), 1), 1);
  std::string name;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Read(1, 0, &name, &data));
  // Wbp_ReadEntry returns names in their stored case. Name_Upper works in place on a terminated
  // string, hence the copy with a zero added.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  Name_Upper(buf.data());
  EXPECT_STREQ(buf.data(), "BG\x83\x61X.WBM");
}

TEST_F(WbpTest, OutOfRangeRequestsAreRefused) {
  Write(HandArchive({{"A", {1}}, {"B", {2}}}));
  // Archive numbers run from 0 to 15, so -1 and 16 fall just outside and 15 is the last that
  // works.
  EXPECT_EQ(Wbp_ReadIndex(path.c_str(), -1), 0);
  EXPECT_EQ(Wbp_ReadIndex(path.c_str(), 16), 0);
  ASSERT_EQ(Wbp_ReadIndex(path.c_str(), 15), 2);
  std::string name;
  std::vector<uint8_t> data;
  EXPECT_FALSE(Read(15, 2, &name, &data)) << "index equal to the count";
  EXPECT_EQ(name, "");
  EXPECT_FALSE(Read(15, -1, &name, &data));
  EXPECT_FALSE(Read(16, 0, &name, &data));
  // Freed tables: every count is 0 and nothing can be read.
  Wbp_FreeIndexes();
  EXPECT_EQ(Wbp_EntryCount(15), 0);
  EXPECT_FALSE(Read(15, 0, &name, &data));
}

TEST_F(WbpTest, DamagedArchivesAreRefused) {
  std::vector<uint8_t> good = HandArchive({{"A.WBM", {1, 2}}, {"B.WBM", {3}}});
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no entries", HandArchive({})},
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"count beyond the records", good},
      {"first record beyond the file", good},
      {"name-length byte of 128", good},
      {"name running past the end", std::vector<uint8_t>(good.begin(), good.begin() + 32 + 20 + 3)},
  };
  // The intact file has records at 32 and 57 and ends at 85. A third record would start at 82,
  // with only 3 bytes left for its 20.
  PutLe32(cases[2].bytes, 16, 3);
  PutLe32(cases[3].bytes, 20, 4000);
  cases[4].bytes[32 + 25 + 9] = 0x80;  // the second record's name length
  for (auto &c : cases) {
    Write(c.bytes);
    EXPECT_EQ(Wbp_ReadIndex(path.c_str(), 2), 0) << c.what;
    // A refused archive must leave no entries under its number.
    EXPECT_EQ(Wbp_EntryCount(2), 0) << c.what;
  }
  remove(path.c_str());
  EXPECT_EQ(Wbp_ReadIndex(path.c_str(), 2), 0) << "missing file";
}

TEST_F(WbpTest, PayloadOutsideTheFileIsRefused) {
  std::vector<uint8_t> bytes = HandArchive({{"A.WBM", {1, 2}}, {"B.WBM", {3}}});
  // The first payload starts at 82, so a length of 1000 runs far past the end of the file.
  PutLe32(bytes, 32 + 4, 1000);            // first payload length
  PutLe32(bytes, 32 + 25, 0xFFFFFFF0u);   // second payload offset
  Write(bytes);
  // Reading the index succeeds despite the bad ranges; they are refused only when the entry itself
  // is read.
  ASSERT_EQ(Wbp_ReadIndex(path.c_str(), 0), 2);
  std::string name;
  std::vector<uint8_t> data;
  EXPECT_FALSE(Read(0, 0, &name, &data));
  EXPECT_EQ(name, "");
  EXPECT_FALSE(Read(0, 1, &name, &data));
  // The file shrinks after the index was read: the record is checked again.
  Write(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
  EXPECT_FALSE(Read(0, 1, &name, &data));
}

}  // namespace
