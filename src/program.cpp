#include "program.h"

#include "housekeeping/housekeeping.h"
#include "main_window/main_window.h"
#include "paste/paste.h"
#include "read_aloud/read_aloud.h"

namespace torvimo {

Program::Program(platform::Platform& p)
    : platform(p),
      win32(p.win32),
      automation(p.automation),
      ui(p.ui),
      files(p.files),
      excel(p.automation),
      form1(p.ui),
      form2(p.ui),
      form3(p.ui) {
  WireMainWindow(*this);
  WirePaste(*this);
  WireReadAloud(*this);
  WireHousekeeping(*this);
}

Program::~Program() = default;

void Program::Start() { form1.Load(); }

}  // namespace torvimo
