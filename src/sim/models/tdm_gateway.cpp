// Simulated TDM-over-packet gateways ХН-45, ХН-47 and ЯИ-08 (types 36, 38, 39) on their service ports 11286,
// 11289 and 11290: the state record, the link table and link status taken from the configuration files in
// Simulate/Files/<device>/1..6 (wire form, as the file transfer serves and stores them), link and
// adaptive-clock statistics with moving levels, the apply command of the command file 11 (1 when every stamp
// and checksum of the summary holds, else 2) and, for a ХН-45 at software 258 and below, the older block
// protocol over the same files. The link-table counter starts at 1 and moves with every new file 1 (looked at
// once a second, at each state request and at each apply).
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kGwHN45 = 36, kGwHN47 = 38, kGwYI08 = 39;
constexpr std::size_t kGwSizes[7] = {0, 2310, 46, 135, 70, 50, 50};
// A stored link switched on; the state a link reports: down, or running (the reply's last byte then 1).
constexpr std::uint8_t kGwSimStoredOn = 4, kGwSimLinkDown = 1, kGwSimLinkRunning = 5;

struct GatewayState : SimModelState {
  std::uint16_t linkCounter = 1;
  std::uint32_t file1Crc = 0;
  bool file1Seen = false;
  std::uint32_t seconds = 0;
  bool blockWrite = false;
};

GatewayState& gwState(SimDevice& d) { return modelState<GatewayState>(d); }

std::uint16_t gwPortOf(std::uint16_t type) {
  return type == kGwHN47 ? 11289 : type == kGwYI08 ? 11290 : 11286;
}

std::vector<std::uint8_t> gwFile(Simulator& s, const SimDevice& d, int n) {
  auto bytes = common::readWholeFile(common::joinPath(s.filesFolder(d), std::to_string(n)));
  std::vector<std::uint8_t> out = bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
  out.resize(kGwSizes[n], 0);
  return out;
}

// Links are used from slot 0 upward; the count stops at the first free slot.
std::size_t gwLinkCount(const std::vector<std::uint8_t>& f1) {
  std::size_t n = 0;
  while (n < 64 && f1[6 + n * 36] != 0) ++n;
  return n;
}

// A new file 1 on the device moves the link-table counter.
void gwTrackTable(Simulator& s, SimDevice& d, const std::vector<std::uint8_t>& f1) {
  auto& g = gwState(d);
  const std::uint32_t crc = common::Crc32(f1);
  if (g.file1Seen && crc != g.file1Crc) {
    g.linkCounter = std::uint16_t(g.linkCounter + 1);
    if (g.linkCounter == 0) g.linkCounter = 1;
  }
  g.file1Crc = crc;
  g.file1Seen = true;
  (void)s;
}

std::vector<std::uint8_t> gwStateRecord(Simulator& s, SimDevice& d) {
  const auto f1 = gwFile(s, d, 1);
  const auto f4 = gwFile(s, d, 4);
  gwTrackTable(s, d, f1);
  auto& g = gwState(d);
  std::vector<std::uint8_t> r(92, 0);
  common::storeU16Be(&r[10], d.type);
  r[17] = 0x04 | 0x01 | 0x08;  // Ethernet: link up, 100 Mbit/s, full duplex
  common::storeU16Be(&r[27], g.linkCounter);
  r[29] = std::uint8_t(gwLinkCount(f1));
  for (int p = 0; p < 4; ++p) {
    const std::uint8_t* port = &f4[6 + 16 * p];
    r[30 + 8 * p] = port[0] & 0x0F;
    r[31 + 8 * p] = port[1] & 0x02;
    r[32 + 8 * p] = port[2] & 0x01;
    if (port[2] & 1) {
      r[63 + 6 * p] = 5;     // restoring
      r[68 + 6 * p] = 0x03;  // locked, stable
    }
  }
  // No E1 alarm on any port (bytes 23..26): the gateway reports the norm state.
  common::storeU32Be(&r[87], d.type == kGwYI08 ? 0x0200000Fu : 0x0600000Fu);
  return r;
}

void gwAnswerState(Simulator& s, SimDevice& d) {
  const auto rec = gwStateRecord(s, d);
  std::vector<std::uint8_t> out = {1, 1};
  if (d.type == kGwHN45 && d.soft < 258) {
    // The older layout: the port records and the rest spread out.
    out.resize(125, 0);
    std::copy(rec.begin(), rec.begin() + 30, out.begin() + 2);
    for (int p = 0; p < 4; ++p) std::copy(rec.begin() + 30 + 8 * p, rec.begin() + 38 + 8 * p, out.begin() + 32 + 16 * p);
    std::copy(rec.begin() + 62, rec.begin() + 91, out.begin() + 96);
  } else if (d.type == kGwYI08) {
    out.insert(out.end(), rec.begin(), rec.begin() + 23);
    out.resize(26, 0);
    out.insert(out.end(), rec.begin() + 87, rec.begin() + 91);
  } else {
    out.insert(out.end(), rec.begin(), rec.end());
  }
  reply(s, d, out);
}

void gwAnswerEntry(Simulator& s, SimDevice& d, std::uint8_t index) {
  const auto f1 = gwFile(s, d, 1);
  std::vector<std::uint8_t> out = {1, 2, index, 0};
  if (index < gwLinkCount(f1)) {
    out[3] = 1;
    out.insert(out.end(), f1.begin() + 6 + index * 36, f1.begin() + 6 + (index + 1) * 36);
  } else {
    out.resize(4 + 36, 0);
  }
  reply(s, d, out);
}

void gwAnswerStatus(Simulator& s, SimDevice& d, std::uint8_t index) {
  const auto f1 = gwFile(s, d, 1);
  std::uint8_t state = 0;
  if (index < gwLinkCount(f1)) state = f1[6 + index * 36] == kGwSimStoredOn ? kGwSimLinkRunning : kGwSimLinkDown;
  const std::uint8_t out[7] = {1, 3, index, state, 0, 0, std::uint8_t(state == kGwSimLinkRunning ? 1 : 0)};
  reply(s, d, out);
}

void gwAnswerLinkStats(Simulator& s, SimDevice& d, std::uint8_t index) {
  const std::uint32_t t = gwState(d).seconds;
  std::vector<std::uint8_t> out(48, 0);
  out[0] = 1;
  out[1] = 4;
  out[2] = index & 0x7F;
  const std::uint32_t level = 4000 + (t * 37 + index * 11) % 1500;
  common::storeU32Le(&out[4], level);
  common::storeU32Le(&out[8], 3500);
  common::storeU32Le(&out[12], 5600);
  common::storeU32Le(&out[20], t * 1000);
  common::storeU32Le(&out[24], t * 1000 - (t > 0 ? 1 : 0));
  common::storeU32Le(&out[28], t / 60);
  reply(s, d, out);
}

void gwAnswerAdaptStats(Simulator& s, SimDevice& d, std::uint8_t port) {
  const std::uint32_t t = gwState(d).seconds;
  std::vector<std::uint8_t> out(23, 0);
  out[0] = 1;
  out[1] = 5;
  out[2] = port & 0x7F;
  common::storeU32Le(&out[3], 10);
  common::storeU32Le(&out[7], 120 + t % 17);
  const std::uint32_t magnitude = (t * 53) % 900;
  common::storeU32Le(&out[11], magnitude | ((t & 1) ? (1u << 18) : 0));
  common::storeU32Le(&out[15], 900 | (1u << 18));
  common::storeU32Le(&out[19], 900);
  reply(s, d, out);
}

// The block protocol of older ХН-45 firmware over the numbered files.
void gwAnswerBlock(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  const std::string folder = s.filesFolder(d);
  switch (q[1]) {
    case 0x30:
    case 0x40: {
      gwState(d).blockWrite = q[1] == 0x40;
      const std::uint8_t out[2] = {1, q[1]};
      reply(s, d, out);
      return;
    }
    case 0x31: {
      if (n < 7 || q[2] < 1 || q[2] > 6) return;
      const auto img = gwFile(s, d, q[2]);
      const std::size_t at = std::size_t(common::loadU16Be(&q[3])) * 96;
      const std::size_t len = at < img.size() ? std::min<std::size_t>(96, img.size() - at) : 0;
      std::vector<std::uint8_t> out = {1, 0x31, q[2], q[3], q[4], std::uint8_t(len)};
      out.insert(out.end(), img.begin() + long(std::min(at, img.size())), img.begin() + long(std::min(at + len, img.size())));
      reply(s, d, out);
      return;
    }
    case 0x41: {
      if (n < 7 || q[2] < 1 || q[2] > 6 || n < std::size_t(6 + q[5])) return;
      auto img = gwFile(s, d, q[2]);
      const std::size_t at = common::loadU16Be(&q[3]);
      if (at + q[5] > img.size()) return;
      std::memcpy(img.data() + at, q + 6, q[5]);
      common::writeFileAtomic(common::joinPath(folder, std::to_string(q[2])), img);
      const std::uint8_t out[6] = {1, 0x41, q[2], q[3], q[4], q[5]};
      reply(s, d, out);
      return;
    }
    case 0x50: {
      const std::uint8_t out[3] = {1, 0x50, std::uint8_t(d.refuseApply ? 2 : 1)};
      reply(s, d, out);
      return;
    }
    default: return;
  }
}

// Handlers of other ports of the gateway, by port (the dispatcher's gateway port joins here).
std::map<std::uint16_t, void (*)(Simulator&, SimDevice&)>& gwOtherPorts() {
  static std::map<std::uint16_t, void (*)(Simulator&, SimDevice&)> handlers;
  return handlers;
}

void gwRequest(Simulator& s, SimDevice& d) {
  const std::uint16_t port = reqPort(d);
  if (port != gwPortOf(d.type)) {
    if (auto it = gwOtherPorts().find(port); it != gwOtherPorts().end()) it->second(s, d);
    return;
  }
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 2 || q[0] != 1) return;
  switch (q[1]) {
    case 1: gwAnswerState(s, d); break;
    case 2:
      if (n >= 3 && d.type != kGwYI08) gwAnswerEntry(s, d, q[2]);
      break;
    case 3:
      if (n >= 3 && d.type != kGwYI08) gwAnswerStatus(s, d, q[2]);
      break;
    case 4:
      if (n >= 3 && d.type != kGwYI08) gwAnswerLinkStats(s, d, q[2]);
      break;
    case 5:
      if (n >= 3 && d.type != kGwYI08) gwAnswerAdaptStats(s, d, q[2]);
      break;
    default:
      if (d.type == kGwHN45 && d.soft <= 258) gwAnswerBlock(s, d, q, n);
      break;
  }
}

// Job 11: 1, 'P' and the summary record; 1 when the files on the device carry good stamps and the summary's
// checksums are theirs, else 2.
std::optional<std::vector<std::uint8_t>> gwCommand(Simulator& s, SimDevice& d, std::uint8_t id,
                                                   std::span<const std::uint8_t> data) {
  if (id != 11) return std::nullopt;
  if (data.size() < 26 || data[0] != 1 || data[1] != 'P') return std::vector<std::uint8_t>{2};
  if (d.refuseApply) return std::vector<std::uint8_t>{2};
  static constexpr int kOrder[6] = {1, 4, 2, 3, 5, 6};
  std::uint16_t chained = 0xFFFF;
  for (int i = 0; i < 6; ++i) {
    auto img = gwFile(s, d, kOrder[i]);
    if (common::loadU16Be(&data[2 + 2 * i]) != Crc16Update(0xFFFF, img)) return std::vector<std::uint8_t>{2};
    chained = Crc16Update(chained, img);
    const int f = kOrder[i];
    if (f == 1 || f == 4 || f == 5) {
      const std::uint32_t stamp = common::loadU32Be(img.data());
      std::memset(img.data(), 0, 4);
      if (common::Crc32(img) != stamp) return std::vector<std::uint8_t>{2};
    } else if (f == 3 && d.type != kGwHN47) {
      const std::size_t at = common::loadU16Be(img.data()) < 4 ? 128 : 131;
      if (common::Crc32(std::span(img).first(at)) != common::loadU32Be(&img[at])) return std::vector<std::uint8_t>{2};
    }
  }
  if (common::loadU16Be(&data[2 + 20]) != chained) return std::vector<std::uint8_t>{2};
  gwTrackTable(s, d, gwFile(s, d, 1));
  return std::vector<std::uint8_t>{1};
}

}  // namespace

void SimGatewayAddPortHandler(std::uint16_t port, void (*handler)(Simulator&, SimDevice&)) {
  gwOtherPorts()[port] = handler;
}

void RegisterTdmGatewayModel(Simulator& s) {
  for (std::uint16_t type : {kGwHN45, kGwHN47, kGwYI08}) {
    SimDeviceModel m = polledModel(s, type, gwRequest,
                                   [](Simulator& sim, SimDevice& d) {
                                     ++gwState(d).seconds;
                                     gwTrackTable(sim, d, gwFile(sim, d, 1));
                                   },
                                   setupState<GatewayState>(s));
    m.readBack = [&s](SimDevice& d, std::uint8_t id, std::span<const std::uint8_t> data) {
      return gwCommand(s, d, id, data);
    };
    s.registerModel(m);
  }
}

}  // namespace net::sim
