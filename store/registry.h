#pragma once
// A registry object in the shape the command store needs: a root key, an access mask
// and at most one open key, which it closes on every path. UTF-16 (W) entry points only.
#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A refusal of the registry: the store's message, and the system's status behind it
// (ERROR_SUCCESS where the registry said nothing, as for a value of the wrong type).
class ERegistryException : public std::runtime_error {
public:
  explicit ERegistryException(const std::string& message, LONG status = ERROR_SUCCESS)
      : std::runtime_error(message), status_(status) {}
  LONG Status() const { return status_; }

private:
  LONG status_;
};

// Owns one registry key handle.
class UniqueHKey {
public:
  UniqueHKey() = default;
  explicit UniqueHKey(HKEY h) : h_(h) {}
  UniqueHKey(UniqueHKey&& o) noexcept : h_(o.release()) {}
  UniqueHKey& operator=(UniqueHKey&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHKey(const UniqueHKey&) = delete;
  UniqueHKey& operator=(const UniqueHKey&) = delete;
  ~UniqueHKey() { reset(); }

  HKEY get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HKEY release() {
    HKEY h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HKEY h = nullptr) {
    if (h_) RegCloseKey(h_);
    h_ = h;
  }

private:
  HKEY h_ = nullptr;
};

// The longest name of one key, in UTF-16 units.
inline constexpr std::size_t kMaxKeyName = 255;

// Opens (or, with create, creates) path below base; a name over kMaxKeyName fails with
// ERROR_FILENAME_EXCED_RANGE before anything is created. Wine refuses a path of more than 260
// characters even where each name on it is within the registry's limit of 255, so such a
// path is opened as its parent, then the last name. The status is the registry's.
LONG OpenRegistryKey(HKEY base, std::wstring_view path, bool create, REGSAM access, UniqueHKey& out);

// The store's messages: a template with the value's name in place of %s.
std::string RegistryMessage(const char* templ, std::wstring_view name);

class TRegistry {
public:
  TRegistry() = default;  // root HKEY_CURRENT_USER, full access, no key open
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root) { CloseKey(); root_ = root; }
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM access) { access_ = access; }

  bool HasCurrentKey() const { return bool(current_); }
  HKEY CurrentKey() const { return current_.get(); }
  // The Windows status of the last open, for callers that tell refusals apart.
  LONG LastOpenStatus() const { return lastOpen_; }

  // Opens path (relative to the open key, or to the root when none is open) with the
  // access mask, creating it and the keys on its way when create is set. On failure
  // no key is current.
  bool OpenKey(std::wstring_view path, bool create);
  // Opens an existing key for reading only; never creates anything.
  bool OpenKeyReadOnly(std::wstring_view path);
  void CloseKey() { current_.reset(); }

  // The string (REG_SZ or REG_EXPAND_SZ, unexpanded, up to its first NUL) held by the
  // named value; none when no key is open, the value is missing or it has no data.
  // Raises "Failed to get data for '%s'" or "Invalid data type for '%s'".
  std::optional<std::wstring> ReadString(std::wstring_view name) const;
  // Raises "Failed to set data for '%s'", also when no key is open.
  void WriteString(std::wstring_view name, std::wstring_view value) const;

private:
  HKEY root_ = HKEY_CURRENT_USER;
  REGSAM access_ = KEY_ALL_ACCESS;
  UniqueHKey current_;
  LONG lastOpen_ = ERROR_SUCCESS;
};

// Reads a string value of an open key, as TRegistry::ReadString does.
std::optional<std::wstring> ReadRegistryString(HKEY key, std::wstring_view name);
