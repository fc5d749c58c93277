/*
 * Builds scenario archives for tests and records message box texts. OpenScripts assembles each
 * source and hands the bytes to OpenArchive, which first closes the previous archive, so one
 * temporary folder is tracked at a time.
 */
#include "tests/common/test_env.h"
#include "tests/script/script_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/archive.h"
#include "platform/plat.h"
#include "tools/scenario/scn.h"

std::vector<std::string> g_boxes;

static int Hook(const char *text, const char *, int) {
  g_boxes.push_back(text);
  return PLAT_IDOK;
}
// Leaves g_boxes as it is; earlier texts stay until ClearBoxes.
void CaptureBoxes(void) { Plat_SetMessageHook(Hook); }
void ClearBoxes(void) { g_boxes.clear(); }

std::vector<uint8_t> Assemble(const std::string &source) {
  std::vector<uint8_t> out;
  std::string err;
  // A failed expectation does not stop here, so the caller still gets whatever out holds.
  EXPECT_TRUE(Scn_Assemble(source.data(), source.size(), "test.txt", &out, &err)) << err;
  return out;
}

static std::string s_dir;

void CloseArchive(void) {
  Arc_Close();
  // With s_dir empty, the path below would name tovan.dat in the current folder.
  if (s_dir.empty()) return;
  // The file goes first, since remove deletes a folder only when it is empty.
  remove((s_dir + "tovan.dat").c_str());
  remove(s_dir.c_str());
  s_dir.clear();
}

std::string OpenArchive(const std::map<std::string, std::vector<uint8_t>> &entries) {
  CloseArchive();
  std::string made = TestMkdtemp("tovan-script-");
  EXPECT_FALSE(made.empty());
  std::string dir = made + "/";
  s_dir = dir;
  EXPECT_TRUE(Arc_BeginWrite(dir.c_str()));
  for (auto &e : entries)
    EXPECT_TRUE(Arc_AddEntry(e.first.c_str(), e.second.data(), (int32_t)e.second.size(), 1)) << e.first;
  EXPECT_TRUE(Arc_FinishWrite((dir + "tovan.dat").c_str()));
  Arc_ReadDirectory(dir.c_str(), "tovan.dat");
  EXPECT_TRUE(ArcFile_Open());
  return dir;
}

std::string OpenScripts(const std::map<std::string, std::string> &scripts) {
  std::map<std::string, std::vector<uint8_t>> entries;
  for (auto &s : scripts) entries[s.first + ".WBI"] = Assemble(s.second);
  return OpenArchive(entries);
}
