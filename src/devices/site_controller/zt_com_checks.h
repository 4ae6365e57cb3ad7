// The site controller opener's connection checks: a controller reached over the COM dial-up link opens its
// window only over an established call (asking for the call first, and for the hang-up of another
// controller's call); the window's request period follows the modem speed. Plain code over the facts the
// opener gathers under the connection lock and the actions it is given, so each choice is tested alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/DeviceRecord.h"

namespace devices::zt {

struct ZtLinkFacts {
  std::string linkName;
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
};

struct ZtComFacts {
  bool isBlock = false;            // ZtModelName form 2 is "Блок"
  std::string modelText;           // form 3, UTF-8
  std::string modelName;           // form 1, UTF-8
  bool comHost = false;            // the device's node address is a COM host
  std::optional<ZtLinkFacts> root; // the device's root connection
  bool windowShown = false;
  bool sameDevice = false;         // the window shows this device (same address)
  std::optional<ZtLinkFacts> shownRoot;  // the root connection of the device the window shows
  int hostIndex = -1;              // the device's address among the COM hosts
};

struct ZtComActions {
  std::function<ZtComFacts()> gather;  // under the connection lock, released on return
  std::function<void(const std::string& caption, const std::string& text)> information;
  std::function<void()> bringToFront;
  std::function<void()> closeWindow;
  std::function<int(const std::string& linkName)> askDisconnect;  // TfrmDialupDisconDlg's result
  std::function<int(const std::string& linkName)> askConnect;     // TfrmDialupConDlg's result
  std::function<int(int hostIndex)> selectHost;                   // the host selected before
  std::function<std::uint32_t()> modemSpeed;
  std::function<bool()> windowShown;                              // after a hang-up question
};

// "Мониторинг блока …" / "Мониторинг платы …".
std::string ztMonitorTitle(const ZtComFacts& f);
// The request period in ms for the window to open with, or nothing when it is not to open.
std::optional<std::uint32_t> ZtComChecks(const ZtComActions& a);

// The facts of the live program (device table, connection table, COM hosts) for a device and the window.
ZtComFacts gatherZtComFacts(const common::DeviceRecord& device, int deviceIndex, bool windowShown,
                            const common::Addr4& shownAddress, int shownDeviceIndex);

}  // namespace devices::zt
