// The node parameter block (command 2 by protocol version, command 8's answer turned into the 114-byte block),
// the call-queue image (big-endian, its CRC, the agent numbers) and its 48-byte pieces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_settings.h"

namespace dispatch::engine {

// The payload of command 2 for a node of protocol `version` (48, 4, 14, 18 or 29 bytes).
std::vector<std::uint8_t> dsParamsPayload(const DsSettings& s, std::uint16_t version);
// The bytes of command 8's answer a node of `version` must send.
std::size_t dsParamsReplyMin(std::uint16_t version);
// The 114-byte block of an answer (host order); nothing when the answer is shorter than the version needs.
std::optional<std::array<std::uint8_t, 114>> dsParamBlockFromReply(std::span<const std::uint8_t> reply,
                                                                    std::uint16_t version, std::uint16_t nodeType);

// The agent numbers of an agents text: items split at commas and blanks (a double-quoted item may hold them)
// that are 1..digits decimal digits.
std::vector<phone_number_t> dsQueueAgentNumbers(const std::string& agents, int digits);
// The whole image with its CRC at 6.
std::vector<std::uint8_t> dsQueueImageEncode(const std::vector<ds_queue_config_t>& queues, int digits);
// The queues of an image; nothing when it is shorter than its header or its counts run past its end.
std::optional<std::vector<ds_queue_config_t>> dsQueueImageDecode(std::span<const std::uint8_t> image);
// Command 63's payload for the piece at `offset`.
std::vector<std::uint8_t> dsQueuePiece(std::span<const std::uint8_t> image, std::size_t offset);
inline constexpr std::size_t kDsQueueImageMax = 65535;

}  // namespace dispatch::engine
