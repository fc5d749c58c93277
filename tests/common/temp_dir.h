// A temporary folder of the test's own, removed with its contents when the test ends.
#pragma once
#include <stdlib.h>

#include <string>

struct TempDir {
  std::string path;  // ends with '/'
  TempDir() {
    char tmpl[] = "/tmp/tovan_test_XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/";
  }
  ~TempDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};
