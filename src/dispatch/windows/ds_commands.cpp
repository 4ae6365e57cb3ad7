/*
 * Builds the byte payloads of the DS command dialog and hands one to a node as its pending
 * command. Memo lines become BCD numbers written at fixed offsets, and byte 0 tells the payload's
 * kind: 1 for the voice commands, 2 for a conference, 3 for the end and 4 for an answer.
 */
#include "dispatch/windows/ds_commands.h"

#include <algorithm>

namespace dispatch::windows {

namespace {

// Overwrites bytes in place and never grows the vector, so out must already reach at + n.size().
void dsCmdPutNumber(std::vector<std::uint8_t>& out, std::size_t at, const engine::phone_number_t& n) {
  std::copy(n.begin(), n.end(), out.begin() + std::ptrdiff_t(at));
}

engine::phone_number_t dsCmdLineNumber(const std::string& line) {
  engine::phone_number_t n{};
  engine::ds_number_to_bcd(line, n);
  return n;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> dsConferencePayloads(const engine::phone_number_t& a,
                                                            const std::vector<engine::phone_number_t>& members) {
  std::vector<std::vector<std::uint8_t>> out;
  // Chosen from the whole member list, so with 11 members the second frame still says 6 although
  // it carries just one.
  const std::uint8_t kind = members.size() == 1 ? 0 : 6;
  // 23 members give frames of 10, 10 and 3, of which only the third has byte 10 set; an empty list
  // gives no frame.
  for (std::size_t first = 0; first < members.size(); first += kDsConferenceMembersPerFrame) {
    const std::size_t k = std::min(kDsConferenceMembersPerFrame, members.size() - first);
    std::vector<std::uint8_t> p(12 + 6 * k, 0);
    p[0] = 2;
    dsCmdPutNumber(p, 3, a);
    p[9] = kind;
    p[10] = first + k == members.size() ? 1 : 0;
    p[11] = std::uint8_t(k);
    for (std::size_t i = 0; i < k; ++i) dsCmdPutNumber(p, 12 + 6 * i, members[first + i]);
    out.push_back(std::move(p));
  }
  return out;
}

std::size_t dsCommandMinLines(int item) {
  return item == kDsCmdItemConference || item == kDsCmdItemGiveVoice || item == kDsCmdItemTakeVoice ? 2 : 1;
}

std::optional<std::vector<std::uint8_t>> dsCommandPayload(int item, const std::vector<std::string>& lines) {
  // The line count is checked before any access, which is what lets the voice commands use
  // lines[1] below.
  if (item < kDsCmdItemGiveVoice || item > kDsCmdItemAnswer || lines.size() < dsCommandMinLines(item))
    return std::nullopt;
  const auto a = dsCmdLineNumber(lines[0]);
  std::vector<std::uint8_t> p;
  switch (item) {
    case kDsCmdItemGiveVoice:
    case kDsCmdItemTakeVoice:
      p.assign(16, 0);
      p[0] = 1;
      dsCmdPutNumber(p, 3, a);
      dsCmdPutNumber(p, 9, dsCmdLineNumber(lines[1]));
      p[15] = item == kDsCmdItemGiveVoice ? 1 : 0;
      break;
    case kDsCmdItemEnd:
      p.assign(10, 0);
      p[0] = 3;
      dsCmdPutNumber(p, 3, a);
      break;
    // Only kDsCmdItemAnswer gets here after the range check. Its second number is optional: byte 9
    // tells whether it is present, and the payload is 17 bytes long either way.
    default:
      p.assign(17, 0);
      p[0] = 4;
      dsCmdPutNumber(p, 3, a);
      if (lines.size() >= 2) {
        p[9] = 1;
        dsCmdPutNumber(p, 10, dsCmdLineNumber(lines[1]));
      }
      break;
  }
  return p;
}

int dsCmdStorePending(engine::DsNodeList& nodes, std::uint16_t id, std::vector<std::uint8_t> payload) {
  // Done before the look-up, so an unknown id also drops whatever was pending.
  for (auto& n : nodes) n->pending_command.reset();
  engine::DsNode* node = engine::dsnet_find_node(nodes, id);
  if (!node) return -1;
  node->pending_command = std::move(payload);
  return 0;
}

}  // namespace dispatch::windows
