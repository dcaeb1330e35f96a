/*
 * Writes a .reg file in batches into a sibling ".partial" file, which replaces the target only in
 * Commit; the destructor deletes the partial file whenever Commit did not finish. Add appends each
 * key to a UTF-16 buffer, and Flush encodes and writes it once it reaches kChunk units, so memory
 * stays bounded for large exports. WriteRegFile runs the whole sequence: construct, Add each key,
 * Commit.
 */
#include "store/reg_file.h"

#include <algorithm>
#include <vector>

#include "store/reg_error.h"
#include "store/reg_tree.h"

namespace store::tree {

namespace {

[[noreturn]] void Refuse(const std::wstring& path, DWORD status) {
  throw ERegistryException("Failed to write the file '%s'", path, LONG(status));
}

constexpr std::size_t kChunk = 1u << 19;  // UTF-16 units kept before they are written

}  // namespace

RegFileWriter::RegFileWriter(const std::wstring& path) : path_(path), partial_(path + L".partial") {
  file_.reset(CreateFileW(partial_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) Refuse(path_, GetLastError());
  text_ = regfile::Write({});  // the header
}

RegFileWriter::~RegFileWriter() {
  if (committed_) return;
  file_.reset();
  DeleteFileW(partial_.c_str());
}

void RegFileWriter::Add(const regfile::Key& key) {
  regfile::AppendKey(text_, key);
  if (text_.size() >= kChunk) Flush();
}

void RegFileWriter::Flush() {
  // The byte-order mark once, at the start.
  std::vector<std::uint8_t> bytes = regfile::EncodeUtf16(text_);
  // Each encoded batch starts with the two-byte mark, so after the first Flush those two bytes are
  // skipped.
  const std::size_t from = started_ ? 2 : 0;
  started_ = true;
  text_.clear();
  for (std::size_t done = from; done < bytes.size();) {
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    // A write reporting success with zero bytes written would loop forever, so it is refused too,
    // as ERROR_WRITE_FAULT when the system gives no error of its own.
    if (!WriteFile(file_.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      const DWORD e = GetLastError();
      Refuse(path_, written == 0 && e == ERROR_SUCCESS ? ERROR_WRITE_FAULT : e);
    }
    done += written;
  }
}

void RegFileWriter::Commit() {
  Flush();
  if (!FlushFileBuffers(file_.get())) Refuse(path_, GetLastError());
  file_.reset();  // closed before it can replace the old file
  if (!MoveFileExW(partial_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    Refuse(path_, GetLastError());
  committed_ = true;
}

}  // namespace store::tree

namespace store {

void WriteRegFile(const std::wstring& path, const std::vector<regfile::Key>& keys) {
  tree::RegFileWriter file(path);
  for (const regfile::Key& k : keys) file.Add(k);
  file.Commit();
}

}  // namespace store
