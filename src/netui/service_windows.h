// The service windows of this layer in the start-up window table, and the main window's tree commands that open
// them ("Команда shell", "Файловая система").
#pragma once

namespace netui {

// Called once before the start-up windows are created.
void ProvideServiceWindows();

}  // namespace netui
