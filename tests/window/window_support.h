#pragma once
// Helpers for driving windows of this very process from a test (tests/support/dialogs.h,
// under the names the window tests use) and a sink that collects reported errors.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/dialogs.h"
#include "vcl/errors.h"

namespace window_test {

using testing_support::ClassOf;
using testing_support::DialogWatcher;
using testing_support::Pump;
using testing_support::TextOf;

// Collects what reaches the error sink while it lives.
class ErrorCapture {
public:
  ErrorCapture() {
    Messages().clear();
    vcl::SetErrorSink(&Record);
  }
  ~ErrorCapture() { vcl::SetErrorSink(nullptr); }
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }

private:
  static void Record(const std::string& m) { Messages().push_back(m); }
};

}  // namespace window_test
