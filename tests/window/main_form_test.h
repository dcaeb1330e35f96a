#pragma once
// The main window on a scratch command store: a fresh key under HKEY_CURRENT_USER stands in
// for HKEY_LOCAL_MACHINE while a test runs.
#include <gtest/gtest.h>

#include <memory>

#include "tests/scratch_key.h"
#include "tests/support/dialogs.h"
#include "ui/Unit1.h"

namespace testing_support {

class MainFormTest : public ::testing::Test {
protected:
  void TearDown() override { form.reset(); }
  void Create() { form = std::make_unique<TForm1>(nullptr, scratch.root()); }
  // Created and shown, with what showing it queued handled.
  void Open() {
    Create();
    form->Show();
    Pump();
  }

  ScratchKey scratch;
  std::unique_ptr<TForm1> form;
};

}  // namespace testing_support
