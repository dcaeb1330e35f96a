#pragma once
// A registry object in the shape the command store needs: a root key, an access mask
// and at most one open key, which it closes on every path. ANSI entry points only.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "vcl/strings.h"

class ERegistryException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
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
  bool OpenKey(std::string_view path, bool create);
  // Opens an existing key for reading only; never creates anything.
  bool OpenKeyReadOnly(std::string_view path);
  void CloseKey() { current_.reset(); }

  // Fills list with the names of the current key's subkeys, in enumeration order;
  // leaves it empty when no key is current or the key cannot be queried.
  void GetKeyNames(vcl::TStrings& list) const;
  // The string (REG_SZ or REG_EXPAND_SZ, unexpanded) held by the named value; empty
  // when the value is missing or has no data.
  std::string ReadString(std::string_view name) const;
  void WriteString(std::string_view name, std::string_view value) const;

private:
  bool Open(std::string_view path, bool create, REGSAM access);

  HKEY root_ = HKEY_CURRENT_USER;
  REGSAM access_ = KEY_ALL_ACCESS;
  UniqueHKey current_;
  LONG lastOpen_ = ERROR_SUCCESS;
};
