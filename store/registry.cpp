#include "store/registry.h"

#include <algorithm>
#include <iterator>

namespace {

std::string Utf8(std::wstring_view w) {
  std::string out;
  if (w.empty()) return out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  out.resize(std::size_t(n));
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

LONG OpenOne(HKEY base, const wchar_t* path, bool create, REGSAM access, HKEY* key) {
  return create ? RegCreateKeyExW(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  key, nullptr)
                : RegOpenKeyExW(base, path, 0, access, key);
}

}  // namespace

std::string RegistryMessage(const char* templ, std::wstring_view name) {
  // The templates carry one %s, always for the value's name.
  std::string text(templ);
  text.replace(text.find("%s"), 2, Utf8(name));
  return text;
}

LONG OpenRegistryKey(HKEY base, std::wstring_view path, bool create, REGSAM access, UniqueHKey& out) {
  out.reset();
  // A name over the registry's limit fails before anything on its way is created.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    if (end - start > kMaxKeyName) return ERROR_FILENAME_EXCED_RANGE;
    start = end + 1;
  }
  const std::wstring p(path);
  HKEY key = nullptr;
  LONG status = OpenOne(base, p.c_str(), create, access, &key);
  const std::size_t split = p.rfind(L'\\');
  if (status == ERROR_MORE_DATA && split != std::wstring::npos && split > 0) {
    HKEY h = nullptr;
    status = OpenOne(base, p.substr(0, split).c_str(), create, access, &h);
    const UniqueHKey parent(status == ERROR_SUCCESS ? h : nullptr);
    if (parent) status = OpenOne(parent.get(), p.c_str() + split + 1, create, access, &key);
  }
  out.reset(status == ERROR_SUCCESS ? key : nullptr);
  return status;
}

std::optional<std::wstring> ReadRegistryString(HKEY key, std::wstring_view name) {
  const std::wstring n(name);
  if (!key) return std::nullopt;
  // Most paths fit a small buffer: one query reads them (a listing reads thousands).
  wchar_t small[256];
  DWORD type = REG_NONE, size = sizeof small;
  LONG status = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(small), &size);
  std::wstring data;
  if (status == ERROR_SUCCESS) {
    if (size == 0) return std::wstring();
    // Only what the registry returned counts; an odd last byte is dropped.
    data.assign(small, std::min<std::size_t>(size / 2, std::size(small)));
  } else if (status == ERROR_MORE_DATA) {
    // Whole UTF-16 units, one more for a NUL the data may lack.
    data.assign((size + 1) / 2, L'\0');
    DWORD got = DWORD(data.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (status != ERROR_SUCCESS)
      throw ERegistryException(RegistryMessage("Failed to get data for '%s'", name), status);
    data.resize(std::min<std::size_t>(got / 2, data.size()));
  } else {
    return std::nullopt;  // no such value
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw ERegistryException(RegistryMessage("Invalid data type for '%s'", name));
  // The text ends at its first NUL, if any.
  if (const auto nul = data.find(L'\0'); nul != std::wstring::npos) data.resize(nul);
  return data;
}

bool TRegistry::OpenKey(std::wstring_view path, bool create) {
  lastOpen_ = OpenRegistryKey(current_ ? current_.get() : root_, path, create, access_, current_);
  return lastOpen_ == ERROR_SUCCESS;
}

bool TRegistry::OpenKeyReadOnly(std::wstring_view path) {
  lastOpen_ = OpenRegistryKey(current_ ? current_.get() : root_, path, false, KEY_READ, current_);
  return lastOpen_ == ERROR_SUCCESS;
}

std::optional<std::wstring> TRegistry::ReadString(std::wstring_view name) const {
  return ReadRegistryString(current_.get(), name);
}

void TRegistry::WriteString(std::wstring_view name, std::wstring_view value) const {
  const std::wstring n(name), v(value);
  const LONG status =
      current_ ? RegSetValueExW(current_.get(), n.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(v.c_str()),
                                DWORD((v.size() + 1) * sizeof(wchar_t)))
               : lastOpen_ != ERROR_SUCCESS ? lastOpen_ : ERROR_INVALID_HANDLE;
  if (status != ERROR_SUCCESS)
    throw ERegistryException(RegistryMessage("Failed to set data for '%s'", name), status);
}
