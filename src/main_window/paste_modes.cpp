#include "main_window/main_window.h"
#include "program.h"

namespace torvimo {

const PasteModeInfo& PasteModeInfoOf(PasteMode mode) {
  for (const PasteModeInfo& row : kPasteModes)
    if (row.mode == mode) return row;
  return kPasteModes.front();
}

const PasteModeInfo* FindPasteModeByCaption(std::string_view caption) {
  for (const PasteModeInfo& row : kPasteModes)
    if (caption == row.caption) return &row;
  return nullptr;
}

const PasteModeInfo* FindPasteModeByCode(int32_t code) {
  for (const PasteModeInfo& row : kPasteModes)
    if (static_cast<int32_t>(row.mode) == code) return &row;
  return nullptr;
}

PasteMode PasteModeOfPair(int32_t modeVariant, bool picture) {
  if (picture) return modeVariant == 1 ? PasteMode::Picture : PasteMode::PictureFit;
  return modeVariant == 1 ? PasteMode::Integer : PasteMode::Numeric;
}

void ShowPasteMode(Program& program, PasteMode mode) {
  const PasteModeInfo& row = PasteModeInfoOf(mode);
  program.form1.Check2.SetCaption(row.caption);
  ShowStatus(program, row.description);
}

void CyclePasteMode(Program& program) {
  platform::CheckBox& box = program.form1.Check2;
  // The re-tick below raises this Click again; it ends here.
  if (box.Ticked()) return;
  if (const PasteModeInfo* current = FindPasteModeByCaption(box.Caption())) {
    const size_t next = (static_cast<size_t>(current - kPasteModes.data()) + 1) % kPasteModes.size();
    const PasteModeInfo& row = kPasteModes[next];
    box.SetCaption(row.caption);
    ShowStatus(program, row.description);
    program.values.ModeVariant = row.modeVariant;
  }
  box.SetValue(1);
}

void ShowPasteModeDescription(Program& program) {
  if (const PasteModeInfo* row = FindPasteModeByCaption(program.form1.Check2.Caption()))
    ShowStatus(program, row->description);
}

}  // namespace torvimo
