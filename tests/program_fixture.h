// A test with a simulated desktop and Torvimo started in it: the forms, the program-wide
// values, the scripted user and the settings file at hand.
//
//   class MyTest : public torvimo::ProgramFixture {};
//   TEST_F(MyTest, Something) {
//     SetSettingsFile("100,200,3,2,0\r\n");   // before the start, if wanted
//     Start();
//     user().Click(form1().Check2);
//     EXPECT_EQ(form1().Text2.Text(), "...");
//   }
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "program.h"
#include "simulated/desktop.h"

namespace torvimo {

class ProgramFixture : public ::testing::Test {
 protected:
  // A Windows 10 desktop whose GetVersionExA and WMI both give its build, so that a
  // test about something else does not hang on the build check. Tests of the check
  // set their own builds.
  ProgramFixture() { desktop.SetWindowsBuild(19045, 19045u); }

  sim::Desktop desktop;

  // Starts a copy of the program and runs its start-up. Throws (failing the test)
  // when the copy ended during start-up; use desktop.StartProgram() to test that.
  Program& Start() {
    program_ = desktop.StartProgram();
    if (program_ == nullptr) throw std::runtime_error("the program ended during start-up");
    return *program_;
  }

  Program& program() {
    if (program_ == nullptr) throw std::runtime_error("the program has not been started");
    return *program_;
  }
  Form1& form1() { return program().form1; }
  Form2& form2() { return program().form2; }
  Form3& form3() { return program().form3; }
  ProgramValues& values() { return program().values; }
  sim::User& user() { return desktop.user(); }

  // The settings file beside the program, byte for byte.
  std::string SettingsPath() const { return desktop.ProgramFolder() + "\\Torvimo.dat"; }
  void SetSettingsFile(const std::string& bytes) { desktop.files()[SettingsPath()] = bytes; }
  std::optional<std::string> SettingsFile() {
    auto it = desktop.files().find(SettingsPath());
    if (it == desktop.files().end()) return std::nullopt;
    return it->second;
  }

  // The window of a loaded form; nullptr when the form is not loaded. Never loads it.
  sim::SimWindow* WindowOf(platform::Form& form) {
    return form.IsLoaded() ? desktop.Window(form.peer()->hwnd()) : nullptr;
  }
  // The outer rectangle of a loaded form's window, in screen pixels.
  platform::Rect OuterRect(platform::Form& form) {
    sim::SimWindow* w = WindowOf(form);
    if (w == nullptr) throw std::runtime_error(form.name() + " is not loaded");
    return w->rect;
  }
  bool IsTopMost(platform::Form& form) {
    sim::SimWindow* w = WindowOf(form);
    return w != nullptr && w->topmost;
  }

 private:
  Program* program_ = nullptr;
};

}  // namespace torvimo
