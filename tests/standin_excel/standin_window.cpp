// The "XLMAIN" window: the active sheet's cells as Excel shows them, and its pictures,
// so that a screenshot shows what was pasted.
#include "standin_server.h"

#include <algorithm>
#include <cmath>

#include "platform/windows/win32_text.h"

namespace torvimo::standin {

namespace {

using platform::windows::Utf8ToWide;

constexpr int kHeaderHeight = 22;
constexpr int kHeaderWidth = 44;

int PointsToPixels(double points) { return static_cast<int>(std::lround(points * 4.0 / 3.0)); }

std::wstring ColumnLetters(int32_t column) {
  std::wstring out;
  while (column > 0) {
    const int32_t r = (column - 1) % 26;
    out.insert(out.begin(), static_cast<wchar_t>(L'A' + r));
    column = (column - 1) / 26;
  }
  return out;
}

void DrawSheet(HDC dc, const RECT& client, const sim::ExcelSheet& sheet) {
  HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"ＭＳ Ｐゴシック");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  HPEN grid = CreatePen(PS_SOLID, 1, RGB(218, 220, 224));
  HGDIOBJ oldPen = SelectObject(dc, grid);
  HBRUSH header = CreateSolidBrush(RGB(240, 240, 240));

  RECT top{client.left, client.top, client.right, client.top + kHeaderHeight};
  FillRect(dc, &top, header);
  RECT left{client.left, client.top, client.left + kHeaderWidth, client.bottom};
  FillRect(dc, &left, header);

  // Column edges and letters.
  std::vector<int> columnLeft{kHeaderWidth};
  for (int32_t column = 1; columnLeft.back() < client.right && column <= sheet.columnCount; ++column) {
    const int x = columnLeft.back();
    const int width = PointsToPixels(sheet.ColumnWidthPoints(column));
    RECT label{x, 0, x + width, kHeaderHeight};
    const std::wstring letters = ColumnLetters(column);
    DrawTextW(dc, letters.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    columnLeft.push_back(x + width);
  }
  std::vector<int> rowTop{kHeaderHeight};
  for (int32_t row = 1; rowTop.back() < client.bottom && row <= sheet.rowCount; ++row) {
    const int y = rowTop.back();
    const int height = PointsToPixels(sheet.RowHeight(row));
    RECT label{0, y, kHeaderWidth, y + height};
    const std::wstring number = std::to_wstring(row);
    DrawTextW(dc, number.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    rowTop.push_back(y + height);
  }
  for (int x : columnLeft) {
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, client.bottom);
  }
  for (int y : rowTop) {
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, client.right, y);
  }

  // Cells: the text as shown, numbers to the right.
  for (const auto& [key, cell] : sheet.cells) {
    const auto [row, column] = key;
    if (row >= static_cast<int32_t>(rowTop.size()) || column >= static_cast<int32_t>(columnLeft.size())) continue;
    const std::string text = sheet.Text(row, column);
    if (text.empty()) continue;
    RECT box{columnLeft[static_cast<size_t>(column - 1)] + 3, rowTop[static_cast<size_t>(row - 1)],
             columnLeft[static_cast<size_t>(column)] - 3, rowTop[static_cast<size_t>(row)]};
    const bool number = cell.value.kind() == platform::Variant::Kind::Double;
    const std::wstring wide = Utf8ToWide(text);
    DrawTextW(dc, wide.c_str(), -1, &box,
              (number ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }

  // The active cell's frame.
  const int32_t ar = sheet.activeRow, ac = sheet.activeColumn;
  if (ar >= 1 && ac >= 1 && ar < static_cast<int32_t>(rowTop.size()) && ac < static_cast<int32_t>(columnLeft.size())) {
    HPEN frame = CreatePen(PS_SOLID, 2, RGB(16, 124, 65));
    SelectObject(dc, frame);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, columnLeft[static_cast<size_t>(ac - 1)], rowTop[static_cast<size_t>(ar - 1)],
              columnLeft[static_cast<size_t>(ac)] + 1, rowTop[static_cast<size_t>(ar)] + 1);
    SelectObject(dc, grid);
    DeleteObject(frame);
  }

  // Pictures: a framed area of their size where they were put.
  HBRUSH pictureFill = CreateHatchBrush(HS_DIAGCROSS, RGB(120, 160, 220));
  HPEN pictureEdge = CreatePen(PS_SOLID, 1, RGB(40, 80, 160));
  for (const sim::ExcelShape& shape : sheet.shapes) {
    const RECT area{kHeaderWidth + PointsToPixels(shape.left), kHeaderHeight + PointsToPixels(shape.top),
                    kHeaderWidth + PointsToPixels(shape.left + shape.width),
                    kHeaderHeight + PointsToPixels(shape.top + shape.height)};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &area, white);
    FillRect(dc, &area, pictureFill);
    SelectObject(dc, pictureEdge);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, area.left, area.top, area.right, area.bottom);
    RECT label = area;
    const std::wstring caption = shape.picture ? L"picture" : L"shape";
    DrawTextW(dc, caption.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
  DeleteObject(pictureEdge);
  DeleteObject(pictureFill);
  DeleteObject(header);
  DeleteObject(grid);
  DeleteObject(font);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  StandIn* standIn = StandIn::current;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      // Each workbook has its window (the empty main window shows no sheet).
      if (standIn != nullptr && standIn->instance() != nullptr) {
        for (const auto& book : standIn->instance()->workbooks)
          if (reinterpret_cast<HWND>(book->hwnd) == window) DrawSheet(dc, client, book->ActiveSheet());
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE:
      // Closing Excel's window asks it to quit, as the user's close box does.
      if (standIn != nullptr) standIn->CloseByUser();
      return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

void RegisterMainWindowClass(HINSTANCE module) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"XLMAIN";
  RegisterClassExW(&wc);
}

}  // namespace torvimo::standin
