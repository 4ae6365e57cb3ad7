// What the DS routing window checks and marks before it writes the tables, as plain code over the node list:
// numbers used twice, reserved channels that differ on the two ends of a link, the telephone-set text of the
// tree, the nodes whose route table, call queues and parameters are to be written, and the number-table sort.
// Texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::windows {

// Lowest protocol version that holds call queues.
inline constexpr std::uint16_t kDsQueuesVersion = 788;
// Display flag of a node the scan no longer found.
inline constexpr std::uint8_t kDsNodeMissingFlag = 0x02;

// "Номер \"<number>\" используется для нескольких ТА!" for the first number held by two sets, else nothing.
std::optional<std::string> dsRoutingDuplicateNumber(const engine::DsNodeList& nodes);
// The decimal numbers of the set bits 0..31, joined by ",".
std::string dsRoutingMaskList(std::uint32_t mask);
// The channel mask of `port` in the node's port list (the last entry with that number, 0 when none).
std::uint32_t dsRoutingPortMask(const engine::DsNode& node, std::uint8_t port);
// One question text per link whose two ends reserve different channels, in the order they are asked.
std::vector<std::string> dsRoutingMaskQuestions(const engine::DsNodeList& nodes);
// The tree's text of a telephone set.
std::string DsRoutingPhoneText(const engine::DsPhoneRecord& rec);
// Model name + "[" + label + "]".
std::string dsRoutingNodeText(const engine::DsNode& node);

// Every node: write_routes = 1 unless missing or (smart loading and its built table's checksum is the one it
// reports); write_params = 0. The number of nodes marked.
std::size_t dsRoutingMarkRoutes(engine::DsNodeList& nodes, bool smartLoading);
// Every node: write_params = 1 when not missing (and, for the call queues, of version 788 or later).
std::size_t dsRoutingMarkParams(engine::DsNodeList& nodes, bool queuesOnly);

// How the writing of the tables went for each node, noted from the nodes' flags around each step: `take`
// after a step's marking (what it is to write) and `note` after it ran (what is still unwritten failed).
class DsWriteResults {
 public:
  enum Step { kRoutes, kQueues, kParams, kSteps };
  void take(const engine::DsNodeList& nodes, Step step);
  void note(const engine::DsNodeList& nodes, Step step);
  // "Маршрутные таблицы записаны" when every step ran to its end, else "Запись маршрутных таблиц прервана";
  // then one line per node in list order: model[label] and what each step reached did to it.
  std::vector<std::string> lines(bool complete) const;

 private:
  enum State : std::uint8_t { kNone, kMarked, kWritten, kFailed, kUnchanged };
  struct Node {
    const engine::DsNode* node = nullptr;
    std::string text;
    bool missing = false;
    std::size_t routes = 0;
    std::array<State, kSteps> state{};
  };
  Node* find(const engine::DsNode* n);
  std::vector<Node> m_nodes;
};

// Marks set `index` of the node as edited: phones_to_write = index + 1, or 255 (every set) when another set's
// write is still pending, so that write is not lost.
void dsRoutingMarkPhoneEdited(engine::DsNode& node, int index);

// Selection-exchange sort of the rows by one column (byte-wise text comparison).
void dsRoutingSortRows(std::vector<std::vector<std::string>>& rows, std::size_t column);

}  // namespace dispatch::windows
