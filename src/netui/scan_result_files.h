// The scan result files of a profile as plain code: raw_tree.dat (the raw scan tree with each node's root link
// name), conf_nodes.cfg (the node list) and DevTree.dtr (the configuration tree), written all-or-nothing, read
// with every fault reported by file and record. The scan window fills and draws them; nothing here needs a
// screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/profile/device_table.h"
#include "common/DeviceRecord.h"

namespace netui {

inline constexpr std::size_t kRawTreeTextBytes = 128;
inline constexpr std::size_t kRawTreeLinkBytes = 256;
inline constexpr const char* kRawTreeFile = "raw_tree.dat";
inline constexpr const char* kConfNodesFile = "conf_nodes.cfg";
inline constexpr const char* kDevTreeFile = "DevTree.dtr";
inline constexpr const char* kConDescFile = "conf_nodes_con_desc.cfg";

// One item of the raw scan tree as raw_tree.dat keeps it. Texts are Windows-1251.
struct RawTreeRecord {
  std::string text;      // at most 128 bytes (stored without a zero when it has 128)
  std::string link;      // root link name, at most 255 bytes
  std::uint16_t level = 0;
  std::uint16_t nodeId = 0;
};

// A loaded result's root link names, one per raw tree record.
struct RootLinkEntry {
  std::uint16_t nodeId = 0;
  std::string link;  // Windows-1251, at most 255 bytes
};
// The link name of the last entry with this id; empty when none.
std::string rootLinkFor(const std::vector<RootLinkEntry>& table, std::uint16_t nodeId);

std::vector<std::uint8_t> encodeRawTree(const std::vector<RawTreeRecord>& records);

struct RawTreeRead {
  std::vector<RawTreeRecord> records;  // the whole records, in file order
  std::vector<std::string> problems;   // UTF-8, each naming the file and the record
  bool tooShort = false;               // not even the count could be read
};
// `fileName` names the file in the problems.
RawTreeRead parseRawTree(std::span<const std::uint8_t> bytes, const std::string& fileName = kRawTreeFile);

// Where each record goes when the tree is rebuilt: the index of its parent record, -1 for a top-level item,
// kSkipped for a record that no parent introduces (a level deeper than the record before allows, or a first
// record that is not top-level); the skipped records are reported.
inline constexpr int kSkipped = -2;
std::vector<int> restoreRawTreeParents(const std::vector<RawTreeRecord>& records, std::vector<std::string>* problems,
                                       const std::string& fileName = kRawTreeFile);

// conf_nodes.cfg: magic, count, the records whole.
std::vector<std::uint8_t> encodeConfNodes(const std::vector<const common::DeviceRecord*>& nodes);

// The three files written together: each to a temporary file first, renamed over the old ones only when all
// three were written. False (old files untouched, temporaries removed) with `error` naming the file.
struct ScanResultImages {
  std::vector<std::uint8_t> confNodes;
  std::string devTree;
  std::vector<std::uint8_t> rawTree;
  bool writeRawTree = true;  // false: raw_tree.dat stays as it is
};
bool writeScanResultFiles(const std::string& folder, const ScanResultImages& images, std::string* error);

// The configuration tree's checks before a save: a device item standing first is refused (index 0 means "no
// device"), a folder text is trimmed and must not be empty. Returns the text of the fault, empty when none.
std::string checkConfigLines(const std::vector<app::DevTreeLine>& lines, const std::vector<std::uint16_t>& nodeIds);

}  // namespace netui
