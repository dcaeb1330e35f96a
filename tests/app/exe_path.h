#pragma once
// The built telmora.exe (TELMORA_EXE, a Unix path, unless the test's main was told another
// one) as Wine sees it: the Unix root is Z:.
#include <string>

inline std::string& ExeFile() {
  static std::string file = TELMORA_EXE;
  return file;
}

inline std::string ExePath() {
  std::string p = ExeFile();
  if (!p.empty() && p[0] == '/') {
    for (char& c : p) if (c == '/') c = '\\';
    p = "Z:" + p;
  }
  return p;
}
