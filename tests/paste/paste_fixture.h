// Torvimo started on a simulated desktop, with an Excel the user has open, for the
// paste engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "paste/paste.h"
#include "program.h"
#include "program_fixture.h"
#include "simulated/desktop.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::testing {

class PasteTest : public ProgramFixture {
 protected:
  void SetUp() override {
    desktop.SetTimeLimit(10 * 60 * 1000);
    Start();
  }

  // An Excel as the user starts it, with its blank workbook; the active cell at (row, column).
  sim::ExcelInstance& StartExcel(int32_t row = 1, int32_t column = 1) {
    sim::ExcelInstance& excel = desktop.excel().StartInstance();
    desktop.excel().AddWorkbook(excel);
    if (excel.ActiveSheet() != nullptr) Activate(*excel.ActiveSheet(), row, column);
    program().values.ExcelHwnd = excel.hwnd;
    return excel;
  }

  static void Activate(sim::ExcelSheet& sheet, int32_t row, int32_t column) {
    sheet.activeRow = row;
    sheet.activeColumn = column;
    sheet.selection = {row, column, row, column};
    sheet.selectedShape = 0;
  }

  static sim::ExcelSheet& Sheet(sim::ExcelInstance& excel) { return *excel.ActiveSheet(); }

  std::string DesktopPath(const std::string& file) const { return desktop.DesktopFolder() + "\\" + file; }

  // Every text the status line shows, in order, from now on.
  void RecordStatus() {
    platform::TextBox& line = program().form1.Text2;
    std::function<void()> before = line.OnChange;
    line.OnChange = [this, before] {
      statusTexts.push_back(program().form1.Text2.Text());
      if (before) before();
    };
  }
  size_t CountStatus(const std::string& text) const {
    size_t n = 0;
    for (const std::string& t : statusTexts) n += t == text ? 1 : 0;
    return n;
  }

  std::vector<std::string> statusTexts;
};

// "B2" for (2, 2).
inline std::string CellName(int32_t row, int32_t column) {
  std::string letters;
  for (int32_t c = column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

// (row, column) of "B2".
inline std::pair<int32_t, int32_t> CellPlace(const std::string& name) {
  int32_t column = 0;
  size_t i = 0;
  for (; i < name.size() && name[i] >= 'A' && name[i] <= 'Z'; ++i) column = column * 26 + (name[i] - 'A' + 1);
  return {std::stoi(name.substr(i)), column};
}

}  // namespace torvimo::testing
