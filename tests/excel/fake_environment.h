// A small desktop for the simulated Excel alone: processes, windows, clipboard,
// clock and files in plain containers.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "simulated/excel/excel_model.h"

namespace torvimo::sim::testing {

class FakeEnvironment : public ExcelEnvironment {
 public:
  struct Window {
    uint32_t pid = 0;
    std::string title;
    bool visible = false;
  };

  StartedProcess StartExcelProcess(bool visible, const std::string& title) override {
    const uint32_t pid = nextPid++;
    running.insert(pid);
    const platform::Hwnd hwnd = nextHwnd++;
    windows[hwnd] = {pid, title, visible};
    return {pid, hwnd};
  }
  StartedProcess StartWindowlessExcelProcess() override {
    const uint32_t pid = nextPid++;
    running.insert(pid);
    return {pid, 0};
  }
  platform::Hwnd CreateExcelWindow(uint32_t pid, bool visible, const std::string& title) override {
    const platform::Hwnd hwnd = nextHwnd++;
    windows[hwnd] = {pid, title, visible};
    return hwnd;
  }
  void DestroyExcelWindow(platform::Hwnd hwnd) override { windows.erase(hwnd); }
  void SetWindowTitle(platform::Hwnd hwnd, const std::string& title) override { windows.at(hwnd).title = title; }
  void SetWindowVisible(platform::Hwnd hwnd, bool visible) override { windows.at(hwnd).visible = visible; }
  void EndProcess(uint32_t pid) override {
    running.erase(pid);
    std::erase_if(windows, [&](const auto& w) { return w.second.pid == pid; });
  }
  bool ProcessRunning(uint32_t pid) override { return running.count(pid) > 0; }
  ExcelClipboard Clipboard() override { return clipboard; }
  uint64_t Now() override { return now; }
  void At(uint64_t when, std::function<void()> action) override { scheduled.emplace(when, std::move(action)); }
  void Wait(uint64_t milliseconds) override { now += milliseconds; }
  int32_t CurrentYear() override { return year; }
  // Moves the clock on, running what falls due.
  void Advance(uint64_t ms) {
    const uint64_t target = now + ms;
    while (!scheduled.empty() && scheduled.begin()->first <= target) {
      auto it = scheduled.begin();
      now = std::max(now, it->first);
      auto action = std::move(it->second);
      scheduled.erase(it);
      action();
    }
    now = target;
  }
  bool FileExists(const std::string& path) override { return files.count(path) > 0; }
  std::optional<std::string> ReadFile(const std::string& path) override {
    if (!files.count(path) || unreadable.count(path)) return std::nullopt;
    return files.at(path);
  }
  bool WriteFile(const std::string& path, const std::string& bytes) override {
    if (writesFail) return false;
    files[path] = bytes;
    return true;
  }

  void CopyText(const std::string& text) { clipboard = {text, std::nullopt, {}}; }
  void CopyPicture(int width, int height) { clipboard = {std::nullopt, std::make_pair(width, height), {}}; }
  void CopyOther(int format) { clipboard = {std::nullopt, std::nullopt, {format}}; }

  uint32_t nextPid = 100;
  platform::Hwnd nextHwnd = 0x1000;
  std::set<uint32_t> running;
  std::map<platform::Hwnd, Window> windows;
  ExcelClipboard clipboard;
  uint64_t now = 0;
  std::multimap<uint64_t, std::function<void()>> scheduled;
  int32_t year = 2026;
  std::map<std::string, std::string> files;
  std::set<std::string> unreadable;
  bool writesFail = false;
};

}  // namespace torvimo::sim::testing
