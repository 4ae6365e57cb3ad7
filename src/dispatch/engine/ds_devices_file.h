// DSDevices.dat: the node list of the last scan (magic 0xF1F1, version, count, one block per node).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

inline constexpr std::uint32_t kDsDevicesMagic = 0xF1F1;

// The file image of the nodes with ids 1..count of the list; empty when an id is missing.
std::vector<std::uint8_t> encodeDsDevices(const DsNodeList& list);
// Writes the image through a temporary file and a rename: 0, or -1 (the old file stays).
int dsnet_save_devices(const std::string& path, const DsNodeList& list);

// Reads an image into `list`. A short header or a wrong magic: -1 and the list untouched. Otherwise the list is
// replaced by the blocks read; a block cut short, holding more than 120 sets or a route longer than 64 bytes
// ends the load with -1 (the blocks before it stay).
int decodeDsDevices(std::span<const std::uint8_t> image, DsNodeList& list);
int dsnet_load_devices(const std::string& path, DsNodeList& list);

}  // namespace dispatch::engine
