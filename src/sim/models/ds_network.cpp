#include "sim/models/ds_network.h"

#include <cstdlib>
#include <memory>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::size_t kDsSimHeader = 32;
constexpr std::uint16_t kDsSimPort = 5170;

bool dsSimNumber(const std::string& s, std::uint32_t& out) {
  if (s.empty() || s[0] == '-') return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (*end != 0 || v > 0xFFFFFFFFul) return false;
  out = std::uint32_t(v);
  return true;
}

// A telephone set whose number holds the decimal digits right-aligned in the 12 BCD positions.
std::array<std::uint8_t, 43> dsSimPhone(std::uint32_t number, std::size_t index) {
  std::array<std::uint8_t, 43> r{};
  r[0] = std::uint8_t(128 + 1 + index / 8);  // board number + 128
  r[1] = std::uint8_t(1 + index % 8);        // port
  r[2] = 0x01;                               // analogue port
  const std::string digits = std::to_string(number);
  int pos = 11;
  for (auto it = digits.rbegin(); it != digits.rend() && pos >= 0; ++it, --pos) {
    std::uint8_t& b = r[5 + std::size_t(pos / 2)];
    const std::uint8_t v = std::uint8_t(*it - '0');
    b = (pos % 2 == 0) ? std::uint8_t((b & 0x0F) | (v << 4)) : std::uint8_t((b & 0xF0) | v);
  }
  r[12] = 0xFF;  // may call every zone
  return r;
}

std::vector<std::uint8_t> dsSimIdentity(const DsSimNode& n, std::uint8_t arrival) {
  std::vector<std::uint8_t> id(23, 0);
  std::copy(n.address.begin(), n.address.end(), id.begin());
  common::storeU16Le(id.data() + 4, n.type);
  common::storeU16Le(id.data() + 6, n.hard);
  common::storeU16Le(id.data() + 8, n.soft);
  id[10] = arrival;
  id[11] = arrival;
  const bool v1 = n.version == 1;
  id[12] = v1 ? 1 : 0;
  id[15] = v1 ? 1 : 0;
  id[16] = std::uint8_t(n.ports.size());
  if (v1) {
    id.resize(17);
  } else {
    common::storeU16Le(id.data() + 17, n.version);
  }
  if (v1 || n.version < 0x0314)
    for (const auto& p : n.ports) {
      std::uint8_t e[5] = {p.port};
      common::storeU32Le(e + 1, p.mask);
      id.insert(id.end(), e, e + 5);
    }
  return id;
}

std::vector<std::uint8_t> dsSimPortPage(const DsSimNode& n, std::uint8_t from) {
  std::vector<std::uint8_t> out(3, 0);
  std::size_t count = 0, i = 0;
  for (; i < n.ports.size() && count < n.pageSize; ++i) {
    if (n.ports[i].port < from) continue;
    std::uint8_t e[5] = {n.ports[i].port};
    common::storeU32Le(e + 1, n.ports[i].mask);
    out.insert(out.end(), e, e + 5);
    ++count;
  }
  bool more = false;
  for (; i < n.ports.size(); ++i) more = more || n.ports[i].port >= from;
  out[0] = more ? 0 : 1;
  out[1] = std::uint8_t(count);
  return out;
}

// The answer of the reached node to one command; nothing for no answer.
std::optional<std::vector<std::uint8_t>> dsSimAnswer(DsSimNode& n, std::uint8_t command, std::uint16_t target,
                                                     std::uint32_t session, std::uint8_t arrival,
                                                     std::span<const std::uint8_t> pl, std::uint16_t& replyId) {
  replyId = n.session == session ? n.id : 0;
  switch (command) {
    case 1:
      if (n.session != session || n.id == 0) {
        n.session = session;
        n.id = target;
      }
      replyId = n.id;
      return dsSimIdentity(n, arrival);
    case 81:
      if (pl.size() < 3) return std::nullopt;
      return dsSimPortPage(n, pl[2]);
    case 48: {
      std::vector<std::uint8_t> out;
      if (n.version == 1) {
        out = {std::uint8_t(n.phones.size()), 0};
        for (const auto& p : n.phones) {
          std::uint8_t w[22];
          std::copy_n(p.begin(), 22, w);
          w[19] = p[13];
          w[20] = p[19];
          w[21] = p[20];
          out.insert(out.end(), w, w + 22);
        }
        return out;
      }
      if (pl.size() < 2) return std::nullopt;
      if (pl[0] == 0) return std::vector<std::uint8_t>{std::uint8_t(n.phones.size())};
      out = {0, 0, 0, 0};
      std::size_t k = 0;
      for (std::size_t i = pl[1]; i < n.phones.size() && k < 5; ++i, ++k)
        out.insert(out.end(), n.phones[i].begin(), n.phones[i].end());
      out[2] = std::uint8_t(k);
      return out;
    }
    case 49:
      if (n.version == 1) {
        if (pl.size() < 2 || pl.size() < 2 + 22 * std::size_t(pl[0])) return std::nullopt;
        n.phones.assign(pl[0], {});
        for (std::size_t i = 0; i < pl[0]; ++i) {
          const std::uint8_t* w = pl.data() + 2 + 22 * i;
          auto& r = n.phones[i];
          std::copy_n(w, 22, r.begin());
          if (r[2] & 0x04) r[13] = w[19];
          r[19] = w[20];
          r[20] = w[21];
        }
        return std::vector<std::uint8_t>{};
      }
      if (pl.size() < 45 || pl[0] != 1) return std::nullopt;
      if (pl[1] >= n.phones.size()) n.phones.resize(std::size_t(pl[1]) + 1);
      std::copy_n(pl.data() + 2, 43, n.phones[pl[1]].begin());
      return std::vector<std::uint8_t>{};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<DsSimNode> DsSimNodeFromWords(const SimDevice& d, std::vector<std::string>* errors) {
  if (d.dsWords.empty()) return std::nullopt;
  DsSimNode n;
  n.name = d.name;
  n.address = d.nodeAddr;
  n.type = d.type;
  n.hard = d.hard;
  n.soft = d.soft;
  auto bad = [&](const std::vector<std::string>& w) {
    if (errors) errors->push_back(d.name + ": bad " + w[0]);
  };
  for (const auto& w : d.dsWords) {
    std::uint32_t a = 0, b = 0;
    if (w[0] == "DS_GATE") {
      n.gate = true;
    } else if (w[0] == "DS_NODE" && w.size() >= 3 && dsSimNumber(w[1], a) && dsSimNumber(w[2], b) && a <= 0xFFFF &&
               b <= 0xFF) {
      n.version = std::uint16_t(a);
      n.arrival = std::uint8_t(b);
    } else if (w[0] == "DS_PORT" && w.size() >= 3 && dsSimNumber(w[1], a) && dsSimNumber(w[2], b) && a <= 0xFF) {
      DsSimPort p;
      p.port = std::uint8_t(a);
      p.mask = b;
      std::uint32_t pp = 0;
      if (w.size() >= 5 && dsSimNumber(w[4], pp) && pp <= 0xFF) {
        p.peer = w[3];
        p.peerPort = std::uint8_t(pp);
      }
      n.ports.push_back(p);
    } else if (w[0] == "DS_PAGE" && w.size() >= 2 && dsSimNumber(w[1], a) && a >= 1 && a <= 50) {
      n.pageSize = std::uint8_t(a);
    } else if (w[0] == "DS_PHONES" && w.size() >= 3 && dsSimNumber(w[1], a) && dsSimNumber(w[2], b) && b <= 200) {
      for (std::uint32_t i = 0; i < b; ++i) n.phones.push_back(dsSimPhone(a + i, n.phones.size()));
    } else if (w[0] == "DS_SILENT") {
      n.silent = true;
    } else if (w[0] == "DS_STATUS" && w.size() >= 2 && dsSimNumber(w[1], a) && a <= 0xFF) {
      n.status = std::uint8_t(a);
    } else if (w[0].rfind("DS_CONSOLE_", 0) == 0) {
      // the console side of the gate (ds_console_gateway)
    } else {
      bad(w);
    }
  }
  return n;
}

DsSimNode* DsSimNetwork::find(const std::string& name) {
  const auto it = m_nodes.find(name);
  return it == m_nodes.end() ? nullptr : &it->second;
}

std::optional<std::vector<std::uint8_t>> DsSimNetwork::handle(const std::string& gateName,
                                                              std::span<const std::uint8_t> f) {
  DsSimNode* node = find(gateName);
  if (!node || !node->gate || f.size() < kDsSimHeader || f[0] != 0x15) return std::nullopt;
  const std::uint16_t magic = common::loadU16Le(f.data() + 16);
  if (magic == 0x5577) {
    ++m_keepAlives;
    return std::nullopt;
  }
  const std::size_t n = f[29];
  if (magic != 0x5578 || f[7] != n + 1 || f.size() < kDsSimHeader + n) return std::nullopt;
  ++m_requests;
  std::uint8_t arrival = node->arrival;
  for (std::size_t hop = 0; hop < n; ++hop) {
    const std::uint8_t out = f[kDsSimHeader + hop];
    const DsSimPort* port = nullptr;
    for (const auto& p : node->ports)
      if (p.port == out) port = &p;
    if (!port || port->peer.empty()) return std::nullopt;  // a route into nothing
    node = find(port->peer);
    if (!node) return std::nullopt;
    arrival = port->peerPort;
  }
  if (node->silent) return std::nullopt;
  const std::uint32_t session = common::loadU32Le(f.data() + 20);
  const std::uint16_t target = common::loadU16Le(f.data() + 26);
  const std::uint8_t command = f[28];
  std::uint16_t replyId = 0;
  std::vector<std::uint8_t> payload;
  std::uint8_t status = node->status;
  if (status == 0) {
    auto a = dsSimAnswer(*node, command, target, session, arrival, f.subspan(kDsSimHeader + n), replyId);
    if (!a) return std::nullopt;
    payload = std::move(*a);
    status = std::uint8_t(command + 16);
  }
  std::vector<std::uint8_t> reply(f.begin(), f.begin() + std::ptrdiff_t(kDsSimHeader + n));
  common::storeU16Le(reply.data() + 26, replyId);
  reply[28] = status;
  reply.insert(reply.end(), payload.begin(), payload.end());
  return reply;
}

void RegisterDsNetworkService(Simulator& s) {
  struct DsSimState {
    DsSimNetwork net;
    bool built = false;
  };
  auto state = std::make_shared<DsSimState>();
  s.registerService(kDsSimPort, [&s, state](SimDevice& d, const SimServiceRequest& req) {
    if (d.dsWords.empty()) return;
    if (!state->built || !state->net.find(d.name)) {
      // Every node the gate's links reach, followed by name.
      std::vector<std::string> todo{d.name};
      while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        if (state->net.find(name)) continue;
        SimDevice* dev = s.findDevice(name);
        if (!dev) continue;
        auto node = DsSimNodeFromWords(*dev);
        if (!node) continue;
        for (const auto& p : node->ports)
          if (!p.peer.empty()) todo.push_back(p.peer);
        state->net.add(std::move(*node));
      }
      state->built = true;
    }
    if (auto r = state->net.handle(d.name, req.payload)) s.sendServiceReply(d, req, *r);
  });
}

}  // namespace net::sim
