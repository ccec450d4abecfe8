// The paste loop's own work on the simulated desktop: the pauses cost nothing there,
// since the virtual clock only moves on, so what is measured is the program's code,
// the automation calls and the simulated Excel answering them.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "paste/paste.h"
#include "program.h"
#include "simulated/desktop.h"
#include "simulated/excel/excel_model.h"
#include "simulated/services/services.h"

namespace torvimo {
namespace {

struct PasteBench {
  PasteBench() {
    desktop.SetTimeLimit(~0ull);
    program = desktop.StartProgram();
    if (program == nullptr) throw std::runtime_error("the program did not start");
    excel = &desktop.excel().StartInstance();
    desktop.excel().AddWorkbook(*excel);
    program->values.ExcelHwnd = excel->hwnd;
    program->form1.Text1.SetText("3");
    program->form1.Text3.SetText("book");
    // The attach to the running Excel happens once per run, not per pass.
    program->excel.Application();
  }
  // One call of the loop with pasting off: a single pass.
  void OnePass() {
    program->values.PasteActive = 0;
    WatchClipboardAndPaste(*program);
  }
  sim::ExcelSheet& Sheet() { return *excel->ActiveSheet(); }

  sim::Desktop desktop;
  Program* program = nullptr;
  sim::ExcelInstance* excel = nullptr;
};

// The automation calls of the measured passes, per pass.
void ReportCalls(benchmark::State& state, sim::Desktop& desktop) {
  state.counters["automation_calls_per_pass"] = benchmark::Counter(
      static_cast<double>(sim::ServicesOf(desktop).AutomationCalls()), benchmark::Counter::kAvgIterations);
}

void BM_PassWithoutNewContent(benchmark::State& state) {
  PasteBench bench;
  sim::ServicesOf(bench.desktop).ResetAutomationCalls();
  for (auto _ : state) bench.OnePass();
  ReportCalls(state, bench.desktop);
}
BENCHMARK(BM_PassWithoutNewContent);

// A pass that finds a new text copied while it lets events run, pastes it and formats it.
void BM_PassPastingText(benchmark::State& state) {
  PasteBench bench;
  const std::string text = state.range(0) == 0 ? "abc" : "2,000.5";
  sim::ServicesOf(bench.desktop).ResetAutomationCalls();
  for (auto _ : state) {
    state.PauseTiming();
    bench.Sheet().activeRow = 1;
    bench.Sheet().activeColumn = 1;
    bench.desktop.After(0, [&] { bench.desktop.CopyText(text); });
    state.ResumeTiming();
    bench.OnePass();
  }
  ReportCalls(state, bench.desktop);
}
BENCHMARK(BM_PassPastingText)->Arg(0)->Arg(1)->ArgNames({"number"});

void BM_PassPastingPicture(benchmark::State& state) {
  PasteBench bench;
  bench.program->values.ModeVariant = static_cast<int32_t>(state.range(0));
  sim::ServicesOf(bench.desktop).ResetAutomationCalls();
  for (auto _ : state) {
    state.PauseTiming();
    bench.Sheet().activeRow = 2;
    bench.Sheet().activeColumn = 1;
    bench.Sheet().shapes.clear();
    bench.desktop.After(0, [&] { bench.desktop.CopyPicture(120, 80); });
    state.ResumeTiming();
    bench.OnePass();
  }
  ReportCalls(state, bench.desktop);
}
BENCHMARK(BM_PassPastingPicture)->Arg(1)->Arg(0)->ArgNames({"modeVariant"});

}  // namespace
}  // namespace torvimo
