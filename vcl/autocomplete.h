#pragma once
// Type-ahead in a drop-down list: typed letters add up to a prefix that picks the first
// item beginning with it. No window here, so the rules can be tested with any clock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vcl {

class TAutoCompletePrefix {
public:
  // A key this long (ms) after the previous one starts a new prefix.
  static constexpr std::uint32_t kResetMs = 500;

  // pick(prefix) picks the first item beginning with prefix (any case) and returns
  // whether one does. A letter (one character, one or two bytes in a double-byte code
  // page) is kept only when it picks an item. Returns pick's answer.
  bool Letter(std::string_view letter, std::uint32_t nowMs,
              const std::function<bool(const std::string& prefix)>& pick);
  // Drops the prefix's last character.
  void Backspace(std::uint32_t nowMs);
  const std::string& Prefix() const { return prefix_; }

private:
  void Tick(std::uint32_t nowMs);

  std::string prefix_;
  std::uint32_t last_ = 0;
  bool any_ = false;
};

}  // namespace vcl
