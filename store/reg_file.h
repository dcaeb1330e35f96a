#pragma once
// A .reg file written whole or not at all, a part at a time: into a file beside it, which
// replaces it only once every key is in, so a failure never leaves half a file or spoils
// the one that was there.
#include <windows.h>

#include <string>

#include "regfile/regfile.h"
#include "win/unique.h"

namespace store::tree {

class RegFileWriter {
public:
  // Raises ERegistryException ("Failed to write the file '%s'") with the system's status.
  explicit RegFileWriter(const std::wstring& path);
  ~RegFileWriter();  // without Commit, the partial file goes
  RegFileWriter(const RegFileWriter&) = delete;
  RegFileWriter& operator=(const RegFileWriter&) = delete;

  // A key no file can hold raises regfile::Error; a refused write, ERegistryException.
  void Add(const regfile::Key& key);
  // The file, flushed, in place of the one that was there.
  void Commit();

private:
  void Flush();

  std::wstring path_, partial_;
  win::UniqueFile file_;
  std::u16string text_;  // not written yet
  bool started_ = false;  // the byte-order mark is written
  bool committed_ = false;
};

}  // namespace store::tree
