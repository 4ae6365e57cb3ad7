#include "sim/models/ds_console_gateway.h"

#include <cstdlib>
#include <memory>

#include "common/ByteReader.h"
#include "sim/models/ds_network.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kDsConsoleSimPort = 5175;

bool dsConsoleWordNumber(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s[0] == '-') return false;
  char* end = nullptr;
  out = std::strtoull(s.c_str(), &end, 10);
  return *end == 0;
}

}  // namespace

std::optional<std::uint64_t> DsConsoleBcdValue(std::span<const std::uint8_t> bcd) {
  std::uint64_t v = 0;
  for (std::uint8_t b : bcd) {
    const std::uint8_t hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || lo > 9) return std::nullopt;
    v = v * 100 + hi * 10 + lo;
  }
  return v;
}

void DsConsoleGatewaySim::takeWords(const std::vector<std::vector<std::string>>& words,
                                    std::vector<std::string>* errors) {
  for (const auto& w : words) {
    std::uint64_t n = 0, p = 0, a = 0;
    if (w[0] == "DS_CONSOLE_SILENT") {
      if (w.size() >= 2 && dsConsoleWordNumber(w[1], n)) silent.insert(n);
      else if (errors) errors->push_back("bad DS_CONSOLE_SILENT");
    } else if (w[0] == "DS_CONSOLE_AWAY") {
      if (w.size() >= 4 && dsConsoleWordNumber(w[1], n) && dsConsoleWordNumber(w[2], p) &&
          dsConsoleWordNumber(w[3], a) && p > 0 && a <= p && p < 86400)
        away[n] = {std::uint32_t(p), std::uint32_t(a)};
      else if (errors) errors->push_back("bad DS_CONSOLE_AWAY");
    }
  }
}

namespace {

// The acceptance of a conference batch: sub-code 2, result 0, call id 1, then kind, final flag, count and the
// batch's first number; none for a batch that is cut or announces more members than it carries.
std::optional<std::vector<std::uint8_t>> dsConsoleBatchAnswer(std::span<const std::uint8_t> f, std::size_t len,
                                                              std::vector<std::vector<std::uint8_t>>& batches) {
  const auto pl = f.subspan(12, len);
  if (pl.size() < 12 || pl[0] != 2 || pl.size() < 12 + 6 * std::size_t(pl[11])) return std::nullopt;
  batches.emplace_back(pl.begin(), pl.end());
  std::vector<std::uint8_t> answer = {2, 0, 1, 0, pl[9], pl[10], pl[11]};
  if (pl[11])
    answer.insert(answer.end(), pl.begin() + 12, pl.begin() + 18);
  else
    answer.insert(answer.end(), 6, 0);
  std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
  out[2] = 0;
  common::storeU16Be(out.data() + 10, std::uint16_t(answer.size()));
  out.insert(out.end(), answer.begin(), answer.end());
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DsConsoleGatewaySim::handle(std::span<const std::uint8_t> f,
                                                                     std::uint32_t clockMs) {
  // Header: 0x28 0xFF, flags, number, type, big-endian length; whole status requests and conference batches
  // are answered.
  if (f.size() < 12 || f[0] != 0x28 || f[1] != 0xFF || (f[9] != 1 && f[9] != 0)) return std::nullopt;
  const std::size_t len = common::loadU16Be(f.data() + 10);
  if (f[9] == 0) return f.size() < 12 + len ? std::nullopt : dsConsoleBatchAnswer(f, len, batches);
  if (len < 2 || f.size() < 12 + len) return std::nullopt;
  const auto number = DsConsoleBcdValue(f.subspan(3, 6));
  if (!number || !phones.count(*number) || silent.count(*number)) return std::nullopt;
  if (const auto it = away.find(*number); it != away.end()) {
    const std::uint32_t sec = (clockMs / 1000) % it->second.periodSec;
    if (sec >= it->second.periodSec - it->second.awaySec) return std::nullopt;
  }
  const std::uint8_t code = f[12];
  const bool isOperator = code == 99 || code == 127;
  std::vector<std::uint8_t> payload = {std::uint8_t(isOperator ? 0x23 : 0x03), 0,
                                       std::uint8_t(isOperator ? 0x01 : 0x00), 0, 0, 0, 0, 0};
  if (isOperator) payload.insert(payload.end(), {0, 0});
  std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
  out[2] = 0;
  common::storeU16Be(out.data() + 10, std::uint16_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void RegisterDsConsoleGatewayService(Simulator& s) {
  struct DsConsoleSimState {
    std::map<std::string, DsConsoleGatewaySim> gates;
  };
  auto state = std::make_shared<DsConsoleSimState>();
  s.registerService(kDsConsoleSimPort, [&s, state](SimDevice& d, const SimServiceRequest& req) {
    if (d.dsWords.empty()) return;
    auto it = state->gates.find(d.name);
    if (it == state->gates.end()) {
      // Every telephone of the nodes the gate's links reach.
      DsConsoleGatewaySim g;
      g.takeWords(d.dsWords);
      std::set<std::string> seen;
      std::vector<std::string> todo{d.name};
      while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        if (!seen.insert(name).second) continue;
        SimDevice* dev = s.findDevice(name);
        if (!dev) continue;
        const auto node = DsSimNodeFromWords(*dev);
        if (!node || node->silent) continue;
        for (const auto& p : node->ports)
          if (!p.peer.empty()) todo.push_back(p.peer);
        for (const auto& ph : node->phones)
          if (auto v = DsConsoleBcdValue(std::span(ph).subspan(5, 6))) g.phones.insert(*v);
      }
      it = state->gates.emplace(d.name, std::move(g)).first;
    }
    if (auto r = it->second.handle(req.payload, s.clock())) s.sendServiceReply(d, req, *r);
  });
}

}  // namespace net::sim
