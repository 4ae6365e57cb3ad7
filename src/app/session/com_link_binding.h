// Binds the COM modem link to the program: its message boxes, the device table it checks hosts against and
// the poll scheduler's view of the session.
#pragma once

namespace app {

// Registers link kind 4 and its hooks (before NetStart).
void BindComLink();

}  // namespace app
