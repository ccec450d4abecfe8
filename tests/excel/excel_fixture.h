#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "fake_environment.h"
#include "platform/automation.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::platform {
// Readable values in failure messages.
inline void PrintTo(const Variant& v, std::ostream* os) {
  switch (v.kind()) {
    case Variant::Kind::Empty: *os << "Empty"; return;
    case Variant::Kind::Object: *os << (v.AsDispatch() ? "an object" : "Nothing"); return;
    case Variant::Kind::Array: *os << "an array of " << v.AsArray().size(); return;
    case Variant::Kind::Error: *os << "Error " << v.AsError().code; return;
    case Variant::Kind::Date: *os << "Date " << v.AsDate().serial; return;
    case Variant::Kind::String: *os << '"' << v.AsString() << '"'; return;
    default: *os << ToText(v) << " (kind " << static_cast<int>(v.kind()) << ")"; return;
  }
}
}  // namespace torvimo::platform

namespace torvimo::sim::testing {

using platform::AutomationError;
using platform::Object;
using platform::Variant;
namespace err = platform::err;

// Expects the statement to fail with that automation failure number.
#define EXPECT_FAILS_WITH(expected, statement)                                   \
  do {                                                                         \
    try {                                                                      \
      statement;                                                               \
      ADD_FAILURE() << #statement " did not fail";                             \
    } catch (const ::torvimo::platform::AutomationError& e) {                  \
      EXPECT_EQ(e.number(), static_cast<int32_t>(expected)) << #statement;       \
    }                                                                          \
  } while (false)

// A running Excel, as the user starts it, with a new workbook open.
class ExcelTest : public ::testing::Test {
 protected:
  ExcelTest() : model(env), instance(model.StartInstance()), app(instance.app) {
    app.GetObject("Workbooks").Call("Add");
  }

  ExcelSheet& sheet() { return *instance.ActiveSheet(); }
  Object Cell(int32_t row, int32_t column) const { return app.GetObject("Cells", {row, column}); }
  Object ActiveSheet() const { return app.GetObject("ActiveSheet"); }
  Object ActiveCell() const { return app.GetObject("ActiveCell"); }
  void SelectCell(int32_t row, int32_t column) const { Cell(row, column).Call("Select"); }
  void PasteText(const std::string& text) {
    env.CopyText(text);
    ActiveSheet().Call("Paste");
  }

  FakeEnvironment env;
  ExcelModel model;
  ExcelInstance& instance;
  Object app;
};

}  // namespace torvimo::sim::testing
