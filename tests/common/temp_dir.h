// A temporary folder of the test's own, removed with its contents when the test ends.
#pragma once
#include <string>

#include "tests/common/test_env.h"

struct TempDir {
  std::string path;  // ends with '/'
  TempDir() { path = TestMkdtemp("tovan_test_") + "/"; }
  ~TempDir() { TestRemoveTree(path); }
};
