// The service tool windows of the network menu and the tree's context menu: their places in the start-up
// table and their openers.
#pragma once

#include <cstdint>

namespace common {
struct DeviceRecord;
}

namespace netui {

// Provides the host table, local host table, ARP table, ping, host test and firmware windows to the start-up
// table (called before start-up).
void ProvideServiceToolWindows();

// The openers the main window's commands call.
void ShowRemoteHostTable();   // "Активные удаленные хосты"
void ShowLocalHostTable();    // "Активные узлы локальной сети"
void ShowArpTable();          // "ARP - таблица"
void ShowHostTest();          // "Тестирование узла сети"
void ShowPingDevice(std::uint32_t deviceIndex);      // "Ping устройства"
void ShowFirmwareUpgrade(const common::DeviceRecord& device);  // "Обновить ПО"

}  // namespace netui
