#pragma once
// The built telmora.exe (TELMORA_EXE, a Unix path) as Wine sees it: the Unix root is Z:.
#include <string>

inline std::string ExePath() {
  std::string p = TELMORA_EXE;
  if (!p.empty() && p[0] == '/') {
    for (char& c : p) if (c == '/') c = '\\';
    p = "Z:" + p;
  }
  return p;
}
