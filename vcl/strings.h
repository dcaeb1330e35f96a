#pragma once
// The list-of-strings interface that lists of text (a combo box's items, a plain
// list in memory) share, so that code filling a list need not know which it fills.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class TStrings {
public:
  virtual ~TStrings() = default;
  virtual void Clear() = 0;
  virtual void Add(std::string_view s) = 0;
  virtual std::size_t Count() const = 0;
  virtual std::string Get(std::size_t index) const = 0;
  // A hint before a long run of Add calls; lists may ignore it.
  virtual void Reserve(std::size_t count) { (void)count; }
  // Brackets a batch of changes, so that a list on screen repaints once at the end.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

// Pairs BeginUpdate with EndUpdate on every path.
class TStringsUpdate {
public:
  explicit TStringsUpdate(TStrings& s) : s_(s) { s_.BeginUpdate(); }
  ~TStringsUpdate() { s_.EndUpdate(); }
  TStringsUpdate(const TStringsUpdate&) = delete;
  TStringsUpdate& operator=(const TStringsUpdate&) = delete;

private:
  TStrings& s_;
};

// A list of strings in memory.
class TStringList final : public TStrings {
public:
  void Clear() override { items_.clear(); }
  void Add(std::string_view s) override { items_.emplace_back(s); }
  std::size_t Count() const override { return items_.size(); }
  std::string Get(std::size_t index) const override { return items_.at(index); }
  void Reserve(std::size_t count) override { items_.reserve(count); }
  const std::vector<std::string>& Items() const { return items_; }

private:
  std::vector<std::string> items_;
};

}  // namespace vcl
