// A simulated desktop with Torvimo started on it and an Excel the user has open, for
// the paste engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "paste/paste.h"
#include "program.h"
#include "simulated/desktop.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::testing {

class PasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.SetTimeLimit(10 * 60 * 1000);
    program = desk.StartProgram();
    ASSERT_NE(program, nullptr);
  }

  // An Excel as the user starts it, with its blank workbook; the active cell at (row, column).
  sim::ExcelInstance& StartExcel(int32_t row = 1, int32_t column = 1) {
    sim::ExcelInstance& excel = desk.excel().StartInstance();
    sim::ExcelSheet* sheet = excel.ActiveSheet();
    EXPECT_NE(sheet, nullptr);
    if (sheet != nullptr) Activate(*sheet, row, column);
    program->values.ExcelHwnd = excel.hwnd;
    return excel;
  }

  static void Activate(sim::ExcelSheet& sheet, int32_t row, int32_t column) {
    sheet.activeRow = row;
    sheet.activeColumn = column;
    sheet.selection = {row, column, row, column};
    sheet.selectedShape = 0;
  }

  sim::ExcelSheet& Sheet(sim::ExcelInstance& excel) { return *excel.ActiveSheet(); }

  sim::Desktop desk;
  Program* program = nullptr;
};

// "B2" for (2, 2).
inline std::string CellName(int32_t row, int32_t column) {
  std::string letters;
  for (int32_t c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

}  // namespace torvimo::testing
