// The payloads of the DS command dialog: the conference frames to the gate and the four DS commands a node
// holding the first number is given, built from the memo's lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::windows {

// The items of `cmbCmd`, in order.
enum DsCmdItem : int {
  kDsCmdItemConference = 0,
  kDsCmdItemGiveVoice = 1,
  kDsCmdItemTakeVoice = 2,
  kDsCmdItemEnd = 3,
  kDsCmdItemAnswer = 4,
};
inline constexpr std::size_t kDsConferenceMembersPerFrame = 10;
inline constexpr unsigned kDsConferenceReplyPolls = 200;

// The payloads of the conference frames (type 0, header number A): members in line order, up to ten a frame.
std::vector<std::vector<std::uint8_t>> dsConferencePayloads(const engine::phone_number_t& a,
                                                            const std::vector<engine::phone_number_t>& members);
// The lines a command needs at least: 2 for the conference and the voice commands, 1 for the others.
std::size_t dsCommandMinLines(int item);
// The command-58 payload of items 1..4 from the memo's lines (converted with the number length in force);
// nothing for too few lines or another item.
std::optional<std::vector<std::uint8_t>> dsCommandPayload(int item, const std::vector<std::string>& lines);

// Hands the payload to node `id` as its pending command, after freeing every node's: -1 when no node has that id.
int dsCmdStorePending(engine::DsNodeList& nodes, std::uint16_t id, std::vector<std::uint8_t> payload);

}  // namespace dispatch::windows
