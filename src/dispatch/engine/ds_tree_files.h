// The DS tree kept in the profile (ds_tree.cfg: magic 0x0244DEFF, version 2, count, one block per node) and the
// test whether two nodes are the same device.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

inline constexpr std::uint32_t kDsTreeMagic = 0x0244DEFF;
inline constexpr std::size_t kDsTreeBlockSize = 11297;

// 0 when both are the same device (device type, label length and label, address of the DS header), else 1.
int DsNodeDiffers(const DsNode& a, const DsNode& b);
// The first node of the list (by id 1..count) that is the same device as `node`, or null.
DsNode* DsNodeFindSame(const DsNodeList& list, const DsNode& node);

// The file image of the nodes with ids 1..count found in the list; the count written is the number of blocks.
std::vector<std::uint8_t> encodeDsTree(const DsNodeList& list);
// Writes the image through a temporary file and a rename: 0, or -1 (the old file stays).
int dsnet_save_tree(const std::string& path, const DsNodeList& list);
// The list is emptied first; a short header, a wrong magic, a block cut short, a set count above 120 or a
// record that does not decode: -1 and the list empty.
int decodeDsTree(std::span<const std::uint8_t> image, DsNodeList& list);
int dsnet_load_tree(const std::string& path, DsNodeList& list);

}  // namespace dispatch::engine
