#pragma once
// A whole file's bytes, for tests that compare what a program wrote; empty when it cannot
// be read.
#include <cstdio>
#include <string>

namespace testing_support {

inline std::string ReadFileBytes(std::FILE* f) {
  std::string data;
  if (!f) return data;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
  std::fclose(f);
  return data;
}

inline std::string ReadFileBytes(const std::string& path) { return ReadFileBytes(std::fopen(path.c_str(), "rb")); }
inline std::string ReadFileBytes(const std::wstring& path) { return ReadFileBytes(_wfopen(path.c_str(), L"rb")); }

}  // namespace testing_support
