// The whole program in this process, offscreen, on the simulated sample network ("Тестовая сеть"): a temporary
// program folder with the generated profile named as the active one and an administrator record, so that the
// start goes straight to the main window with the visitor logged in; the start-up windows made, the main
// window's own boxes and questions answered at once, the main window shown. For the tools and benchmarks that
// look at the running program's windows.
#pragma once

#include <string>

namespace app {

class TMainForm;

struct ProgramOnSample {
  std::string folder;         // the program folder (removed by StopProgramOnSample)
  TMainForm* form = nullptr;  // the shown main window
};

// After the QApplication is made. `prefix` names the folder in /tmp. False, with the reason on stderr, when
// the folder, the profile or the users could not be made.
bool StartProgramOnSample(const char* prefix, ProgramOnSample& p);
// Runs the program's events for `ms` milliseconds, as its event loop would.
void RunProgramEvents(int ms);
// Closes the main window, destroys the start-up windows and removes the folder.
void StopProgramOnSample(ProgramOnSample& p);

}  // namespace app
