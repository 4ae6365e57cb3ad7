// Start-up windows of the line-power feed boards and the power supplies.
#pragma once

namespace devices::feed {

void ProvidePowerFeedWindows();
// The calibration, regulator and chart dialogs of the ЗГ-78, ЮД-55 and УШ-36 windows, behind their hooks.
void InstallPowerDialogHooks();

}  // namespace devices::feed
