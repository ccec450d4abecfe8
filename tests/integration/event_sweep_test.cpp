// One paste session with read-aloud on (a number, a picture, the paste mode changed, a
// text), and a user's action queued at the moment of each automation call of it in
// turn, so that it runs at the next point where pending events run: the close of the
// main window, a press of the start/stop button, a click of the read-aloud switch. The
// session opens the workbook, or waits out a busy Excel first, or creates the workbook.
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "main_window/main_window.h"
#include "read_aloud/read_aloud.h"
#include "reentry_fixture.h"
#include "simulated/services/services.h"

namespace torvimo::testing {
namespace {

using sim::Millis;

enum class Road { Existing, BusyExcel, MissingWorkbook };

class Session {
 public:
  explicit Session(Road road) : road_(road) {
    desktop.SetWindowsBuild(19045, 19045u);
    desktop.SetTimeLimit(10 * 60 * 1000);
    desktop.InstallVoices({"Haruka"});
    program = desktop.StartProgram();
    if (program == nullptr) throw std::runtime_error("the program ended during start-up");
    watch = std::make_unique<CloseWatch>(desktop, *program);
    std::function<void()> unload = program->form1.OnUnload;
    program->form1.OnUnload = [this, unload] {
      if (unload) unload();
      speechAtClose = desktop.speech().size();
    };
    xl = &desktop.excel().StartInstance();
    desktop.excel().AddWorkbook(*xl);
    program->values.ExcelHwnd = xl->hwnd;
    if (road != Road::MissingWorkbook) {
      desktop.files()[desktop.DesktopFolder() + "\\book.xlsx"] =
          sim::ExcelModel::NewWorkbookFile(sim::xl::kWorkbookDefault);
    }
    program->form1.Text1.SetText("3");
    program->form1.Text3.SetText("book");
    desktop.user().Click(program->form1.Check3);
  }

  // Runs the session; the action is queued when automation call number `at` (counted
  // from the press) begins.
  void Run(std::optional<uint64_t> at, std::function<void()> action) {
    desktop.After(1500, [this] { desktop.CopyText("1,234"); });
    desktop.After(2500, [this] { desktop.CopyPicture(100, 80); });
    desktop.After(3000, [this] {
      if (!desktop.ProgramEnded()) desktop.user().Click(program->form1.Check2);
    });
    desktop.After(3500, [this] { desktop.CopyText("合計"); });
    // Stops whatever runs then without switching anything on.
    desktop.After(4500, [this] {
      if (!desktop.ProgramEnded()) desktop.user().MouseDown(program->form1.Text1);
    });
    // Two attaches rejected, then Excel answers.
    if (road_ == Road::BusyExcel) desktop.excel().RejectCallsUntil(desktop.Now() + 2500);
    sim::Services& services = sim::ServicesOf(desktop);
    services.ResetAutomationCalls();
    services.OnCall(at, [this, action] { desktop.After(0, action); });
    desktop.user().Click(program->form1.Command5);
    desktop.RunFor(3000);
    calls = services.AutomationCalls();
  }

  sim::Desktop desktop;
  Program* program = nullptr;
  sim::ExcelInstance* xl = nullptr;
  std::unique_ptr<CloseWatch> watch;
  size_t speechAtClose = 0;
  uint64_t calls = 0;

 private:
  Road road_;
};

uint64_t CallsOfTheSession(Road road) {
  Session reference(road);
  reference.Run(std::nullopt, [] {});
  EXPECT_EQ(reference.program->values.PasteActive, 0);
  EXPECT_FALSE(PastedInto(*reference.xl).empty());
  return reference.calls;
}

class EventSweepTest : public ::testing::TestWithParam<Road> {
 protected:
  // Runs the session once per call, with `what` as the action; `check` looks at the end.
  void Sweep(const std::function<void(Session&)>& what, const std::function<void(Session&)>& check);
};

void EventSweepTest::Sweep(const std::function<void(Session&)>& what,
                           const std::function<void(Session&)>& check) {
  const uint64_t calls = CallsOfTheSession(GetParam());
  ASSERT_GT(calls, 20u);
  for (uint64_t at = 1; at <= calls; ++at) {
    SCOPED_TRACE("action at automation call " + std::to_string(at));
    Session s(GetParam());
    try {
      s.Run(at, [&s, &what] {
        if (!s.desktop.ProgramEnded()) what(s);
      });
    } catch (const platform::AutomationError& e) {
      ADD_FAILURE() << "escaped: failure " << e.number();
      continue;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped: " << e.what();
      continue;
    } catch (const sim::SimulationTimeLimit&) {
      ADD_FAILURE() << "the session did not end";
      continue;
    }
    check(s);
    if (::testing::Test::HasFailure()) return;  // one trace is enough
  }
}

TEST_P(EventSweepTest, MainWindowClosedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().ClickClose(s.program->form1); },
        [](Session& s) {
          s.watch->ExpectNothingTouchedAfterTheClose();
          EXPECT_TRUE(s.desktop.ProgramEnded());
          EXPECT_EQ(s.desktop.speech().size(), s.speechAtClose) << "spoken after the close";
          EXPECT_FALSE(s.program->form2.IsLoaded());
          EXPECT_FALSE(s.program->form3.IsLoaded());
          EXPECT_EQ(s.desktop.ClipboardViewer(), 0);
          const std::string settings =
              s.desktop.files()[s.desktop.ProgramFolder() + "\\Torvimo.dat"];
          EXPECT_TRUE(std::regex_match(settings, std::regex("-?[0-9]+,-?[0-9]+,3,[1-4],1\r\n"))) << settings;
        });
}

// A nested press anywhere: no failure escapes, nothing hangs, and the session's end
// leaves pasting off with every copy pasted at most twice (once by each call that saw it).
TEST_P(EventSweepTest, StartStopPressedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().Click(s.program->form1.Command5); },
        [](Session& s) {
          EXPECT_EQ(s.program->values.PasteActive, 0);
          EXPECT_LE(PastedInto(*s.xl).size(), 6u);
          EXPECT_FALSE(s.desktop.ProgramEnded());
        });
}

// The read-aloud switch anywhere: the read-aloud window is always in the chain, at its
// head, with the hook on its present window, shown exactly when the switch is ticked.
TEST_P(EventSweepTest, ReadAloudSwitchClickedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().Click(s.program->form1.Check3); },
        [](Session& s) {
          Program& p = *s.program;
          ASSERT_TRUE(p.form3.IsLoaded());
          const platform::Hwnd hwnd = p.form3.peer()->hwnd();
          EXPECT_EQ(p.form1.Check3.Value(), 0);
          EXPECT_FALSE(p.form3.IsVisible());
          EXPECT_EQ(s.desktop.ClipboardViewer(), hwnd);
          EXPECT_EQ(p.viewer.ViewerHwnd, hwnd);
          EXPECT_NE(p.viewer.PrevWndProc, 0);
          EXPECT_EQ(s.desktop.Window(hwnd)->wndproc, reinterpret_cast<std::intptr_t>(&ClipboardViewerProc));
          EXPECT_FALSE(PastedInto(*s.xl).empty());
        });
}

// The paste-mode box anywhere: the caption always names a member of the pair that
// ModeVariant holds, and the settings keep that pair.
TEST_P(EventSweepTest, PasteModeClickedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().Click(s.program->form1.Check2); },
        [](Session& s) {
          const std::string caption = s.program->form1.Check2.Caption();
          if (s.program->values.ModeVariant == 1) {
            EXPECT_TRUE(caption == "整数" || caption == "画像") << caption;
          } else {
            EXPECT_TRUE(caption == "数値" || caption == "画像\u25A1") << caption;
          }
          EXPECT_EQ(s.program->values.PasteActive, 0);
        });
}

// The help button anywhere: the help window is open exactly when HelpShown says so,
// and its timer runs exactly then.
TEST_P(EventSweepTest, HelpButtonClickedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().Click(s.program->form1.Command10); },
        [](Session& s) {
          Program& p = *s.program;
          EXPECT_EQ(p.form1.HelpShown, 1);
          EXPECT_TRUE(p.form2.IsVisible());
          EXPECT_TRUE(p.form1.Timer1.Enabled());
          EXPECT_EQ(p.values.PasteActive, 0);
        });
}

// The auto-fit anywhere: it gives back every cell it empties, so the workbook holds only
// what was copied.
TEST_P(EventSweepTest, AutoFitPressedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().Click(s.program->form1.Command2); },
        [](Session& s) {
          for (const std::string& cell : PastedInto(*s.xl)) {
            EXPECT_TRUE(cell == "picture" || cell.ends_with("=1234") || cell.ends_with("=合計")) << cell;
          }
          EXPECT_FALSE(PastedInto(*s.xl).empty());
          EXPECT_EQ(s.program->values.PasteActive, 0);
        });
}

// The cell-frame button anywhere: no failure escapes, the session still ends and the
// workbook is open. (Inside a busy retry its own preparation waits too, and the copies
// made meanwhile are already on the clipboard when the loop starts.)
TEST_P(EventSweepTest, CellFramePressedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().Click(s.program->form1.Command1); },
        [](Session& s) {
          EXPECT_EQ(s.program->values.PasteActive, 0);
          EXPECT_NE(s.xl->Workbook("book.xlsx"), nullptr);
        });
}

// The read-aloud window's close box anywhere: read-aloud is off, the window stays
// closed and out of the chain, and the paste session goes on.
TEST_P(EventSweepTest, ReadAloudWindowClosedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().ClickClose(s.program->form3); },
        [](Session& s) {
          Program& p = *s.program;
          EXPECT_EQ(p.form1.Check3.Value(), 0);
          EXPECT_FALSE(p.form3.IsLoaded());
          EXPECT_FALSE(p.form1.Timer2.Enabled());
          EXPECT_EQ(p.viewer.PrevWndProc, 0);
          EXPECT_EQ(s.desktop.ClipboardViewer(), 0);
          EXPECT_FALSE(PastedInto(*s.xl).empty());
        });
}

// The topmost box anywhere: the three windows follow it together.
TEST_P(EventSweepTest, TopmostBoxClickedAtEveryPoint) {
  Sweep([](Session& s) { s.desktop.user().Click(s.program->form1.Check4); },
        [](Session& s) {
          Program& p = *s.program;
          EXPECT_EQ(p.form1.Check4.Value(), 0);
          for (platform::Form* form : {static_cast<platform::Form*>(&p.form1), static_cast<platform::Form*>(&p.form2),
                                       static_cast<platform::Form*>(&p.form3)}) {
            ASSERT_TRUE(form->IsLoaded()) << form->name();
            EXPECT_FALSE(s.desktop.Window(form->peer()->hwnd())->topmost) << form->name();
          }
          EXPECT_EQ(p.form1.Check4.ToolTip(), "フォーム[最背面]");
        });
}

INSTANTIATE_TEST_SUITE_P(Roads, EventSweepTest,
                         ::testing::Values(Road::Existing, Road::BusyExcel, Road::MissingWorkbook),
                         [](const auto& param_info) {
                           switch (param_info.param) {
                             case Road::Existing: return std::string("Existing");
                             case Road::BusyExcel: return std::string("BusyExcel");
                             case Road::MissingWorkbook: return std::string("MissingWorkbook");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace torvimo::testing
