// The routing window's "Сохранить профиль" and "Открыть профиль": the DS tree in ds_tree.cfg of the profile
// folder (the folder of the engine's settings files).
#pragma once

#include <string>

#include "dispatch/engine/dsnet.h"

namespace dispatch {
class TwndDsRouting;
}

namespace dispatch::windows {

std::string dsTreeProfilePath(const engine::DsNet& engine);
// 0, or -1 when the file could not be written.
int DsProfileSave(TwndDsRouting& window);
// 0, or -1 (the node list empty) when the file is missing or bad; the window shows what was loaded.
int DsProfileLoad(TwndDsRouting& window);
// Fills the two hooks of the routing window.
void InstallDsTreeHooks();

}  // namespace dispatch::windows
