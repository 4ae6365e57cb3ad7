// The dispatcher engine's part of the program: the profile load's settings step, the device tree's "Настройка ДС"
// and the progress of the engine's operations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"

namespace dispatch {

// A copy of the profile's device table (1-based).
std::vector<common::DeviceRecord> DsDeviceTableCopy();
// Profile open: a settings model of the folder's files is created, applied to the engine and destroyed.
void ApplyProfileDsSettings(const std::string& profileFolder);
// "Настройка ДС" on a device: it becomes the settings' linked device (ds.cfg and dsqueues.cfg written again, the
// rest of them kept), the settings are applied, then TuneDsClick. False when the index is no device.
bool TuneDsForDevice(const std::string& profileFolder, int deviceIndex);

// TuneDsClick: the DS routing window. Until that window exists, the engine scans the network and reads its
// telephone-set tables, each under the progress window.
std::function<void()>& dsRoutingWindowOpener();
void TuneDsClick();

// Sets the load step and the main window's hooks.
void ProvideDispatcherWindows();

}  // namespace dispatch
