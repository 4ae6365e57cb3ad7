/*
 * Simulates nodes linked port to port behind a gate and answers the frames sent to that gate.
 * Device words become nodes, and the first request to a gate pulls in every node its links reach
 * by name. DsSimNetwork::handle then follows the route bytes in the frame from node to node and
 * lets the last one answer. Nodes keep state between requests, so order matters: a session id
 * comes with command 1, route entries collect under command 4 until command 5 takes them, and
 * reads show what earlier writes stored. All users of one simulator share one network.
 */
#include "sim/models/ds_network.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "sim/models/ds_console_gateway.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

// The route bytes follow the header and the command's payload follows them, so a frame with 2 hops
// has its payload from byte 34 on.
constexpr std::size_t kDsSimHeader = 32;
constexpr std::uint16_t kDsSimPort = 5170;

// Base 0 lets words be decimal, hex with 0x or octal with a leading 0, so "010" is 8. A leading
// minus is refused first because strtoul would wrap it into a large positive value. `out` is left
// untouched on failure.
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
  // Eight ports to a board: index 9 gives board byte 130 and port 2.
  r[0] = std::uint8_t(128 + 1 + index / 8);  // board number + 128
  r[1] = std::uint8_t(1 + index % 8);        // port
  r[2] = 0x01;                               // analogue port
  const std::string digits = std::to_string(number);
  int pos = 11;
  for (auto it = digits.rbegin(); it != digits.rend() && pos >= 0; ++it, --pos) {
    // Positions 0 to 11 lie in bytes 5 to 10, the even one in the high nibble. Number 5012 fills
    // from the right: byte 10 becomes 0x12, byte 9 becomes 0x50 and the rest stay zero. takeCall
    // reads the same six bytes.
    std::uint8_t& b = r[5 + std::size_t(pos / 2)];
    const std::uint8_t v = std::uint8_t(*it - '0');
    b = (pos % 2 == 0) ? std::uint8_t((b & 0x0F) | (v << 4)) : std::uint8_t((b & 0xF0) | v);
  }
  r[12] = 0xFF;  // may call every zone
  return r;
}

// The length depends on the version. With two ports, version 1 gives 17 + 10 = 27 bytes, 0x0310
// gives 23 + 10 = 33, and 0x0314 gives just 23, as its masks are left to the port pages of command
// 81.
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
  common::storeU16Le(id.data() + 13, n.tablesCrc);
  id[15] = v1 ? 1 : 0;
  id[16] = std::uint8_t(n.ports.size());
  if (v1) {
    // Version 1 ends at the port count, so its port entries start at byte 17 where other versions
    // put their version number.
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

// Ports numbered `from` or higher, in the order the node lists them, at most pageSize of them.
// With ports 1 to 5, a page size of 2 and `from` 3, it returns ports 3 and 4 and leaves the
// last-page byte 0, since 5 is still due.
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
  // `i` goes on from where the page stopped, so only ports left out of it can clear the last-page
  // byte.
  for (; i < n.ports.size(); ++i) more = more || n.ports[i].port >= from;
  out[0] = more ? 0 : 1;
  out[1] = std::uint8_t(count);
  return out;
}

// The lowest protocol version that knows a command (0: every version).
std::uint16_t dsSimCommandVersion(std::uint8_t command) {
  switch (command) {
    case 61: case 62: return 0x030E;
    case 63: case 80: return 0x0314;
    default: return 0;
  }
}

// From this version on, route entries travel with a size byte, in command 4 and in the replies of
// command 56; older nodes use fixed 10-byte entries.
constexpr std::uint16_t kDsSimEntrySizeFrom = 0x0302;
// The tables command 56 reads: the route table and the call history.
constexpr std::uint8_t kDsSimTableRoutes = 1, kDsSimTableCalls = 2;

std::uint16_t dsSimRoutesCrc(const DsSimNode& n) {
  // Covers each stored entry at full width, including the zeros behind a shorter one. An empty
  // table gives 0xFFFF.
  std::uint16_t crc = 0xFFFF;
  for (const auto& e : n.routes) crc = common::Crc16Update(crc, e.data(), e.size());
  return crc;
}

// Command 4: entries stored at their index; the accepted count.
std::optional<std::vector<std::uint8_t>> dsSimRouteData(DsSimNode& n, std::span<const std::uint8_t> pl) {
  const bool full = n.version >= kDsSimEntrySizeFrom;
  const std::size_t head = full ? 5 : 4;
  if (pl.size() < head) return std::nullopt;
  const std::size_t index = common::loadU16Le(pl.data()), k = common::loadU16Le(pl.data() + 2);
  const std::size_t size = full ? pl[4] : 10;
  // A refused frame gets no reply at all, not an error status. Two 14-byte entries on a newer node
  // need 5 + 28 = 33 payload bytes.
  if (k == 0 || k > 5 || size == 0 || size > 14 || pl.size() < head + k * size) return std::nullopt;
  // Both vectors grow together and new places count as not seen, so frames may come in any order
  // or be repeated.
  if (n.pendingRoutes.size() < index + k) {
    n.pendingRoutes.resize(index + k);
    n.pendingSeen.resize(index + k);
  }
  for (std::size_t i = 0; i < k; ++i) {
    // Cleared first, so that a shorter entry sent again keeps no bytes of the longer one before
    // it; the tail counts in the CRC.
    n.pendingRoutes[index + i] = {};
    std::copy_n(pl.data() + head + size * i, size, n.pendingRoutes[index + i].begin());
    n.pendingSeen[index + i] = true;
  }
  return std::vector<std::uint8_t>{std::uint8_t(index), std::uint8_t(index >> 8), std::uint8_t(k)};
}

// Command 5: the table is taken when every announced entry arrived.
bool dsSimRouteCommit(DsSimNode& n, std::span<const std::uint8_t> pl) {
  if (pl.size() < 3) return false;
  const std::size_t count = common::loadU16Le(pl.data() + 1);
  // Checked before pendingSeen is indexed below. A refused commit keeps the pending entries, so
  // the missing ones can still be sent and the commit repeated.
  if (count > n.pendingRoutes.size()) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (!n.pendingSeen[i]) return false;
  // Pending entries from `count` on are dropped. A count of 0 empties the table.
  n.routes.assign(n.pendingRoutes.begin(), n.pendingRoutes.begin() + std::ptrdiff_t(count));
  n.pendingRoutes.clear();
  n.pendingSeen.clear();
  // The identity reply of command 1 carries this CRC, so the next scan shows the new table.
  n.tablesCrc = dsSimRoutesCrc(n);
  ++n.routeWrites;
  return true;
}

// Command 56: a size query or items of the route table or of the call history; nothing: status 244.
std::optional<std::vector<std::uint8_t>> dsSimReadTable(const DsSimNode& n, std::span<const std::uint8_t> pl) {
  if (pl.size() < 5) return std::nullopt;
  const std::size_t first = common::loadU16Le(pl.data()), count = common::loadU16Le(pl.data() + 2);
  // Bit 7 of the table byte is ignored.
  const std::uint8_t kind = pl[4] & 0x7F;
  const bool routes = kind == kDsSimTableRoutes;
  if (!routes && kind != kDsSimTableCalls) return std::nullopt;
  const std::size_t total = routes ? n.routes.size() : n.recordCount;
  // A count of 0 asks for the size alone: the total, low byte first, in bytes 2 and 3.
  if (count == 0) return std::vector<std::uint8_t>{0, 0, std::uint8_t(total), std::uint8_t(total >> 8)};
  const bool newer = n.version >= kDsSimEntrySizeFrom;
  std::vector<std::uint8_t> out{std::uint8_t(first), std::uint8_t(first >> 8), 0, 0, 0};
  const std::size_t size = routes ? (newer ? 14 : 10) : (n.version >= 0x0305 ? 24 : 18);
  if (newer) out.push_back(routes ? std::uint8_t(size) : 0);
  std::size_t k = 0;
  // At most 8 items a reply, and the reader asks again from a later index. With 10 items, first 6
  // and count 20 give 4; a first index at or past the total gives an empty list.
  for (std::size_t i = first; i < total && k < count && k < 8; ++i, ++k) {
    if (routes) {
      out.insert(out.end(), n.routes[i].begin(), n.routes[i].begin() + std::ptrdiff_t(size));
    } else if (n.calls) {
      const auto rec = DsSimHistoryRecord(n, i);
      out.insert(out.end(), rec.begin(), rec.end());
    } else {
      std::vector<std::uint8_t> rec(size, 0);
      rec[0] = std::uint8_t(i + 1);  // a call-history record: its number and a marker
      rec[size - 1] = 0xC5;
      out.insert(out.end(), rec.begin(), rec.end());
    }
  }
  out[2] = std::uint8_t(k);
  return out;
}

// Command 8: the parameters as the node's version sends them, from what command 2 stored.
std::vector<std::uint8_t> dsSimParamsReply(const DsSimNode& n) {
  // Bytes that command 2 did not store read as zero, so a short or absent parameter block still
  // gives a reply of full length.
  auto at = [&](std::size_t i) -> std::uint8_t { return i < n.params.size() ? n.params[i] : 0; };
  // The stored bytes are sent in another order than they came: 11 bytes from 0x0310, 17 from
  // 0x0313 with bytes 1 and 2 behind 14 to 17, and 28 from 0x0314.
  if (n.version >= 0x0310) {
    std::vector<std::uint8_t> out{at(0)};
    for (std::size_t i = 4; i < 14; ++i) out.push_back(at(i));
    if (n.version >= 0x0313) {
      for (std::size_t i = 14; i < 18; ++i) out.push_back(at(i));
      out.push_back(at(1));
      out.push_back(at(2));
    }
    if (n.version >= 0x0314)
      for (std::size_t i = 18; i < 29; ++i) out.push_back(at(i));
    return out;
  }
  // Before 0x0310 the reply has a fixed size and is mostly zero; only 0x030F returns stored bytes
  // 4 to 13, at offset 89.
  std::vector<std::uint8_t> out(n.version == 0x030F ? 114 : 89, 0);
  out[0] = at(0);
  if (n.version == 0x030F)
    for (std::size_t i = 0; i < 10; ++i) out[89 + i] = at(4 + i);
  return out;
}

// Commands 63 and 80: a piece of the call-queue image.
std::optional<std::vector<std::uint8_t>> dsSimQueuePiece(DsSimNode& n, std::uint8_t command,
                                                         std::span<const std::uint8_t> pl) {
  if (pl.size() < 8) return std::nullopt;
  // The offset is big-endian, unlike the indexes and counts of the table commands.
  const std::size_t offset = common::loadU32Be(pl.data() + 4);
  if (command == 63) {
    const std::size_t len = pl[3];
    if (len > 48 || pl.size() < 8 + len || offset + len > 65535) return std::nullopt;
    // Offset 0 starts a new image, so that piece must come first: anything written before it is
    // discarded. A gap between later pieces is filled with zeros.
    if (offset == 0) n.queueImage.clear();
    if (n.queueImage.size() < offset + len) n.queueImage.resize(offset + len);
    std::copy_n(pl.data() + 8, len, n.queueImage.begin() + std::ptrdiff_t(offset));
    return std::vector<std::uint8_t>{};
  }
  // With an image of 100 bytes, offset 48 gives 48 bytes and no end flag, offset 96 gives the last
  // 4 with the flag set.
  const std::size_t len = offset < n.queueImage.size() ? std::min<std::size_t>(48, n.queueImage.size() - offset) : 0;
  std::vector<std::uint8_t> out(8, 0);
  out[1] = offset + len >= n.queueImage.size() ? 1 : 0;
  out[3] = std::uint8_t(len);
  common::storeU32Be(out.data() + 4, std::uint32_t(offset));
  // A piece beyond the image is empty (its offset may lie anywhere).
  if (len > 0)
    out.insert(out.end(), n.queueImage.begin() + std::ptrdiff_t(offset),
               n.queueImage.begin() + std::ptrdiff_t(offset + len));
  return out;
}

// The answer of the reached node to one command; nothing for no answer.
std::optional<std::vector<std::uint8_t>> dsSimAnswer(DsSimNode& n, std::uint8_t command, std::uint16_t target,
                                                     std::uint32_t session, std::uint8_t arrival,
                                                     std::span<const std::uint8_t> pl, std::uint16_t& replyId) {
  // A node answers with id 0 until command 1 has given it an id in the asking session.
  replyId = n.session == session ? n.id : 0;
  switch (command) {
    case 1:
      // The first id given in a session stays: reached again over another route with another
      // target, the node still reports the first one. A new session replaces it.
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
          // The 22-byte row of version 1 carries record bytes 13, 19 and 20 in its last three
          // places; command 49 maps them back.
          w[19] = p[13];
          w[20] = p[19];
          w[21] = p[20];
          out.insert(out.end(), w, w + 22);
        }
        return out;
      }
      if (pl.size() < 2) return std::nullopt;
      // A first byte of 0 asks for the number of telephones; otherwise the second byte is the
      // index to start from, with up to five 43-byte records a reply.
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
        // Version 1 replaces the whole list at once, while later versions write one record at an
        // index.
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
      // Writing past the end fills the places between with zero records: index 3 in a list of two
      // adds records 2 and 3.
      if (pl[1] >= n.phones.size()) n.phones.resize(std::size_t(pl[1]) + 1);
      std::copy_n(pl.data() + 2, 43, n.phones[pl[1]].begin());
      return std::vector<std::uint8_t>{};
    case 2:
      n.params.assign(pl.begin(), pl.end());
      return std::vector<std::uint8_t>{};
    case 8: return dsSimParamsReply(n);
    case 4: return dsSimRouteData(n, pl);
    case 63:
    case 80: return dsSimQueuePiece(n, command, pl);
    case 61:
      if (pl.size() < 10) return std::nullopt;
      std::copy_n(pl.begin(), 10, n.trace.begin());
      return std::vector<std::uint8_t>{};
    case 62: {
      std::vector<std::uint8_t> out{0};
      out.insert(out.end(), n.trace.begin(), n.trace.end());
      return out;
    }
    default:
      return DsSimStatsAnswer(n, command, pl);
  }
}

}  // namespace

// A device without DS words is no node. A bad word is reported when `errors` is given and then
// skipped, and the node is still made from the rest.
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
      // The link needs both the peer's name and its port. Without them the port is still listed,
      // but a route through it gets no reply.
      if (w.size() >= 5 && dsSimNumber(w[4], pp) && pp <= 0xFF) {
        p.peer = w[3];
        p.peerPort = std::uint8_t(pp);
      }
      n.ports.push_back(p);
    } else if (w[0] == "DS_PAGE" && w.size() >= 2 && dsSimNumber(w[1], a) && a >= 1 && a <= 50) {
      n.pageSize = std::uint8_t(a);
    } else if (w[0] == "DS_PHONES" && w.size() >= 3 && dsSimNumber(w[1], a) && dsSimNumber(w[2], b) && b <= 200) {
      // The index runs on over several DS_PHONES words, so later telephones take the next free
      // board and port.
      for (std::uint32_t i = 0; i < b; ++i) n.phones.push_back(dsSimPhone(a + i, n.phones.size()));
    } else if (w[0] == "DS_REFUSE" && w.size() >= 2 && dsSimNumber(w[1], a) && a >= 1) {
      n.refuseFrame = a;
    } else if (w[0] == "DS_RECORDS" && w.size() >= 2 && dsSimNumber(w[1], a) && a <= 1000) {
      n.recordCount = a;
    } else if (w[0] == "DS_EVENTS" && w.size() >= 2 && dsSimNumber(w[1], a) && a <= 1000) {
      n.eventCount = a;
    } else if (w[0] == "DS_CALLS" && w.size() >= 2 && dsSimNumber(w[1], a) && a <= 200) {
      n.calls = a;
      n.recordCount = a;
      // DS_CALLS 20 gives 60 events unless DS_EVENTS set a count before it; a DS_EVENTS word after
      // it replaces the 60.
      if (n.eventCount == 0) n.eventCount = 3 * a;
    } else if (w[0] == "DS_LEAVE" && w.size() >= 2 && dsSimNumber(w[1], a) && a >= 1) {
      n.leaveAtScan = a;
    } else if (w[0] == "DS_JOIN" && w.size() >= 2 && dsSimNumber(w[1], a) && a >= 1) {
      n.joinAtScan = a;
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
  // Byte 7 must be the hop count plus one, and the frame must be long enough for its route before
  // the loop reads it.
  if (magic != 0x5578 || f[7] != n + 1 || f.size() < kDsSimHeader + n) return std::nullopt;
  ++m_requests;
  // A command 1 to the gate itself starts a new scan. The count rises before away() looks at it,
  // so DS_LEAVE 3 takes the node out from the third scan on.
  if (n == 0 && f[28] == 1) ++m_scans;
  // A node out of the network carries nothing on, not even to the nodes behind it.
  const auto away = [this](const DsSimNode& d) {
    return (d.leaveAtScan && m_scans >= d.leaveAtScan) || (d.joinAtScan && m_scans < d.joinAtScan);
  };
  std::uint8_t arrival = node->arrival;
  for (std::size_t hop = 0; hop < n; ++hop) {
    const std::uint8_t out = f[kDsSimHeader + hop];
    const DsSimPort* port = nullptr;
    for (const auto& p : node->ports)
      if (p.port == out) port = &p;
    if (!port || port->peer.empty()) return std::nullopt;  // a route into nothing
    node = find(port->peer);
    if (!node || away(*node)) return std::nullopt;
    // The port the frame comes in by at the next node, which the identity reply reports.
    arrival = port->peerPort;
  }
  // Silence matters only at the end of the route: a silent node still passes frames on to those
  // behind it.
  if (node->silent || away(*node)) return std::nullopt;
  const std::uint32_t session = common::loadU32Le(f.data() + 20);
  const std::uint16_t target = common::loadU16Le(f.data() + 26);
  const std::uint8_t command = f[28];
  std::uint16_t replyId = 0;
  std::vector<std::uint8_t> payload;
  std::uint8_t status = node->status;
  // The checks run in order and the first to set a status wins. A status set by DS_STATUS
  // therefore answers every command without a payload and without touching the tables.
  if (status == 0 && node->version < dsSimCommandVersion(command)) status = 241;
  // Route frames count from 1, so DS_REFUSE 3 refuses the third one and its entries are not
  // stored.
  if (status == 0 && command == 4 && ++node->routeFrames == node->refuseFrame) status = 242;
  // Success is the command plus 16 here as well: 21 for command 5 and 72 for command 56. These two
  // skip dsSimAnswer, so their replies carry id 0.
  if (status == 0 && command == 5) status = dsSimRouteCommit(*node, f.subspan(kDsSimHeader + n)) ? 21 : 243;
  if (status == 0 && command == 56) {
    auto t = dsSimReadTable(*node, f.subspan(kDsSimHeader + n));
    status = t ? 72 : 244;
    if (t) payload = std::move(*t);
  }
  ++node->traffic;
  if (status == 0) {
    auto a = dsSimAnswer(*node, command, target, session, arrival, f.subspan(kDsSimHeader + n), replyId);
    if (!a) return std::nullopt;
    payload = std::move(*a);
    status = std::uint8_t(command + 16);
  }
  // The reply repeats the request's header and route; only the id at byte 26 and the command byte,
  // now the status, change.
  std::vector<std::uint8_t> reply(f.begin(), f.begin() + std::ptrdiff_t(kDsSimHeader + n));
  common::storeU16Le(reply.data() + 26, replyId);
  reply[28] = status;
  reply.insert(reply.end(), payload.begin(), payload.end());
  return reply;
}

void DsSimNetwork::takeCall(const std::string& gate, std::uint64_t from, std::uint64_t to) {
  std::array<std::uint8_t, 6> a{}, b{};
  const auto bcd = [](std::uint64_t v, std::array<std::uint8_t, 6>& out) {
    // Two digits a byte from the right, so 5012 ends in 0x50 0x12. Digits beyond the twelfth are
    // lost.
    for (int i = 5; i >= 0; --i, v /= 100) out[std::size_t(i)] = std::uint8_t((v % 100 / 10) << 4 | (v % 10));
  };
  bcd(from, a);
  bcd(to, b);
  for (auto& [name, node] : m_nodes) {
    // The gate always counts the call. A node with both telephones still counts it once, as the
    // flag is only set again.
    bool holds = name == gate;
    for (const auto& p : node.phones)
      if (const auto v = DsConsoleBcdValue(std::span(p).subspan(5, 6)); v && (*v == from || *v == to)) holds = true;
    if (holds) DsSimNodeTakeCall(node, a, b);
  }
}

std::shared_ptr<DsSimNetwork> DsSimNetworkOf(Simulator& s) {
  // Weak: the simulator's services own the network, so a simulator made later at the same place starts anew.
  static std::mutex lock;
  static std::map<const Simulator*, std::weak_ptr<DsSimNetwork>> networks;
  std::lock_guard<std::mutex> g(lock);
  std::weak_ptr<DsSimNetwork>& slot = networks[&s];
  auto net = slot.lock();
  // The map keeps no network alive; the caller must hold the returned pointer, as the registered
  // service does.
  if (!net) slot = net = std::make_shared<DsSimNetwork>();
  // Drops the entries of simulators that are gone. The slot just used survives because `net` still
  // holds its network.
  for (auto it = networks.begin(); it != networks.end();) it = it->second.expired() ? networks.erase(it) : std::next(it);
  return net;
}

void DsSimNetworkTakeReachable(Simulator& s, DsSimNetwork& net, const std::string& from) {
  std::vector<std::string> todo{from};
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    // Stops loops in the links and keeps a node already in the network, with its state, from being
    // built again.
    if (net.find(name)) continue;
    SimDevice* dev = s.findDevice(name);
    if (!dev) continue;
    auto node = DsSimNodeFromWords(*dev);
    if (!node) continue;
    // The peers are read before the node is moved into the network.
    for (const auto& p : node->ports)
      if (!p.peer.empty()) todo.push_back(p.peer);
    net.add(std::move(*node));
  }
}

void RegisterDsNetworkService(Simulator& s) {
  auto net = DsSimNetworkOf(s);
  s.registerService(kDsSimPort, [&s, net](SimDevice& d, const SimServiceRequest& req) {
    if (d.dsWords.empty()) return;
    // Every node the gate's links reach, followed by name.
    if (!net->find(d.name)) DsSimNetworkTakeReachable(s, *net, d.name);
    if (auto r = net->handle(d.name, req.payload)) s.sendServiceReply(d, req, *r);
  });
}

}  // namespace net::sim
