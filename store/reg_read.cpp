// Keys read raw: every value's type and bytes, and a key's whole tree.
#include "store/reg_read.h"

#include <algorithm>

#include "store/reg_target.h"
#include "text/case_blind.h"

namespace store::tree {

void ReadValues(HKEY key, regfile::Key& out, const std::wstring& path, DWORD* subkeys) {
  // Buffers sized from the key's own longest name and data; they grow should a value
  // change while we read (a name never beyond the registry's limit of 16,383).
  DWORD count = 0, longestName = 0, longestData = 0;
  if (const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, subkeys, nullptr, nullptr, &count,
                                           &longestName, &longestData, nullptr, nullptr);
      status != ERROR_SUCCESS)
    throw ERegistryException("Failed to read the values of '%s'", path, status);
  if (count == 0) return;
  std::wstring name(std::size_t(longestName) + 1, L'\0');
  std::vector<BYTE> data(std::max<std::size_t>(longestData, 1));
  // As many as it held when asked: one call fewer a key than reading to the end.
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameLen, dataLen, type;
    LONG status;
    for (;;) {
      nameLen = DWORD(name.size());
      dataLen = DWORD(data.size());
      status = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
      if (status != ERROR_MORE_DATA || dataLen > regfile::kMaxValueBytes) break;
      if (name.size() <= regfile::kMaxValueNameChars) name.resize(regfile::kMaxValueNameChars + 1);
      data.resize(std::max<std::size_t>(data.size() * 2, dataLen));
    }
    if (status == ERROR_NO_MORE_ITEMS) return;
    // What the reader would refuse is never written.
    if ((status == ERROR_MORE_DATA || status == ERROR_SUCCESS) && dataLen > regfile::kMaxValueBytes)
      throw ERegistryException("A value of '%s' is too large for a .reg file", path, ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS)
      throw ERegistryException("Failed to read the values of '%s'", path, status);
    regfile::Value v;
    v.name = U(std::wstring_view(name.data(), std::min<std::size_t>(nameLen, name.size())));
    v.type = type;
    v.data.assign(data.begin(), data.begin() + std::min<std::size_t>(dataLen, data.size()));
    out.values.push_back(std::move(v));
  }
}

void ReadTree(HKEY key, const std::wstring& path, std::vector<regfile::Key>& out, std::vector<LeftOut>* leftOut) {
  regfile::Key k;
  k.path = U(path);
  DWORD subkeys = 0;
  ReadValues(key, k, path, &subkeys);
  out.push_back(std::move(k));
  if (subkeys == 0) return;  // most commands: no second query for their subkeys
  std::vector<std::wstring> names;
  if (const LONG status = regkey::SubkeyNames(key, names); status != ERROR_SUCCESS)
    throw ERegistryException("Failed to list the subkeys of '%s'", path, status);
  for (const std::wstring& name : names) {
    const std::wstring childPath = path + L'\\' + name;
    if (std::string why = regfile::KeyPathFault(U(childPath)); !why.empty()) {
      if (!leftOut) {
        Fault fault("The key '%s' cannot be written to a .reg file", childPath);
        fault.reason = why;
        throw ERegistryException(std::move(fault));
      }
      leftOut->push_back({U(childPath), std::move(why)});
      continue;
    }
    const regkey::Opened child = regkey::OpenSubkey(key, name, KEY_READ);
    if (child.status == ERROR_FILE_NOT_FOUND) continue;  // removed while we read
    if (!child) throw ERegistryException("Failed to read the key '%s'", childPath, child.status);
    ReadTree(child.key.get(), childPath, out, leftOut);
  }
}

const regfile::Value* FindValue(const std::vector<regfile::Value>& values, std::u16string_view name) {
  for (const regfile::Value& v : values)
    if (text::SameCaseBlind(v.name, name)) return &v;
  return nullptr;
}

bool SameValue(const regfile::Value* a, const regfile::Value* b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->data == b->data;
}

}  // namespace store::tree
