// What the main window, the modules window and the module windows share about the controller's modules:
// presence from the last '&' reply, the grace counts of freshly registered modules, the unregistered list
// as last received, and the application choice of the serial module frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "devices/site_controller/zt_app_list.h"
#include "devices/site_controller/zt_module_protocol.h"

namespace devices::zt {

struct ZtModuleRuntime {
  std::array<std::uint8_t, kModuleEntries> presence{};      // ZtModulePresence
  std::array<std::uint8_t, kModuleEntries> grace{};         // ZtModuleGrace
  std::array<std::uint8_t, kModuleEntries> pendingGrace{};  // set to 5 by a registration, taken at the write
  ZtModuleList lastUnregistered{};
  ZtAppBinding binding;
  // Present in the last presence reply or still in its grace count.
  bool presentOrGrace(std::size_t i) const { return i < kModuleEntries && (presence[i] || grace[i]); }
  // A presence reply: the bytes taken, every nonzero grace count decremented.
  void takePresence(const std::array<std::uint8_t, kModuleEntries>& p) {
    presence = p;
    for (auto& g : grace)
      if (g) --g;
  }
};
ZtModuleRuntime& moduleRuntime();

class TZT73_MainForm;
// The module windows the main window's module part opens.
struct ZtModuleHooks {
  // The calibration of an analog-input module's meters (the frame's entry; current or voltage meters).
  std::function<void(TZT73_MainForm&, int entry, bool voltage)> showCalibration;
  // Gives a new main window's dispatcher the replies of the module windows.
  std::function<void(TZT73_MainForm&)> attachWindows;
};
ZtModuleHooks& moduleHooks();

}  // namespace devices::zt
