#pragma once
// Type-ahead in a drop-down list: typed letters add up to a prefix that picks the first
// item beginning with it. No window here, so the rules can be tested with any clock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vcl {

// The item picker: picks the first item beginning with prefix (any case) and returns
// whether one does.
using TPickByPrefix = std::function<bool(const std::string& prefix)>;

class TAutoCompletePrefix {
public:
  // A key this long (ms) after the previous one starts a new prefix.
  static constexpr std::uint32_t kResetMs = 500;

  // Text in codePage (0: the ANSI code page), which says where a character ends.
  explicit TAutoCompletePrefix(unsigned codePage = 0) : codePage_(codePage) {}

  // A letter (one character, one or two bytes in a double-byte code page) is kept only when
  // it picks an item. Returns pick's answer.
  bool Letter(std::string_view letter, std::uint32_t nowMs, const TPickByPrefix& pick);
  // Drops the prefix's last character.
  void Backspace(std::uint32_t nowMs);
  const std::string& Prefix() const { return prefix_; }

private:
  void Tick(std::uint32_t nowMs);

  std::string prefix_;
  unsigned codePage_;
  std::uint32_t last_ = 0;
  bool any_ = false;
};

// The prefix fed from typed bytes, as WM_CHAR brings them to an ANSI window: a double-byte
// character's lead byte waits for its trail byte, so the prefix grows by whole characters.
class TTypeAhead {
public:
  explicit TTypeAhead(unsigned codePage = 0) : codePage_(codePage), prefix_(codePage) {}

  // One typed byte; a lead byte asks pick nothing.
  void Byte(unsigned char ch, std::uint32_t nowMs, const TPickByPrefix& pick);
  // Drops the prefix's last character, and a lead byte still waiting.
  void Backspace(std::uint32_t nowMs);
  const TAutoCompletePrefix& Prefix() const { return prefix_; }

private:
  unsigned codePage_;
  TAutoCompletePrefix prefix_;
  unsigned char leadByte_ = 0;  // first half of a double-byte character
};

}  // namespace vcl
