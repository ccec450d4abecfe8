// What the robustness sweeps share: a fresh desktop with Torvimo for each run, and the
// judgements made after every run (the status line, the start/stop button's look, the
// settings file, files written).
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_internal.h"
#include "program.h"
#include "simulated/desktop.h"
#include "simulated/excel/excel_model.h"
#include "simulated/services/services.h"

namespace torvimo::robust {

// Runs one sweep's road; a hang or an exception that escapes it becomes a problem,
// told to sink (a list of problems, or a function taking one).
template <typename Sink, typename Road>
void RecordEscapes(Sink&& sink, Road&& road) {
  auto report = [&](std::string text) {
    if constexpr (requires { sink.push_back(text); }) sink.push_back(std::move(text));
    else sink(std::move(text));
  };
  try {
    road();
  } catch (const sim::SimulationTimeLimit&) {
    report("hung: the virtual time limit was reached");
  } catch (const std::exception& e) {
    report(std::string("exception escaped: ") + e.what());
  } catch (...) {
    report("unknown exception escaped");
  }
}

// A run that waits longer than this in virtual time has hung.
inline constexpr sim::Millis kVirtualTimeLimit = 30 * 60 * 1000;

// One desktop and the copy of Torvimo started on it.
struct Session {
  std::unique_ptr<sim::Desktop> owned = std::make_unique<sim::Desktop>();
  sim::Desktop& desktop = *owned;
  Program* program = nullptr;

  Session() {
    desktop.SetWindowsBuild(19045, 19045u);
    desktop.SetTimeLimit(kVirtualTimeLimit);
    // A user at the desk reads any question Excel puts up and takes its default button
    // (a recovery's Excel may hold the workbook, so the user's own opens it read-only).
    for (int i = 0; i < 20; ++i) desktop.excel().WillAnswer(sim::ExcelAnswer::Yes, 1500);
  }
  bool Start() {
    program = desktop.StartProgram();
    return program != nullptr;
  }
  sim::User& user() { return desktop.user(); }
  Form1& form1() { return program->form1; }
  ProgramValues& values() { return program->values; }
  sim::Services& services() { return sim::ServicesOf(desktop); }

  std::string DesktopPath(const std::string& file) const { return desktop.DesktopFolder() + "\\" + file; }
  std::string SettingsPath() const { return desktop.ProgramFolder() + "\\Torvimo.dat"; }
  std::optional<std::string> File(const std::string& path) {
    auto it = desktop.files().find(path);
    if (it == desktop.files().end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> Settings() { return File(SettingsPath()); }

  // An Excel as the user starts it, with its blank workbook.
  sim::ExcelInstance& StartExcel() {
    sim::ExcelInstance& excel = desktop.excel().StartInstance();
    desktop.excel().AddWorkbook(excel);
    return excel;
  }
};

// Every text the status line may show: whole texts, and texts that go on with a path,
// a file name or a number.
inline bool IsProgramText(const std::string& text) {
  static const std::vector<std::string> kWhole = {
      "小数点以下(四捨五入)カンマなしで貼り付けます。",
      "データを[数値データ]として貼り付けます。",
      "画像を元のサイズのまま貼り付けます。",
      "画像をセルサイズに合わせて縮小貼り付けます。",
      "フォームが[最前面]になります。",
      "フォームが[最背面]になります。",
      "【 使い方 】 → [参考例] [各機能の説明] [注意点]",
      "縦方向(1-9)毎に自動改行されます。",
      "ファイル名を入力（拡張子なしの場合は自動で .xlsx "
      "になります）。既存ファイルがあれば開き、なければ新規作成します。",
      "クリップボードの内容をコピーして読み上げます。",
      "Excel未検出：[列幅の自動調整]実行できません。",
      "シート未検出：[列幅の自動調整]実行できません。",
      "セル幅が自動調整されました。",
      "ファイル名を記載してください  ↑",
      "拡張子の形式は [xlsx] [xlsm] [xlsb] [xls] が使用できます。",
      "お待ち下さい",
      "現在位置のセル枠を表示します。",
      "少し待機してから再試行して下さい。",
      "【本ソフト】を閉じて、【本ソフト】を再起動して下さい。",
      "開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。",
      texts::kRestartInOrder,
  };
  static const std::vector<std::string> kLeading = {
      "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。1[",
      "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。2[",
      "開いている[ ",
      std::string("91") + texts::kCopyToPaste,
      texts::kCopyToPaste,
      "セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。",
      "ファイルは存在しません: ",
      "デスクトップに[ ",
      std::string(texts::kRestartInOrder) + "[",
      "Excelエラー（",
  };
  for (const std::string& whole : kWhole)
    if (text == whole) return true;
  for (const std::string& leading : kLeading)
    if (text.size() > leading.size() && text.compare(0, leading.size(), leading) == 0) return true;
  return false;
}

// Five signed decimal numbers joined by "," and ended by CR LF, nothing else; a paste
// mode of 1 to 4 and a topmost choice of 0 or 1.
inline bool SettingsWellFormed(const std::string& bytes) {
  static const std::regex kLine(R"(^([-+]?\d+),([-+]?\d+),([-+]?\d+),([1-4]),([01])\r\n$)");
  return std::regex_match(bytes, kLine);
}

// What is wrong with the start/stop button's look for the PasteActive it stands beside;
// empty when they agree.
inline std::string LookDisagreement(Program& program) {
  const bool on = program.values.PasteActive == 1;
  if (program.values.PasteActive != 0 && !on) return "PasteActive is " + std::to_string(program.values.PasteActive);
  const platform::CommandButton& button = program.form1.Command5;
  const bool lookOn = button.Caption() == kPastingOnCaption && button.BackColour() == kPastingOnYellow;
  const bool lookOff = button.Caption() == kPastingOffCaption && button.BackColour() == kPastingOffGreen;
  if (on ? lookOn : lookOff) return "";
  return std::string("PasteActive ") + (on ? "1" : "0") + " beside the caption \"" + button.Caption() + "\"";
}

// Resolves "." and ".." in a backslash path, as Windows would, and folds ASCII case.
inline std::string ResolvedPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.size() > 1) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string& part : parts) resolved += (resolved.empty() ? "" : "\\") + part;
  for (char& c : resolved)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return resolved;
}

// The files that are new or changed since the snapshot and lie outside the Desktop
// folder, the settings file (and its replacement's temporary file) aside.
inline std::vector<std::string> WrittenOutsideDesktop(Session& session,
                                                      const std::map<std::string, std::string>& before) {
  const std::string desktop = ResolvedPath(session.desktop.DesktopFolder()) + "\\";
  const std::string settings = ResolvedPath(session.SettingsPath());
  std::vector<std::string> outside;
  for (const auto& [path, bytes] : session.desktop.files()) {
    auto old = before.find(path);
    if (old != before.end() && old->second == bytes) continue;
    const std::string resolved = ResolvedPath(path);
    if (resolved == settings || resolved == settings + ".new") continue;
    if (resolved.compare(0, desktop.size(), desktop) == 0 &&
        resolved.find('\\', desktop.size()) == std::string::npos)
      continue;
    outside.push_back(path);
  }
  return outside;
}

}  // namespace torvimo::robust
