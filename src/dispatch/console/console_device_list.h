// The editor's device list: one root per DS node ("model[name]") and one child per telephone set (its number),
// the in-use marks, and placing the list's selected telephones into the editor's trees by a drop or the copy
// button, the operator's own telephone, and bringing the subscriber words up to date after a scan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"

#include "dispatch/console/console_config_tree.h"
#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {
class DsNet;
}

namespace dispatch::console {

inline constexpr int kCfgStateInUse = 3;

struct DeviceListItem {
  std::string text;        // Windows-1251
  int parent = -1;         // index of the node's root, -1 for a root
  int stateImage = -1;
  std::uint16_t nodeId = 0;
  int phoneIndex = -1;     // position of the set in its node's list, -1 for a root
  engine::phone_number_t number{};
};

struct DeviceList {
  std::vector<DeviceListItem> items;
  std::vector<int> selection;  // in selection order

  int count() const { return int(items.size()); }
  bool isPhone(int i) const { return i >= 0 && i < count() && items[std::size_t(i)].parent >= 0; }
  // The first item whose text equals `text`; -1 when none.
  int findText(const std::string& text) const;
};

// Rebuilds the list from the nodes (each node once, by its mark); the node's record keeps its root's index.
void FillDeviceList(DeviceList& list, engine::DsNodeList& nodes);

// State picture 3 on every telephone whose number is a DS telephone of the group or the conference tree.
void MarkDevicesInUse(DeviceList& list, const ConfigEditor& e);

// The drop of the list's selected telephones on item `target` of tree `t`. The copy button is the same with its
// three differences (name lookup in the group and conference trees only, the microphone bit only in the
// conference tree, and the copy button disabled after a placed telephone, reported in `copyDisabled`). The number
// of telephones placed.
int DropCfgPhones(ConfigEditor& e, int t, int target, DeviceList& list, bool copyButton = false,
                  bool* copyDisabled = nullptr);
// The copy button: the target is the selected item of the group tree, else of the conference tree.
int CopyCfgPhones(ConfigEditor& e, DeviceList& list, bool* copyDisabled = nullptr);

// The operator's telephone: only with exactly one selected telephone. True when taken.
bool ChooseOperatorNumber(ConfigEditor& e, const DeviceList& list);

// After a successful scan: the DS telephones of the group and conference trees get 5 | n << 8 | p << 24 with
// picture 16 when the network holds their number, else 5 with picture 4 (the microphone bit is not kept).
void ResolveSubscriberWords(ConfigEditor& e, const engine::DsNodeList& nodes);

// The scan button: the DS network scanned and its telephones read through the console's gateway.
struct ConsoleScanPorts {
  engine::DsNet* net = nullptr;
  std::optional<common::DeviceRecord> gate;  // none: the engine picks the first device that can serve
  int replyNum = 3;                          // Knet_reply_num
  unsigned keepAliveSec = 30;                // Knet_keep_alive_time
  std::string devicesPath;                   // DSDevices.dat
  // Waits (the progress window) until the started operation has ended.
  std::function<void()> waitOperation;
  // A starter's refusal (its code), shown as the node-request error.
  std::function<void(int code)> starterError;
  std::function<void()> renewRouting;
  bool operatorNumberSet = false;            // the console's flag, for the save button
};
// Runs the scan and the reading; only when both have ended well the node list is saved and the trees' words
// resolved again. The device list shows what the engine holds in every case. True on success.
bool ConsoleScan(ConfigEditor& e, DeviceList& list, const ConsoleScanPorts& p);

}  // namespace dispatch::console
