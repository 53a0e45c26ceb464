// The kit started on a fresh scripted console before each test and shut
// down after it, as the program does around its run.
#pragma once

#include <gtest/gtest.h>

#include "screen/screen_kit.h"
#include "tests/support/scripted_console.h"

namespace screen_test {

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::SetConsole(&con);
    screen::ScreenKitInit();
  }
  void TearDown() override { screen::ScreenKitShutDown(); }

  // How often the field editor's error tone was started.
  int ErrorTones() const {
    int n = 0;
    for (int hz : con.TonesStarted()) n += hz == 800;
    return n;
  }

  testing_support::ScriptedConsole con;
};

}  // namespace screen_test
