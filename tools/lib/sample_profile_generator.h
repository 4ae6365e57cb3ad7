// A deterministic sample network and the profile files that describe it (conf_nodes.cfg, raw_tree.dat,
// DevTree.dtr, pr_info.txt, sound.cfg, alarm_mask.cfg). Used by the sample profile in resources/, the
// tests and the benchmark; the simulator's files build on the same device description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/profile/device_table.h"

namespace app {

struct SampleGroup {
  std::string name;  // UTF-8
  int parent = -1;   // index of the enclosing group, -1 for a top-level group
};

struct SampleDevice {
  std::uint16_t node_id = 0;
  std::uint16_t type_code = 0;
  std::uint16_t hw_version = 0;
  std::uint16_t sw_version = 0;
  Addr4 net_address{};
  Addr4 ip{};              // zero when the device is not reached over Ethernet
  std::string name;        // UTF-8 device label
  int group = 0;           // index into SampleNetwork::groups
  int link = 0;            // index into SampleNetwork::links
  bool root = false;       // the root device of its link (found first on it)
  std::uint8_t block_member = 0;
  // The record as the scanner saved it (identity, port list, route from the root, routing tables), when the
  // sample knows how its device is wired; the profile files then take it as it is (tree_index filled in).
  // Unset: a generic record of one hop, two ports and empty 8-bit tables (makeSampleRecord).
  std::shared_ptr<const DeviceRecord> scanned;
};

struct SampleNetwork {
  std::string profileName;          // UTF-8
  std::vector<std::string> links;   // UTF-8 link (connection) names
  std::vector<SampleGroup> groups;
  std::vector<SampleDevice> devices;
};

// A network of `deviceCount` devices cycling through the families that have windows, in groups of about
// twelve under a few top-level sites, spread over three links.
SampleNetwork makeSampleNetwork(std::size_t deviceCount, const std::string& profileName = "Пример сети");

// The device's node record as the scanner would have saved it (tree_index left 0): `dev.scanned` when set.
DeviceRecord makeSampleRecord(const SampleNetwork& net, const SampleDevice& dev);

struct SampleProfileImages {
  std::vector<std::uint8_t> confNodes;
  std::vector<std::uint8_t> rawTree;
  std::vector<std::uint8_t> sound;
  std::vector<std::uint8_t> alarmMask;
  std::string devTree;  // Windows-1251, CR LF
  std::string prInfo;   // Windows-1251, no line end
  std::vector<std::uint8_t> connect;  // connect.dat: one disabled record per link name (nothing opens)
};
SampleProfileImages buildSampleProfileImages(const SampleNetwork& net);

// Writes the seven files into `folder` (created when missing); each file replaced atomically.
bool writeSampleProfile(const SampleNetwork& net, const std::string& folder, std::string* error = nullptr);

}  // namespace app
