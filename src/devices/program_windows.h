// Every window the upper layers add to the program: the start-up table's places and the family windows.
#pragma once

namespace devices {

// Fills them in before the start-up table runs (the program's entry point; the whole-program tests too).
void ProvideProgramWindows();

}  // namespace devices
