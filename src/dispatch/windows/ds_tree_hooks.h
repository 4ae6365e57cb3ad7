// The routing window's "Сохранить профиль" and "Открыть профиль": the DS tree in ds_tree.cfg of the profile
// folder (the folder of the engine's settings files).
#pragma once

#include <functional>
#include <string>

class QFileDialog;
class QWidget;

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
// The file a .dsc is saved to or opened from ("" when the dialog is cancelled); replaceable for tests.
std::function<std::string(QWidget* owner, bool save)>& dsDscFileDialog();
// The .dsc dialog's filter and default extension (a name typed without it is saved as NAME.dsc).
void dsDscFileDialogSetup(QFileDialog& dialog, bool save);
// "Сохранить...": the network's telephone sets to a .dsc file; 0, or -1 (cancelled or not written, a box shown).
int DsConfigSave(TwndDsRouting& window);
// "Открыть...": the sets of a .dsc file onto the scanned network (scanning first when not scanned); 0, or -1
// (a box shown; a file that does not match the network leaves the node list empty).
int DsConfigLoad(TwndDsRouting& window);
// Fills the file hooks of the routing window.
void InstallDsTreeHooks();

}  // namespace dispatch::windows
