#pragma once

#include "driver/board_driver.h"
#include "program/platform.h"
#include "program/program_values.h"

namespace kvn {

// What the main panel works with: the board, the shared values and the
// platform's boxes and clock.
struct PanelContext {
  BoardDriver& driver;
  ProgramValues& values;
  Dialogs& dialogs;
  Clock& clock;
};

}  // namespace kvn
