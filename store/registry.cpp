#include "store/registry.h"

#include <vector>

namespace {

std::string Message(const char* templ, std::string_view name) {
  // The templates carry one %s, always for the value's name.
  std::string text(templ);
  text.replace(text.find("%s"), 2, name);
  return text;
}

}  // namespace

bool TRegistry::Open(std::string_view path, bool create, REGSAM access) {
  const std::string p(path);
  const HKEY base = current_ ? current_.get() : root_;
  HKEY key = nullptr;
  LONG status;
  if (create) {
    status = RegCreateKeyExA(base, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                             &key, nullptr);
  } else {
    status = RegOpenKeyExA(base, p.c_str(), 0, access, &key);
  }
  // Wine's ANSI calls refuse a path of more than 260 characters even where each name on
  // it is within the registry's limit of 255: then open the parent first, the last name
  // relative to it (a name over the limit still fails, and nothing is created for it).
  const std::size_t split = p.rfind('\\');
  if (status == ERROR_MORE_DATA && split != std::string::npos && split > 0 &&
      p.size() - split - 1 <= 255) {
    UniqueHKey parent;
    HKEY h = nullptr;
    status = create ? RegCreateKeyExA(base, p.substr(0, split).c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, access, nullptr, &h, nullptr)
                    : RegOpenKeyExA(base, p.substr(0, split).c_str(), 0, access, &h);
    parent.reset(status == ERROR_SUCCESS ? h : nullptr);
    if (parent) {
      const char* last = p.c_str() + split + 1;
      status = create ? RegCreateKeyExA(parent.get(), last, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        access, nullptr, &key, nullptr)
                      : RegOpenKeyExA(parent.get(), last, 0, access, &key);
    }
  }
  lastOpen_ = status;
  current_.reset(status == ERROR_SUCCESS ? key : nullptr);
  return status == ERROR_SUCCESS;
}

bool TRegistry::OpenKey(std::string_view path, bool create) { return Open(path, create, access_); }

bool TRegistry::OpenKeyReadOnly(std::string_view path) { return Open(path, false, KEY_READ); }

void TRegistry::GetKeyNames(vcl::TStrings& list) const {
  vcl::TStringsUpdate update(list);
  list.Clear();
  DWORD count = 0, longest = 0;
  if (!current_ || RegQueryInfoKeyA(current_.get(), nullptr, nullptr, nullptr, &count, &longest,
                                    nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr) != ERROR_SUCCESS)
    return;
  list.Reserve(count);
  // The longest length is counted in characters; in a double-byte code page the ANSI
  // name can take more bytes than that, so the buffer grows when the registry says so.
  std::vector<char> name(longest + 1);
  for (DWORD i = 0; i < count; ++i) {
    LONG status;
    DWORD len;
    for (;;) {
      len = DWORD(name.size());
      status = RegEnumKeyExA(current_.get(), i, name.data(), &len, nullptr, nullptr, nullptr,
                             nullptr);
      if (status != ERROR_MORE_DATA || name.size() > 4096) break;
      name.resize(name.size() * 2);
    }
    // A key removed while we list leaves its index empty: one entry per index, always.
    list.Add(status == ERROR_SUCCESS ? std::string_view(name.data(), len) : std::string_view());
  }
}

std::string TRegistry::ReadString(std::string_view name) const {
  const std::string n(name);
  DWORD type = REG_NONE, size = 0;
  if (!current_ ||
      RegQueryValueExA(current_.get(), n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      size == 0)
    return {};
  std::string data(size, '\0');
  DWORD got = size;
  if (RegQueryValueExA(current_.get(), n.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &got) != ERROR_SUCCESS)
    throw ERegistryException(Message("Failed to get data for '%s'", name));
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw ERegistryException(Message("Invalid data type for '%s'", name));
  // Only what the registry returned counts, and the text ends at its first NUL, if any.
  data.resize(got < size ? got : size);
  if (const auto nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
  return data;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) const {
  const std::string n(name), v(value);
  if (!current_ || RegSetValueExA(current_.get(), n.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(v.c_str()),
                                  DWORD(v.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException(Message("Failed to set data for '%s'", name));
}
