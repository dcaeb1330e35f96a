#pragma once
// One owner per raw handle: move-only, closed in its destructor (in the manner of WIL's
// unique_any). Every handle kind the program holds is one line below.
#include <windows.h>

#include <utility>

namespace win {

// The null handle, which owns nothing (most kinds).
template <class T>
struct NullIsInvalid {
  static T Invalid() { return T{}; }
};

// Owns a T that `Close` releases; Policy::Invalid() is the value that owns nothing.
template <class T, auto Close, class Policy = NullIsInvalid<T>>
class UniqueAny {
public:
  UniqueAny() = default;
  explicit UniqueAny(T value) : value_(value) {}
  UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueAny() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Policy::Invalid(); }
  T release() { return std::exchange(value_, Policy::Invalid()); }
  void reset(T value = Policy::Invalid()) {
    if (value_ != Policy::Invalid()) Close(value_);
    value_ = value;
  }

private:
  T value_ = Policy::Invalid();
};

namespace detail {
inline void CloseFile(HANDLE h) { CloseHandle(h); }
inline void DeleteGdiObject(HGDIOBJ h) { DeleteObject(h); }
inline void DeleteMemoryDC(HDC dc) { DeleteDC(dc); }
inline void DestroyMenuHandle(HMENU m) { DestroyMenu(m); }
inline void CloseRegistryKey(HKEY k) { RegCloseKey(k); }
struct FileInvalid {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
};
}  // namespace detail

// CreateFile's failure is INVALID_HANDLE_VALUE, not null.
using UniqueFile = UniqueAny<HANDLE, detail::CloseFile, detail::FileInvalid>;
using UniqueBrush = UniqueAny<HBRUSH, detail::DeleteGdiObject>;
using UniqueBitmap = UniqueAny<HBITMAP, detail::DeleteGdiObject>;
using UniqueFont = UniqueAny<HFONT, detail::DeleteGdiObject>;
using UniqueMemoryDC = UniqueAny<HDC, detail::DeleteMemoryDC>;  // CreateCompatibleDC's
using UniqueMenu = UniqueAny<HMENU, detail::DestroyMenuHandle>;
using UniqueHKey = UniqueAny<HKEY, detail::CloseRegistryKey>;
// Kernel objects whose failure is null (CreateMutex, CreateEvent).
using UniqueHandle = UniqueAny<HANDLE, detail::CloseFile>;

// A window's DC, of its client area (GetDC; the screen's for no window) or of the whole
// window with its frame (GetWindowDC), released to the window it came from.
class WindowDC {
public:
  enum Area { Client, Whole };
  explicit WindowDC(HWND window, Area area = Client)
      : window_(window), dc_(area == Whole ? GetWindowDC(window) : GetDC(window)) {}
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  ~WindowDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

private:
  HWND window_;
  HDC dc_;
};

// BeginPaint to EndPaint.
class PaintDC {
public:
  explicit PaintDC(HWND window) : window_(window) { dc_ = BeginPaint(window, &ps_); }
  PaintDC(const PaintDC&) = delete;
  PaintDC& operator=(const PaintDC&) = delete;
  ~PaintDC() { EndPaint(window_, &ps_); }
  HDC get() const { return dc_; }
  const RECT& Dirty() const { return ps_.rcPaint; }

private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// An object selected into a DC for a scope; the DC's previous one comes back at its end.
class Selected {
public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc ? SelectObject(dc, object) : nullptr) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    if (old_) SelectObject(dc_, old_);
  }

private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace win
