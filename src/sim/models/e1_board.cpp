// Simulated 2xE1 and 4xE1 multiplexer boards (types 5, 6, 8 and 9) on the board service ports 0x1400..0x140F,
// the flash checksum 0x2003 and the greeting 0x20FF: four mappers and the settings block kept in wire form as
// written (read back as they are), the identity of its BOARD_ID, and the error counters sent once a second
// while the reception runs (no alarm, every second available, an errored second on 1E1 now and then, as a
// working board in norm counts).
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kWrite = 0x1400, kRead = 0x1404, kSettingsWrite = 0x1408, kSettingsRead = 0x1409,
                        kErrors = 0x140A, kErrorReset = 0x140B, kErrorStopped = 0x140C, kIdentity = 0x140E,
                        kKeepAlive = 0x140F, kChecksum = 0x2003, kGreeting = 0x20FF;

// The 2xE1 family: type 8, a hardware code of the software-chosen boards and software high byte 1.
bool twoE1(const SimDevice& d) {
  const unsigned v = d.hard & 0xFF, hi = d.soft >> 8;
  const bool bySoftware = (v >= 0x23 && v <= 0x25) || (v >= 0x45 && v <= 0x49) || v == 0x50;
  return d.type == 8 && bySoftware && hi == 1;
}
bool groupBoard(const SimDevice& d) {
  const unsigned v = d.hard & 0xFF;
  return !twoE1(d) && v >= 9 && v <= 11;
}

struct E1BoardState : SimModelState {
  bool initialised = false;
  std::array<std::vector<std::uint8_t>, 4> mapper;
  std::vector<std::uint8_t> settings;
  bool errorsOn = false;
  std::array<std::uint8_t, 16> errorsTo{};  // the request header the counters answer
  std::uint32_t seconds = 0, started = 0;
  std::uint32_t es = 0;
};

E1BoardState& lysState(SimDevice& d) { return modelState<E1BoardState>(d); }

// The board's first configuration, as its mapper reads give it: every timeslot cross-connected with the
// same timeslot of the opposite stream, timeslot 16 signalling.
void initialise(SimDevice& d) {
  auto& m = lysState(d);
  if (m.initialised) return;
  m.initialised = true;
  const bool two = twoE1(d);
  for (std::size_t k = 0; k < 4; ++k) {
    std::vector<std::uint8_t> b(!two && groupBoard(d) && k < 3 ? 72 : 32, 0);
    const std::size_t peer = (k + 2) % 4;
    if (!two) {
      for (std::size_t t = 1; t < 32; ++t)
        if (t != 16) b[t] = std::uint8_t(t * 4 + peer);
    } else {
      const bool ikm = k == 1 || k == 2, peerIkm = peer == 1 || peer == 2;
      for (std::size_t c = 1; c < 16; ++c) b[ikm ? 2 * c : c] = std::uint8_t(peerIkm ? c * 8 + peer : c * 4 + peer);
    }
    m.mapper[k] = std::move(b);
  }
  m.settings.assign(two ? 7 : 8, 0);
}

std::vector<std::uint8_t> counters(const E1BoardState& m) {
  std::vector<std::uint8_t> p(64, 0);
  const std::uint32_t t = m.seconds - m.started;
  common::storeU32Le(&p[11], m.es);         // errored seconds of 1E1
  p[59] = std::uint8_t(t % 60);
  p[60] = std::uint8_t(t / 60 % 60);
  p[61] = std::uint8_t(t / 3600 % 24);
  p[62] = std::uint8_t(t / 86400);
  return p;
}

void replyOn(Simulator& s, SimDevice& d, std::uint16_t port, std::span<const std::uint8_t> payload) {
  common::storeU16Le(&d.request[7], port);
  reply(s, d, payload);
}

void lysRequest(Simulator& s, SimDevice& d) {
  initialise(d);
  auto& m = lysState(d);
  const std::uint16_t port = reqPort(d);
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  static const std::uint8_t kOk[] = {1};
  if (port >= kWrite && port < kWrite + 4) {
    if (n < 32) return;
    m.mapper[port - kWrite].assign(q, q + std::min<std::size_t>(n, 72));
    reply(s, d, kOk);
  } else if (port >= kRead && port < kRead + 4) {
    reply(s, d, m.mapper[port - kRead]);
  } else if (port == kSettingsWrite) {
    if (n < 7) return;
    m.settings.assign(q, q + std::min<std::size_t>(n, 8));
    reply(s, d, kOk);
  } else if (port == kSettingsRead) {
    reply(s, d, m.settings);
  } else if (port == kErrors) {
    if (n == 1 && q[0] == 0x01) {
      m.errorsOn = false;
      replyOn(s, d, kErrorStopped, kOk);
      return;
    }
    if (!m.errorsOn) m.started = m.seconds;
    m.errorsOn = true;
    std::memcpy(m.errorsTo.data(), d.request.data(), m.errorsTo.size());
    reply(s, d, counters(m));
  } else if (port == kErrorReset) {
    m.es = 0;
    m.started = m.seconds;
    reply(s, d, kOk);
  } else if (port == kIdentity) {
    const std::uint8_t id = std::uint8_t(d.boardId ? d.boardId : d.hard & 0xFF);
    const std::uint8_t v[] = {id, std::uint8_t(d.soft >> 8), std::uint8_t((d.soft >> 4) & 0x0F),
                              std::uint8_t(d.soft & 0x0F)};
    reply(s, d, v);
  } else if (port == kKeepAlive) {
    reply(s, d, kOk);
  } else if (port == kChecksum) {
    std::uint16_t crc = 0xFFFF;
    for (const auto& mp : m.mapper) crc = Crc16Update(crc, mp.data(), mp.size());
    crc = Crc16Update(crc, m.settings.data(), m.settings.size());
    std::array<std::uint8_t, 4> b{};
    common::storeU32Be(b.data(), 0x00010000u | crc);
    reply(s, d, b);
  } else if (port == kGreeting) {
    // Taken without an answer.
  }
}

void lysSecond(Simulator& s, SimDevice& d) {
  initialise(d);
  auto& m = lysState(d);
  ++m.seconds;
  if (!m.errorsOn) return;
  if ((m.seconds - m.started) % 60 == 30) ++m.es;  // one errored second a minute
  std::memcpy(d.request.data(), m.errorsTo.data(), m.errorsTo.size());
  reply(s, d, counters(m));
}

}  // namespace

void RegisterE1BoardModel(Simulator& s) {
  for (std::uint16_t type : {5, 6, 8, 9}) s.registerModel(polledModel(s, type, lysRequest, lysSecond, setupState<E1BoardState>(s)));
}

}  // namespace net::sim
