#pragma once
// A form read from a description given as text, with a few handlers that record calls.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vcl/form_binary.h"
#include "vcl/forms.h"

namespace window_test {

class TTestForm : public vcl::TForm {
public:
  // Read as the text, or as the binary form made from it the way the build makes it.
  enum class From { Text, Binary };
  explicit TTestForm(std::string_view description,
                     std::map<std::string, vcl::TNotifyEvent> handlers = {},
                     From from = From::Text)
      : vcl::TForm(nullptr), handlers_(std::move(handlers)) {
    if (from == From::Text) LoadFromText(description);
    else LoadFromBinary(vcl::BinaryFromText(description));
  }
  const char* ClassName() const override { return "TTestForm"; }

protected:
  vcl::TNotifyEvent FindMethod(std::string_view name) override {
    auto it = handlers_.find(std::string(name));
    return it == handlers_.end() ? vcl::TNotifyEvent() : it->second;
  }

private:
  std::map<std::string, vcl::TNotifyEvent> handlers_;
};

}  // namespace window_test
