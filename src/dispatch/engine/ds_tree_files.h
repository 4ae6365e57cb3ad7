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

namespace dispatch::engine {

// ---- comparison of a rescan with the tree before it ----

inline constexpr std::uint8_t kDsFlagNew = 0x01, kDsFlagMissing = 0x02;

// Joins port a of A and port b of B both ways; B's port entries of b are added to A's port list as a.
void DsNodeLink(DsNode& a, std::uint8_t pa, DsNode& b, std::uint8_t pb);
// Adds to `current` the nodes of `saved` the scan did not find, flagged missing, linked where they were.
// The marks of both lists are used (and left set).
void DsMergeSavedTree(DsNodeList& current, DsNodeList& saved);
// Flags as new every node of `current` that `saved` does not hold, and everything reachable through it or
// through a link `saved` did not have.
void DsMarkNewNodes(DsNodeList& current, const DsNodeList& saved);
// Removes a missing node and the missing nodes behind it; the remaining neighbours lose their links to them.
void DsRemoveMissingBranch(DsNodeList& list, const DsNode* node);

// ---- Graphviz drawing ----

// The .dot text: the saved part (when `saved` is given, also empty) then the current part. Empty device
// labels become a single blank in the nodes themselves.
std::string DsDotText(DsNodeList* saved, DsNodeList& current);
// <folder>/<name>.dot; a file that cannot be written is skipped.
void DsDotExport(const std::string& folder, DsNodeList* saved, DsNodeList& current, const std::string& name);

// ---- the network's telephone sets in a .dsc file ----

inline constexpr std::uint32_t kDscMagic = 0xFEF1;

std::vector<std::uint8_t> encodeDsc(const DsNodeList& list);
enum class DscLoad { Ok, BadMagic, Mismatch };
// BadMagic: not such a file, nothing changed. Mismatch: a short read or a block that does not match the
// network (the caller empties the list). Ok: sets that differ replaced, their nodes marked to write all sets.
DscLoad dscCheckHead(std::span<const std::uint8_t> image);
DscLoad applyDsc(std::span<const std::uint8_t> image, DsNodeList& list);

}  // namespace dispatch::engine
