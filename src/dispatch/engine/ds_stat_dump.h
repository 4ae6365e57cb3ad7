// stat.dss, the statistics snapshot of a DS network: a 26-byte head (magic 0xF1F1, version 1, the program's
// version), then per node its 46380-byte stored image, its telephone-set state records, its history area and
// its route entries. Every count read from a file is checked against the node's bounds and the file's end.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

inline constexpr std::uint32_t kDsStatMagic = 0xF1F1;
inline constexpr std::size_t kDsStatHeadSize = 26;

// The node's stored image, field by field at its offsets (pointer slots zero).
void encodeDsNodeImage(const DsNode& node, std::span<std::uint8_t, dsnode::kImageSize> out);
// Reads an image into a fresh node: false when its record is refused or its counts pass the node's areas
// (more than 120 telephone sets); the history count is held to 200. Buffers, pending command and route list
// stay empty.
bool decodeDsNodeImage(std::span<const std::uint8_t> image, DsNode& node);

std::vector<std::uint8_t> encodeDsStatDump(const DsNodeList& list, std::uint32_t major, std::uint32_t minor);
enum class DsStatLoad { Ok, BadMagic, Failed };
// A wrong magic (or a head cut short) leaves `list` untouched; otherwise `list` gets the nodes read, or stays
// empty when a node is cut short or holds counts its areas or the file cannot carry.
DsStatLoad decodeDsStatDump(std::span<const std::uint8_t> image, DsNodeList& list);
// Writes the dump through a temporary file and a rename; false (the old file kept) when it cannot be written.
bool DsStatSaveDump(const std::string& path, const DsNodeList& list, std::uint32_t major, std::uint32_t minor,
                    std::string* error = nullptr);

}  // namespace dispatch::engine
