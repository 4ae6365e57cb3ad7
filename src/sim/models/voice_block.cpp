// Simulated voice block Ф-57 (type 17) on the service ports 0x1400 to 0x143F and 0x20FF: its ЖХ-44 main board
// (voice_block_board.h) keeps the configuration as written and answers reads, acknowledgements, the apply check,
// the E1 error counters once a second while their reception runs, statistics and the checksum. The firmware word
// is the device's software version from simulate.ini, bytes exchanged (1039 when it is 0). Ports 5170 and 5175
// stay unanswered.
#include <cstring>
#include <optional>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"
#include "sim/models/voice_block_board.h"

namespace net::sim {

namespace {

struct VoiceBlockState : SimModelState {
  std::optional<SimVoiceBoard> board;
  std::array<std::uint8_t, 16> errorHeader{};  // the request header of the error reception's start
  bool haveErrorHeader = false;
};

VoiceBlockState& voiceState(SimDevice& d) { return modelState<VoiceBlockState>(d); }

SimVoiceBoard& voiceBoard(SimDevice& d) {
  VoiceBlockState& m = voiceState(d);
  if (!m.board) {
    const std::uint16_t fw = d.soft ? std::uint16_t((d.soft >> 8) | (d.soft << 8)) : 1039;
    m.board.emplace(fw);
  }
  m.board->refuseApply = d.refuseApply;
  return *m.board;
}

// One reply with the header in d.reply's first 16 bytes already set, on `port`.
void voiceSend(Simulator& s, SimDevice& d, const SimVoiceReply& r) {
  std::memset(d.reply.data() + 16, 0, d.reply.size() - 16);
  const std::size_t n = std::min<std::size_t>(r.payload.size(), d.reply.size() - 16);
  common::storeU16Le(&d.reply[7], r.port);
  d.reply[9] = std::uint8_t(n);
  common::storeU16Le(&d.reply[14], std::uint16_t(n + 8));
  if (n) std::memcpy(&d.reply[16], r.payload.data(), n);
  s.sendUserReply(d);
}

void voiceRequest(Simulator& s, SimDevice& d) {
  const std::uint16_t port = reqPort(d);
  const bool ours = (port >= 0x1400 && port <= 0x143F) || port == 0x20FF;
  if (!ours) return;
  SimVoiceBoard& b = voiceBoard(d);
  const std::span<const std::uint8_t> q(reqPayload(d), reqLen(d));
  if (port == 0x140A) {
    std::memcpy(voiceState(d).errorHeader.data(), d.request.data(), 16);
    voiceState(d).haveErrorHeader = true;
  }
  for (const SimVoiceReply& r : b.request(port, q)) {
    s.clearReplyArea(d);
    voiceSend(s, d, r);
  }
}

void voiceSecond(Simulator& s, SimDevice& d) {
  VoiceBlockState& m = voiceState(d);
  for (const SimVoiceReply& r : voiceBoard(d).second()) {
    if (!m.haveErrorHeader) continue;
    std::memcpy(d.reply.data(), m.errorHeader.data(), 16);
    voiceSend(s, d, r);
  }
}

}  // namespace

SimVoiceBoard* SimVoiceBlockBoard(SimDevice& d) {
  if (d.type != 17 || !d.model) return nullptr;
  auto* m = dynamic_cast<VoiceBlockState*>(d.model.get());
  return m ? &voiceBoard(d) : nullptr;
}

void RegisterVoiceBlockModel(Simulator& s) {
  s.registerModel(polledModel(s, 17, voiceRequest, voiceSecond, setupState<VoiceBlockState>(s)));
}

}  // namespace net::sim
