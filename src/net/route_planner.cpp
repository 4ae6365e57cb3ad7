/*
 * Plans the zone, trunk and block routing tables for a linked list of nodes and writes the logs
 * that go with them. PlanRouteTables hands the list to a Planner, whose run() calls the steps in a
 * fixed order, each working on what the earlier ones left: node indexes, then chains of hops, then
 * the zone and trunk parts of net_address, then m_tables. A step that returns a code other than
 * kNodeOk ends the run. Results go straight into the caller's records, so a failed run can leave
 * them partly rewritten.
 */
#include "net/route_planner.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/node_protocol.h"

namespace net {

using common::Addr4;
using common::DeviceRecord;

namespace {

constexpr std::uint8_t kTypeRs485 = 5;
constexpr std::uint8_t kTypeEthernet = 6;
// Ports fit in 8 bits, so an entry of 256 or more cannot be a port; code that reads the tables
// tests e > 255 to tell an Ethernet exit.
constexpr std::uint16_t kEthernetZoneExit = 256;
constexpr std::uint32_t kCellBytes = 32;
constexpr int kTestHopBudget = 255;

// ---------------------------------------------------------------------------------------------------------
// Texts: kept in UTF-8 here and turned into Windows-1251 once.

const std::string& plannerCp(const char* utf8) {
  // Keyed by the pointer, not the text, so callers must pass literals or other strings that live
  // on unchanged; a reused buffer would fetch the wrong translation. Being thread_local the cache
  // needs no lock, and references to its values stay valid as it grows.
  thread_local std::unordered_map<const char*, std::string> cache;
  auto it = cache.find(utf8);
  if (it == cache.end()) it = cache.emplace(utf8, common::utf8ToCp1251(utf8)).first;
  return it->second;
}

// va_start needs the last named parameter to be a plain one, hence the C string here.
void plannerAppendf(std::string& out, const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  // The return value is the full length without the terminator even when the text was cut, so 1023
  // bytes fit in buf and 1024 take the second path.
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n <= 0) return;
  if (std::size_t(n) < sizeof buf) {
    out.append(buf, std::size_t(n));
    return;
  }
  std::string big(std::size_t(n) + 1, '\0');
  // The first pass consumed the argument list, so it has to be started again.
  va_start(ap, format);
  std::vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  out.append(big.data(), std::size_t(n));
}

template <class... Args>
void appendf(std::string& out, const std::string& format, Args... args) {
  plannerAppendf(out, format.c_str(), args...);
}

std::string dotted(const Addr4& a) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return buf;
}

// A log file of the profile folder: its text is gathered and written over the old file in one piece.
void writeLog(const RoutePlanOptions& o, const char* name, const std::string& text) {
  // An empty folder turns the logs off. Several steps write the same routes log, so the file holds
  // what the last of them wrote.
  if (o.logFolder.empty()) return;
  common::writeFileAtomic(common::joinPath(o.logFolder, name), text);
}

// The chain log can be large: it is streamed into a temporary file that replaces the log when complete.
class StreamedLog {
 public:
  // m_file stays null when the log is off or the file cannot be opened. Callers must test open()
  // before writing, since flush() uses m_file unchecked.
  StreamedLog(const RoutePlanOptions& o, const char* name) {
    if (o.logFolder.empty() || !o.chainLog) return;
    m_path = common::joinPath(o.logFolder, name);
    m_tmp = m_path + ".tmp";
    m_file = std::fopen(m_tmp.c_str(), "wb");
  }
  // A file still open here means finish() was not reached, for example after bad_alloc, so the
  // half-written temporary goes and the old log stays.
  ~StreamedLog() {
    if (m_file) {
      std::fclose(m_file);
      std::remove(m_tmp.c_str());
    }
  }
  bool open() const { return m_file != nullptr; }
  std::string& buffer() { return m_buf; }
  void flushIfFull() {
    if (m_buf.size() >= (1u << 20)) flush();
  }
  std::uint64_t finish() {
    if (!m_file) return 0;
    flush();
    // fwrite may only have filled the stdio buffer, so this flush is what shows a write error
    // before the old log is replaced.
    const bool ok = !m_failed && std::fflush(m_file) == 0;
    std::fclose(m_file);
    m_file = nullptr;
    if (!ok || std::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
      std::remove(m_tmp.c_str());
      return 0;
    }
    return m_written;
  }

 private:
  void flush() {
    if (!m_buf.empty() && std::fwrite(m_buf.data(), 1, m_buf.size(), m_file) != m_buf.size()) m_failed = true;
    m_written += m_buf.size();
    m_buf.clear();
  }
  std::string m_path, m_tmp;
  std::FILE* m_file = nullptr;
  std::string m_buf;
  std::uint64_t m_written = 0;
  bool m_failed = false;
};

// ---------------------------------------------------------------------------------------------------------
// Chains: each chain is its parent chain plus one hop; the result chains of one source are exactly the chains
// its breadth-first search makes, in the order it makes them.

struct Hop {
  std::uint32_t from = 0, to = 0;  // node indexes
  std::uint8_t fromPort = 0, fromType = 0, toPort = 0, toType = 0;
};

struct Chain {
  // Index into m_chains, -1 for a one-hop chain. A parent has a smaller index than its children,
  // which fillRouteTables relies on.
  std::int32_t parent = -1;
  std::uint32_t root = 0;     // the chain's first one-hop ancestor (itself when one hop long)
  std::uint32_t source = 0;   // node index
  Hop hop;                    // the last hop
  std::uint32_t rate = 0;     // least from-port rate of the forward hops
  std::uint32_t backRate = 0; // least to-port rate (the reverse's from ports)
  std::uint16_t length = 0;
  bool removed = false;       // two Ethernet or two RS-485 hops in a row
};

Hop reversed(const Hop& h) { return {h.to, h.from, h.toPort, h.toType, h.fromPort, h.fromType}; }

class Planner {
 public:
  Planner(common::NodeList& list, const RoutePlanOptions& o) : m_list(list), m_opt(o) {}

  RoutePlanResult run();

 private:
  // steps
  std::uint16_t validateAndReset();
  std::uint16_t buildChains();
  void filterChains();
  std::uint16_t propagateZonesTrunks();
  std::uint16_t checkZoneTrunkAddresses();
  std::uint16_t checkGroupConnectivity();
  void dumpChains();
  void fillRouteTables();
  void dumpRouteTables();
  std::uint16_t testAllRoutes();
  void testRoutesInSection(const std::vector<std::uint32_t>& section, int number, std::string& out);
  void packRouteTables();

  // helpers
  DeviceRecord& node(std::uint32_t i) { return *m_nodes[i]; }
  std::int32_t findById(std::uint16_t id) const { return m_byId[id]; }
  std::uint32_t hopRate(std::uint32_t n, std::uint8_t type) const { return GetPortRate(*m_nodes[n], type); }
  std::uint16_t linkedNode(std::uint32_t n, unsigned port, std::int32_t& peer);
  std::uint32_t addChain(std::int32_t parent, std::uint32_t source, const Hop& hop);
  // The hops of forward chain k in order.
  void hopsOf(std::uint32_t k, std::vector<Hop>& out) const;
  std::string nodeLine(const char* format, const DeviceRecord& r);
  std::string badLinkText(const DeviceRecord& r, unsigned port);

  common::NodeList& m_list;
  const RoutePlanOptions& m_opt;
  RoutePlanResult m_result;
  // In list order; a node's position here is the index used by chains, groups, tables and marks.
  std::vector<DeviceRecord*> m_nodes;
  // One slot for each 16-bit node id, -1 when no node has it, so findById needs no range check.
  std::vector<std::int32_t> m_byId = std::vector<std::int32_t>(65536, -1);
  std::vector<std::array<std::uint8_t, 256>> m_portType;
  // Nodes of each Ethernet segment in list order.
  std::unordered_map<std::uint16_t, std::vector<std::uint32_t>> m_segments;
  std::vector<Chain> m_chains;
  // Planned tables: zones, trunks, blocks, 256 u16 entries each.
  std::vector<std::array<std::uint16_t, 768>> m_tables;
};

std::string Planner::nodeLine(const char* format, const DeviceRecord& r) {
  std::string s;
  appendf(s, plannerCp(format), r.address[0], r.address[1], r.address[2], r.address[3], r.net_address[0],
          r.net_address[1], r.net_address[2], r.net_address[3], common::GetDeviceDisplayName(r).c_str());
  return s;
}

std::string Planner::badLinkText(const DeviceRecord& r, unsigned port) {
  std::string s;
  appendf(s, plannerCp("Ошибка: порт N%d узла %d.%d.%d.%d, плата %s, связан с узлом N%d, которого нет в списке\n"), port,
          r.address[0], r.address[1], r.address[2], r.address[3], common::GetDeviceDisplayName(r).c_str(),
          r.peer_node[port]);
  return s;
}

// ---------------------------------------------------------------------------------------------------------
// Step 1

std::uint16_t Planner::validateAndReset() {
  for (std::uint32_t i = 0; i < m_nodes.size(); ++i) {
    DeviceRecord& r = node(i);
    std::uint16_t failed = 0;
    const std::uint16_t code = ValidateNodeAddress(&m_list, r, &failed);
    if (code != kNodeOk) {
      m_result.failedNode = failed;
      std::string t;
      appendf(t, plannerCp("%d.%d.%d.%d, плата %s\nПроверьте сетевые адреса\n"), r.address[0], r.address[1], r.address[2],
              r.address[3], common::GetDeviceDisplayName(r).c_str());
      std::string log;
      if (code == kNodeTrunkNotSet) {
        appendf(log, plannerCp("Ошибка: не задан номер магистрали узла %s"), t.c_str());
      } else if (code == kNodeBlockMemberAddress) {
        std::string block;
        appendf(block, "%d.%d.%d.%d [%s]", r.address[0], r.address[1], r.address[2], r.address[3],
                r.nameText().c_str());
        const std::int32_t m = findById(failed);
        const Addr4 maddr = m >= 0 ? m_nodes[std::size_t(m)]->address : Addr4{};
        std::string mname;
        if (m >= 0) mname = common::GetDeviceDisplayName(*m_nodes[std::size_t(m)]);
        else appendf(mname, plannerCp("N%d (нет в списке)"), failed);
        appendf(log, plannerCp("Ошибка: неверный адрес платы в блоке %s, плата %d.%d.%d.%d %s\nПроверьте сетевые адреса\n"),
                block.c_str(), maddr[0], maddr[1], maddr[2], maddr[3], mname.c_str());
      } else {
        appendf(log, plannerCp("Ошибка: недопустимый адрес узла %s"), t.c_str());
      }
      writeLog(m_opt, kRoutesLogName, log);
      return code;
    }
    // Records that did not come from a checked file: nothing may read past the route or the tables.
    std::string bad;
    const std::string who = dotted(r.address) + plannerCp(", плата ") + common::GetDeviceDisplayName(r);
    if (r.route_len > common::devrec::kRouteMax)
      appendf(bad, plannerCp("Ошибка: недопустимая длина маршрута (%d) узла %s\n"), r.route_len, who.c_str());
    const unsigned w = r.table_width;
    // Packed entries of 1, 2, 4 or 8 bits do not cross a byte border; 0 and 16 keep the full
    // 16-bit tables.
    if (w != 0 && w != 1 && w != 2 && w != 4 && w != 8 && w != 16)
      appendf(bad, plannerCp("Ошибка: недопустимая ширина маршрутной таблицы (%d) узла %s\n"), w, who.c_str());
    // Only a slot with a peer node is checked. portHop later narrows peer_port to 8 bits, so an
    // out-of-range value has to stop the plan here; the first bad link ends the scan.
    for (unsigned p = 0; p < common::devrec::kPortSlots && bad.empty(); ++p)
      if (r.peer_node[p] && r.peer_port[p] >= common::devrec::kPortSlots)
        appendf(bad, plannerCp("Ошибка: порт N%d узла %s связан с недопустимым портом N%d\n"), p, who.c_str(),
                r.peer_port[p]);
    if (!bad.empty()) {
      m_result.failedNode = r.node_id;
      writeLog(m_opt, kRoutesLogName, bad);
      return kNodeInconsistent;
    }
    // Checking and clearing share one loop, so when a record is refused the ones before it have
    // already been cleared.
    for (auto& t : r.tables) t.fill(0);
    r.zone_cost.fill(0);
    r.trunk_cost.fill(0);
    r.block_cost.fill(0);
    r.plan_aux = 0;
    r.zone_group = 0;
    r.trunk_group = 0;
    // The working address starts as the configured one; propagateZonesTrunks then fills in zone
    // and trunk parts that are below 2.
    r.net_address = r.address;
  }
  return kNodeOk;
}

// ---------------------------------------------------------------------------------------------------------
// Step 2: one breadth-first search per source

std::uint16_t Planner::linkedNode(std::uint32_t n, unsigned port, std::int32_t& peer) {
  const DeviceRecord& r = node(n);
  peer = -1;
  // A zero in either field means the port is not linked: success, with peer left at -1. A link to
  // an id outside the list is an error that names the node owning the port, not the absent peer.
  if (r.peer_port[port] == 0 || r.peer_node[port] == 0) return kNodeOk;
  peer = findById(r.peer_node[port]);
  if (peer >= 0) return kNodeOk;
  m_result.failedNode = r.node_id;
  writeLog(m_opt, kRoutesLogName, badLinkText(r, port));
  return kNodeInconsistent;
}

// Works out a chain from its parent alone. Each rate is the least along the way: a hop of 56 after
// one of 10000 makes 56. The reverse rate is gathered from the far ports' types, and root is
// handed down so that the first hop is found without walking back.
std::uint32_t Planner::addChain(std::int32_t parent, std::uint32_t source, const Hop& hop) {
  Chain c;
  c.parent = parent;
  c.source = source;
  c.hop = hop;
  const std::uint32_t fwd = hopRate(hop.from, hop.fromType);
  const std::uint32_t back = hopRate(hop.to, hop.toType);
  const auto index = std::uint32_t(m_chains.size());
  if (parent < 0) {
    c.root = index;
    c.rate = fwd;
    c.backRate = back;
    c.length = 1;
  } else {
    // p refers into m_chains and must not be used after the push_back below, which may move the
    // vector.
    const Chain& p = m_chains[std::size_t(parent)];
    c.root = p.root;
    c.rate = std::min(p.rate, fwd);
    c.backRate = std::min(p.backRate, back);
    c.length = std::uint16_t(p.length + 1);
    const std::uint8_t t = hop.fromType;
    // Two Ethernet hops in a row flag the chain, while Ethernet, type 2, Ethernet is kept. The
    // flag passes to each longer chain built on this one. Flagged chains stay in the vector
    // because parents are found by index.
    c.removed = p.removed || ((t == kTypeEthernet || t == kTypeRs485) && p.hop.fromType == t);
  }
  m_chains.push_back(c);
  return index;
}

// Searches breadth first from each node in turn. Segment neighbours come before port neighbours
// and ports go in rising order; since the first parent to reach a node marks it, that order
// settles which of several equally long ways through different nodes is kept. Flagged chains take
// part in the search like the others. A bad link stops the whole build.
std::uint16_t Planner::buildChains() {
  const auto n = std::uint32_t(m_nodes.size());
  std::vector<std::uint8_t> mark(n);
  std::vector<std::uint32_t> frontier, next;
  auto segmentOf = [&](std::uint32_t v) -> const std::vector<std::uint32_t>* {
    const std::uint16_t seg = node(v).eth_segment;
    if (seg == 0) return nullptr;
    return &m_segments[seg];
  };
  auto ethHop = [](std::uint32_t a, std::uint32_t b) { return Hop{a, b, 1, kTypeEthernet, 1, kTypeEthernet}; };
  auto portHop = [&](std::uint32_t a, unsigned p, std::uint32_t b) {
    const auto to = std::uint8_t(node(a).peer_port[p]);
    return Hop{a, b, std::uint8_t(p), m_portType[a][p], to, m_portType[b][to]};
  };

  for (std::uint32_t s = 0; s < n; ++s) {
    std::fill(mark.begin(), mark.end(), 0);
    mark[s] = 1;
    frontier.clear();
    next.clear();
    if (const auto* seg = segmentOf(s)) {
      for (std::uint32_t x : *seg) {
        if (x == s) continue;
        // Neighbours of the source get a chain for each link, marked or not: two ports linked to
        // the same node make two chains, and fillRouteTables picks between them.
        frontier.push_back(addChain(-1, s, ethHop(s, x)));
        mark[x] = 1;
      }
    }
    for (unsigned p = 0; p < common::devrec::kPortSlots; ++p) {
      std::int32_t x;
      if (const std::uint16_t e = linkedNode(s, p, x); e != kNodeOk) return e;
      if (x < 0) continue;
      frontier.push_back(addChain(-1, s, portHop(s, p, std::uint32_t(x))));
      mark[std::size_t(x)] = 1;
    }
    std::size_t head = 0;
    while (head < frontier.size() || !next.empty()) {
      if (head == frontier.size()) {
        frontier.swap(next);
        next.clear();
        head = 0;
        continue;
      }
      const std::uint32_t q = frontier[head++];
      const std::uint32_t t = m_chains[q].hop.to;
      const std::size_t before = next.size();
      if (const auto* seg = segmentOf(t)) {
        for (std::uint32_t x : *seg)
          if (x != t && !mark[x]) next.push_back(addChain(std::int32_t(q), s, ethHop(t, x)));
      }
      for (unsigned p = 0; p < common::devrec::kPortSlots; ++p) {
        std::int32_t x;
        if (const std::uint16_t e = linkedNode(t, p, x); e != kNodeOk) return e;
        if (x < 0 || mark[std::size_t(x)]) continue;
        next.push_back(addChain(std::int32_t(q), s, portHop(t, p, std::uint32_t(x))));
      }
      // Marks are set only after all links of t are tried, so two ports from t to the same node
      // each give a chain. A later t on the same level finds that node marked and adds none.
      for (std::size_t i = before; i < next.size(); ++i) mark[m_chains[next[i]].hop.to] = 1;
    }
  }
  return kNodeOk;
}

// Steps 3 and 4: a removed chain is flagged as it is made; every kept chain stands for itself and its reverse.
void Planner::filterChains() {
  for (const Chain& c : m_chains) {
    if (c.removed) continue;
    m_result.chains += 2;
    m_result.cells += 2u * c.length;
  }
}

void Planner::hopsOf(std::uint32_t k, std::vector<Hop>& out) const {
  // A chain stores only its last hop, so the list is filled from its end while the parents are
  // followed; length equals the number of steps in that walk.
  out.resize(m_chains[k].length);
  std::int32_t i = std::int32_t(k);
  for (std::size_t pos = out.size(); pos-- > 0;) {
    out[pos] = m_chains[std::size_t(i)].hop;
    i = m_chains[std::size_t(i)].parent;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Step 5: zone and trunk groups. A group is relabelled as a whole, so each label keeps its member list and the
// smaller of two merged lists moves.

class Groups {
 public:
  // Each node starts in set 0 under label 0, which stands for no group. m_labelSet leads from a
  // label to its set, m_setOf from a node to its set, and m_pos gives the node's place in that
  // member list; they must change together.
  explicit Groups(std::size_t nodes) : m_setOf(nodes), m_pos(nodes) {
    m_sets.push_back({0, {}});
    m_labelSet.push_back(0);
    for (std::uint32_t i = 0; i < nodes; ++i) {
      m_setOf[i] = 0;
      m_pos[i] = i;
      m_sets[0].members.push_back(i);
    }
  }
  std::uint32_t label(std::uint32_t node) const { return m_sets[m_setOf[node]].label; }
  std::uint32_t newLabel(std::uint32_t node) {
    const auto l = std::uint32_t(m_labelSet.size());
    m_labelSet.push_back(newSet(l));
    moveTo(node, m_labelSet[l]);
    return l;
  }
  // The node takes label l.
  void assign(std::uint32_t node, std::uint32_t l) {
    if (label(node) != l) moveTo(node, m_labelSet[l]);
  }
  // Every node labelled `from` takes label `to`.
  void relabel(std::uint32_t from, std::uint32_t to) {
    if (from == to) return;
    std::uint32_t a = m_labelSet[from], b = m_labelSet[to];
    if (m_sets[a].members.empty()) return;
    // With 100 nodes under `from` and 2 under `to`, the 2 are moved and the set of 100 is renamed
    // to `to` below.
    if (m_sets[a].members.size() > m_sets[b].members.size()) std::swap(a, b);
    for (std::uint32_t n : m_sets[a].members) {
      m_setOf[n] = b;
      m_pos[n] = std::uint32_t(m_sets[b].members.size());
      m_sets[b].members.push_back(n);
    }
    m_sets[a].members.clear();
    // After a swap a and b have changed roles, so both the sets' labels and the label index are
    // rewritten. `from` is left with the emptied set and remains a valid label.
    m_sets[b].label = to;
    m_sets[a].label = from;
    m_labelSet[to] = b;
    m_labelSet[from] = a;
  }

 private:
  struct Set {
    std::uint32_t label;
    std::vector<std::uint32_t> members;
  };
  std::uint32_t newSet(std::uint32_t l) {
    m_sets.push_back({l, {}});
    return std::uint32_t(m_sets.size() - 1);
  }
  void moveTo(std::uint32_t node, std::uint32_t set) {
    auto& from = m_sets[m_setOf[node]].members;
    // The last member takes the freed place and its position is updated, so removal does not shift
    // the list. When the node is itself the last, the same lines just drop it.
    const std::uint32_t last = from.back();
    from[m_pos[node]] = last;
    m_pos[last] = m_pos[node];
    from.pop_back();
    m_setOf[node] = set;
    m_pos[node] = std::uint32_t(m_sets[set].members.size());
    m_sets[set].members.push_back(node);
  }
  std::vector<Set> m_sets;
  std::vector<std::uint32_t> m_labelSet;  // label -> set
  std::vector<std::uint32_t> m_setOf, m_pos;
};

// Carries zones and trunks along each kept chain, out and back, and groups the nodes joined by
// hops with equal values. Both directions are needed because a value only flows from a hop's start
// to its end. Zone and trunk each have their own Groups. The labels are stored in the records even
// when a conflict ends the walk.
std::uint16_t Planner::propagateZonesTrunks() {
  const std::size_t n = m_nodes.size();
  Groups zones(n), trunks(n);
  // part 0 zone, part 1 trunk
  auto hop = [&](std::uint32_t a, std::uint32_t b, int part, Groups& g) -> bool {
    DeviceRecord& A = node(a);
    DeviceRecord& B = node(b);
    // A node with its own configured value opens a group when it is first met ungrouped as a
    // start. Beyond the next line A therefore has a label: its value is either configured or came
    // with a label from an earlier hop.
    if (A.address[part] > 1 && g.label(a) == 0) g.newLabel(a);
    if (A.net_address[part] <= 1) return true;
    // Below 2 counts as not known yet, so B takes A's value and group: on a hop from zone 5 to a
    // node with zone 1, B's working zone becomes 5.
    if (B.net_address[part] < 2) {
      B.net_address[part] = A.net_address[part];
      g.assign(b, g.label(a));
    } else if (A.net_address[part] == B.net_address[part]) {
      // A node not yet in a group joins A's alone: the other ungrouped nodes are not linked to A by this hop.
      if (g.label(b) == 0)
        g.assign(b, g.label(a));
      else
        g.relabel(g.label(b), g.label(a));
    } else if (A.address[part] == 1 || B.address[part] == 1) {
      // Two known values differ and at least one was inherited, such as a node configured with 1
      // that took zone 5 and now meets zone 7. Had both been configured, the hop would be accepted
      // as a border between zones.
      std::string log;
      appendf(log,
              part == 0 ? plannerCp("Ошибка: переход из зоны %d в зону %d без маршрутизатора\n")
                        : plannerCp("Ошибка: переход из магистрали %d в магистраль %d без маршрутизатора\n"),
              A.net_address[part], B.net_address[part]);
      log += nodeLine("  исходный узел: %d.%d.%d.%d [%d.%d.%d.%d], плата %s\n", A);
      log += nodeLine("  приемный узел: %d.%d.%d.%d [%d.%d.%d.%d], плата %s\n", B);
      writeLog(m_opt, kRoutesLogName, log);
      return false;
    }
    return true;
  };
  auto step = [&](const Hop& h) -> std::uint16_t {
    if (!hop(h.from, h.to, 0, zones)) return kPlanZoneWithoutRouter;
    if (!hop(h.from, h.to, 1, trunks)) return kPlanTrunkWithoutRouter;
    return kNodeOk;
  };
  std::vector<Hop> hops;
  std::uint16_t code = kNodeOk;
  for (std::uint32_t k = 0; k < m_chains.size() && code == kNodeOk; ++k) {
    if (m_chains[k].removed) continue;
    hopsOf(k, hops);
    for (const Hop& h : hops)
      if ((code = step(h)) != kNodeOk) break;
    for (std::size_t i = hops.size(); i-- > 0 && code == kNodeOk;) code = step(reversed(hops[i]));
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    node(i).zone_group = zones.label(i);
    node(i).trunk_group = trunks.label(i);
  }
  return code;
}

// ---------------------------------------------------------------------------------------------------------
// Steps 6 and 7: every pair is checked and logged; the last failing code is returned.

std::uint16_t Planner::checkZoneTrunkAddresses() {
  // Pairs are taken in both orders, so a duplicate address is logged twice. An unknown zone is an
  // error only if some other node has a known one, so a network with zone 1 throughout passes this
  // test; trunks are compared only within one zone.
  std::string log;
  std::uint16_t code = kNodeOk;
  const std::size_t n = m_nodes.size();
  for (std::size_t a = 0; a < n; ++a) {
    const DeviceRecord& A = *m_nodes[a];
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      const DeviceRecord& B = *m_nodes[b];
      if (A.net_address[0] >= 2 && B.net_address[0] == 1) {
        code = kPlanZoneUnknown;
        log += nodeLine("Ошибка: не могу определить зону узла %d.%d.%d.%d [%d.%d.%d.%d], плата %s\n", B);
      }
      if (A.net_address[0] == B.net_address[0] && A.net_address[1] >= 2 && B.net_address[1] == 1) {
        code = kPlanTrunkUnknown;
        appendf(log, plannerCp("Ошибка: не могу определить магистраль узла %d.%d.%d.%d [%d.%d.%d.%d], плата %s\n"),
                B.address[0], B.address[1], B.address[2], B.address[3], B.net_address[0], B.net_address[1],
                B.net_address[2], B.net_address[3], B.nameText().c_str());
      }
      if (A.net_address == B.net_address) {
        code = kNodeAddressMissing;
        log += plannerCp("Ошибка: узлы имеют один сетевой адрес:");
        log += nodeLine("  узел: %d.%d.%d.%d [%d.%d.%d.%d], плата %s\n", A);
        log += nodeLine("  узел: %d.%d.%d.%d [%d.%d.%d.%d], плата %s\n", B);
      }
    }
  }
  writeLog(m_opt, kRoutesLogName, log);
  return code;
}

std::uint16_t Planner::checkGroupConnectivity() {
  if (m_nodes.empty() || m_nodes.front()->net_address[1] == 1) return kNodeOk;
  std::string log;
  std::uint16_t code = kNodeOk;
  const std::size_t n = m_nodes.size();
  const char* line = "  %d.%d.%d.%d [%d.%d.%d.%d], плата %s\n";
  for (std::size_t a = 0; a < n; ++a) {
    const DeviceRecord& A = *m_nodes[a];
    if (A.net_address[0] == 1) continue;
    for (std::size_t b = 0; b < n; ++b) {
      const DeviceRecord& B = *m_nodes[b];
      // Same zone number but another group: no run of kept hops joins the two through nodes of
      // that zone, as with two separate islands both numbered 4.
      if (a == b || B.net_address[0] != A.net_address[0] || B.zone_group == A.zone_group) continue;
      code = kPlanZoneNotConnected;
      appendf(log, plannerCp("Отсутствует связь в зоне %d между узлами:\n"), A.net_address[0]);
      log += nodeLine(line, A);
      log += nodeLine(line, B);
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    const DeviceRecord& A = *m_nodes[a];
    if (A.net_address[1] == 1) continue;
    for (std::size_t b = 0; b < n; ++b) {
      const DeviceRecord& B = *m_nodes[b];
      // Trunk numbers count only inside their zone, so trunk 3 of zone 4 is not compared with
      // trunk 3 of zone 5.
      if (a == b || B.net_address[0] != A.net_address[0] || B.net_address[1] != A.net_address[1] ||
          B.trunk_group == A.trunk_group)
        continue;
      code = kPlanTrunkNotConnected;
      appendf(log, plannerCp("Отсутствует связь в магистрали %d между узлами:\n"), A.net_address[1]);
      log += nodeLine(line, A);
      log += nodeLine(line, B);
    }
  }
  writeLog(m_opt, kRoutesLogName, log);
  return code;
}

// ---------------------------------------------------------------------------------------------------------
// Step 8

void Planner::dumpChains() {
  StreamedLog out(m_opt, kChainLogName);
  if (!out.open()) return;
  std::string& buf = out.buffer();
  const std::string& header = plannerCp("===== Цепочка N%d, src %d.%d.%d.%d [%s] -> dst %d.%d.%d.%d [%s], len = %d, rate = %d %s =====\n\n");
  const std::size_t n = m_nodes.size();
  std::vector<std::string> names(n), models(n), addrs(n);
  for (std::size_t i = 0; i < n; ++i) {
    names[i] = m_nodes[i]->nameText();
    models[i] = common::GetDeviceModelName(*m_nodes[i]);
    addrs[i] = dotted(m_nodes[i]->net_address);
  }
  std::uint64_t number = 0;
  std::vector<Hop> hops;
  auto write = [&](std::uint32_t src, std::uint32_t dst, std::size_t len, std::uint32_t rate, auto&& hopAt) {
    const Addr4& s = m_nodes[src]->net_address;
    const Addr4& d = m_nodes[dst]->net_address;
    // Rates are in Kbit/s: 10000 prints as 10 Mbit/s, 256 as 256 Kbit/s.
    const bool mbit = rate > 1000;
    appendf(buf, header, int(++number), s[0], s[1], s[2], s[3], names[src].c_str(), d[0], d[1], d[2], d[3],
            names[dst].c_str(), int(len), int(mbit ? rate / 1000 : rate), mbit ? "Mbit/s" : "Kbit/s");
    for (std::size_t i = 0; i < len; ++i) {
      const Hop h = hopAt(i);
      appendf(buf, "  %-15s %-8s port N%-3d [%-15s] -> ", addrs[h.from].c_str(), common::portTypeName(h.fromType),
              h.fromPort, models[h.from].c_str());
      appendf(buf, "  %-15s %-8s port N%-3d [%-15s]\n", addrs[h.to].c_str(), common::portTypeName(h.toType),
              h.toPort, models[h.to].c_str());
    }
    buf += '\n';
    out.flushIfFull();
  };
  for (std::uint32_t k = 0; k < m_chains.size(); ++k) {
    const Chain& c = m_chains[k];
    if (c.removed) continue;
    hopsOf(k, hops);
    write(c.source, c.hop.to, hops.size(), c.rate, [&](std::size_t i) { return hops[i]; });
    // The reverse starts with the last hop turned round: of 3 hops, i = 0 takes hops[2]. A one-hop
    // chain uses its forward rate both ways; fillRouteTables does the same, so the log and the
    // tables agree.
    write(c.hop.to, c.source, hops.size(), c.length == 1 ? c.rate : c.backRate,
          [&](std::size_t i) { return reversed(hops[hops.size() - 1 - i]); });
  }
  buf += "\n==============================================================\n";
  appendf(buf, "Total memory used (KBytes): %ld\n", long(m_result.cells * kCellBytes / 1024));
  m_result.chainLogBytes = out.finish();
}

// ---------------------------------------------------------------------------------------------------------
// Step 9

void Planner::fillRouteTables() {
  const std::size_t n = m_nodes.size();
  // Each row belongs to one node: zones start at 0, trunks at 256, blocks at 512. A zero entry
  // means no route.
  m_tables.assign(n, {});
  std::vector<std::array<std::uint32_t, 768>> best(n);
  std::vector<std::array<std::uint16_t, 768>> cost(n);
  // Whether every node of a chain lies in its source's zone (and trunk): a chain's node set is its reverse's.
  std::vector<std::uint8_t> inside(m_chains.size());
  enum : std::uint8_t { kInZone = 1, kInTrunk = 2 };
  for (std::size_t k = 0; k < m_chains.size(); ++k) {
    const Chain& c = m_chains[k];
    const Addr4& s = m_nodes[c.source]->net_address;
    const Addr4& t = m_nodes[c.hop.to]->net_address;
    // Extends the parent's flags, which are ready because parents come first. One stray node
    // clears a flag for good: leaving the zone clears both, leaving only the trunk clears
    // kInTrunk. The reverse can share the flags since offer() reads them only when its two ends
    // agree in zone, or in zone and trunk.
    std::uint8_t f = c.parent < 0 ? std::uint8_t(kInZone | kInTrunk) : inside[std::size_t(c.parent)];
    if (t[0] != s[0]) f = 0;
    if (t[1] != s[1]) f &= std::uint8_t(~kInTrunk);
    inside[k] = f;
  }
  auto offer = [&](std::uint32_t src, std::uint32_t dst, std::uint8_t flags, std::uint16_t len, std::uint32_t rate,
                   const Hop& first) {
    if (rate == 0) return;
    const Addr4& S = m_nodes[src]->net_address;
    const Addr4& D = m_nodes[dst]->net_address;
    const Addr4& next = m_nodes[first.to]->net_address;
    const bool eth = first.fromType == kTypeEthernet;
    std::size_t slot;
    std::uint16_t entry;
    // The first differing address part picks the table, and the entry says how to leave: by a
    // port, or 256 when the first hop is Ethernet. A zone route may cross other zones; the next
    // two cases need a chain that stays inside.
    if (S[0] != D[0]) {
      slot = D[0];
      entry = eth ? kEthernetZoneExit : first.fromPort;
    } else if (S[1] != D[1]) {
      if (!(flags & kInZone)) return;
      slot = 256 + D[1];
      entry = eth ? std::uint16_t((next[1] << 8) | next[2]) : first.fromPort;
    } else if (S[2] != D[2]) {
      if (!(flags & kInTrunk)) return;
      slot = 512 + D[2];
      // Over Ethernet only the next node's block is kept, in the high byte: block 9 gives 2304.
      entry = eth ? std::uint16_t(next[2] << 8) : first.fromPort;
    } else {
      // Nodes of one block get no table entry; the forwarding test reaches them over direct ports.
      return;
    }
    // The higher rate wins, so 56 over five hops beats 9 over one. At equal rate the shorter chain
    // wins, and at equal length the earlier offer stays.
    if (rate > best[src][slot] || (rate == best[src][slot] && len < cost[src][slot])) {
      best[src][slot] = rate;
      cost[src][slot] = len;
      m_tables[src][slot] = entry;
    }
  };
  for (std::uint32_t k = 0; k < m_chains.size(); ++k) {
    const Chain& c = m_chains[k];
    if (c.removed) continue;
    // The first hop forward is the hop of the root chain; going back, it is this chain's own last
    // hop turned round.
    offer(c.source, c.hop.to, inside[k], c.length, c.rate, m_chains[c.root].hop);
    offer(c.hop.to, c.source, inside[k], c.length, c.length == 1 ? c.rate : c.backRate, reversed(c.hop));
  }
  for (std::size_t i = 0; i < n; ++i) {
    DeviceRecord& r = *m_nodes[i];
    for (std::size_t t = 0; t < 3; ++t)
      for (std::size_t e = 0; e < 256; ++e) common::storeU16Le(r.tables[t].data() + 2 * e, m_tables[i][t * 256 + e]);
    std::copy_n(cost[i].begin(), 256, r.zone_cost.begin());
    std::copy_n(cost[i].begin() + 256, 256, r.trunk_cost.begin());
    std::copy_n(cost[i].begin() + 512, 256, r.block_cost.begin());
  }
}

// ---------------------------------------------------------------------------------------------------------
// Step 10

void Planner::dumpRouteTables() {
  if (m_opt.logFolder.empty()) return;
  std::string log;
  for (std::size_t i = 0; i < m_nodes.size(); ++i) {
    const DeviceRecord& r = *m_nodes[i];
    const auto& t = m_tables[i];
    appendf(log, plannerCp("\n===== Узел N%d сетевой адрес %s [%s], плата %s =====\n"), r.node_id, dotted(r.address).c_str(),
            dotted(r.net_address).c_str(), common::GetDeviceDisplayName(r).c_str());
    log += plannerCp("\nТаблица зон:\n");
    for (int z = 2; z <= 255; ++z) {
      const unsigned e = t[std::size_t(z)];
      if (e > 255) appendf(log, plannerCp("  Зона N%-3d, зонный маршрутизатор ethernet, альтернатива - порт N%-3d\n"), z, e & 255);
      else if (e) appendf(log, plannerCp(" Зона N%-3d, порт N%-3d\n"), z, e);
    }
    log += plannerCp("\nТаблица магистралей:\n");
    for (int z = 2; z <= 255; ++z) {
      const unsigned e = t[256 + std::size_t(z)];
      if (e > 255) appendf(log, plannerCp("  Магистраль N%-3d, ethernet магистраль N%-3d, блок N%-3d\n"), z, e >> 8, e & 255);
      else if (e) appendf(log, plannerCp(" Магистраль N%-3d, порт N%-3d\n"), z, e);
    }
    log += plannerCp("\nТаблица блоков:\n");
    for (int z = 2; z <= 255; ++z) {
      const unsigned e = t[512 + std::size_t(z)];
      if (e > 255) appendf(log, plannerCp("  Блок N%-3d, ethernet блок N%-3d, альтернатива - порт N%-3d\n"), z, e >> 8, e & 255);
      else if (e) appendf(log, plannerCp("  Блок N%-3d, порт N%-3d\n"), z, e);
    }
  }
  writeLog(m_opt, kRoutesLogName, log);
}

// ---------------------------------------------------------------------------------------------------------
// Step 11: forwarding between every pair of each connected section

std::uint16_t Planner::testAllRoutes() {
  // Splits the nodes into connected sections and tests each one. Missing routes and loops are
  // counted and logged but do not change the returned code; only a broken link does.
  const auto n = std::uint32_t(m_nodes.size());
  std::vector<std::uint8_t> mark(n);
  std::string out;
  int number = 0;
  std::uint16_t code = kNodeOk;
  std::vector<std::uint32_t> section;
  for (std::uint32_t s = 0; s < n && code == kNodeOk; ++s) {
    if (mark[s]) continue;
    section.clear();
    section.push_back(s);
    mark[s] = 1;
    // section is both the queue and the result: it grows while head walks it, hence an index and
    // not an iterator.
    for (std::size_t head = 0; head < section.size() && code == kNodeOk; ++head) {
      const std::uint32_t v = section[head];
      if (const std::uint16_t seg = node(v).eth_segment) {
        for (std::uint32_t x : m_segments[seg])
          if (!mark[x]) {
            mark[x] = 1;
            section.push_back(x);
          }
      }
      for (unsigned p = 0; p < common::devrec::kPortSlots; ++p) {
        std::int32_t x;
        if ((code = linkedNode(v, p, x)) != kNodeOk) break;
        if (x >= 0 && !mark[std::size_t(x)]) {
          mark[std::size_t(x)] = 1;
          section.push_back(std::uint32_t(x));
        }
      }
    }
    if (code == kNodeOk) testRoutesInSection(section, ++number, out);
  }
  for (std::uint32_t i = 0; i < n; ++i) node(i).mark = mark[i];
  writeLog(m_opt, kRoutesTestLogName, out);
  return code;
}

void Planner::testRoutesInSection(const std::vector<std::uint32_t>& section, int number, std::string& out) {
  appendf(out, plannerCp("\n===== Тестирование участка сети N%d =====\n"), number);
  auto key = [](const Addr4& a, int parts) {
    // Packs the leading address parts and puts their count above them: 5.6.7 becomes 3 << 32 |
    // 0x050607. The segment number is added from bit 40 up, so the fields do not overlap.
    std::uint32_t k = 0;
    for (int i = 0; i < parts; ++i) k = (k << 8) | a[std::size_t(i)];
    return (std::uint64_t(parts) << 32) | k;
  };
  // Per segment: nodes by routing zone and by zone.trunk.block, in section order.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byZone, byBlock;
  for (std::uint32_t v : section) {
    const DeviceRecord& r = node(v);
    if (!r.eth_segment) continue;
    byZone[(std::uint64_t(r.eth_segment) << 40) | key(r.net_address, 1)].push_back(v);
    byBlock[(std::uint64_t(r.eth_segment) << 40) | key(r.net_address, 3)].push_back(v);
  }
  auto onSegment = [&](std::uint32_t v, const auto& index, const Addr4& a, int parts) -> std::int32_t {
    const std::uint16_t seg = node(v).eth_segment;
    if (!seg) return -1;
    auto it = index.find((std::uint64_t(seg) << 40) | key(a, parts));
    if (it == index.end()) return -1;
    for (std::uint32_t x : it->second)
      if (x != v) return std::int32_t(x);
    return -1;
  };
  auto viaPort = [&](std::uint32_t v, unsigned port) -> std::int32_t {
    const DeviceRecord& r = node(v);
    if (port >= common::devrec::kPortSlots || !r.peer_port[port] || !r.peer_node[port]) return -1;
    return findById(r.peer_node[port]);
  };
  const char* lines[3] = {"    исходный узел:   %-15s [%-15s], плата %s\n", "    приемный узел:   %-15s [%-15s], плата %s\n",
                          "    транзитный узел: %-15s [%-15s], плата %s\n"};
  auto finding = [&](const char* what, std::uint32_t s, std::uint32_t d, std::uint32_t v) {
    out += plannerCp(what);
    const std::uint32_t who[3] = {s, d, v};
    for (int i = 0; i < 3; ++i) {
      const DeviceRecord& r = node(who[i]);
      appendf(out, plannerCp(lines[i]), dotted(r.address).c_str(), dotted(r.net_address).c_str(),
              common::GetDeviceDisplayName(r).c_str());
    }
    ++m_result.routeFindings;
  };
  std::uint32_t found = 0;
  for (std::uint32_t s : section) {
    for (std::uint32_t d : section) {
      if (s == d) continue;
      const Addr4& D = node(d).net_address;
      std::uint32_t v = s;
      int hops = 0;
      // Follows one packet from s towards d by the planned tables until it arrives, has no next
      // hop or uses up the hop budget, which is what ends a routing loop.
      for (;;) {
        const DeviceRecord& V = node(v);
        if (V.net_address == D) break;
        if (hops == kTestHopBudget) {
          finding("\n  Истекло время жизни пакета (TTL):\n\n", s, d, v);
          ++found;
          break;
        }
        const auto& t = m_tables[v];
        std::int32_t x = -1;
        if (D[0] != V.net_address[0]) {
          const unsigned e = t[D[0]];
          x = e == 0 ? -1 : e == kEthernetZoneExit ? onSegment(v, byZone, D, 1) : viaPort(v, e);
        } else if (D[1] != V.net_address[1]) {
          const unsigned e = t[256 + D[1]];
          // Above 255 the entry holds trunk and block: with D in zone 3, 1029 looks for a node of
          // 3.4.5 on this segment. The final 0 is a filler, as only three parts are compared.
          x = e == 0    ? -1
              : e > 255 ? onSegment(v, byBlock, Addr4{D[0], std::uint8_t(e >> 8), std::uint8_t(e & 255), 0}, 3)
                        : viaPort(v, e);
        } else if (D[2] != V.net_address[2]) {
          const unsigned e = t[512 + D[2]];
          x = e == 0 ? -1 : e > 255 ? onSegment(v, byBlock, Addr4{D[0], D[1], std::uint8_t(e >> 8), 0}, 3) : viaPort(v, e);
        } else {
          const Addr4 board1{D[0], D[1], D[2], 1};
          std::int32_t exact = -1, first = -1;
          for (unsigned p = 0; p < common::devrec::kPortSlots && exact < 0; ++p) {
            const std::int32_t y = viaPort(v, p);
            if (y < 0) continue;
            if (node(std::uint32_t(y)).net_address == D) exact = y;
            else if (first < 0 && node(std::uint32_t(y)).net_address == board1) first = y;
          }
          x = exact >= 0 ? exact : first;
        }
        if (x < 0) {
          finding("\n  Отсутствует маршрут:\n\n", s, d, v);
          ++found;
          break;
        }
        v = std::uint32_t(x);
        ++hops;
      }
    }
  }
  if (found == 0) out += plannerCp("\n  Ошибок не обнаружено\n");
}

// ---------------------------------------------------------------------------------------------------------
// Step 12

void Planner::packRouteTables() {
  for (std::size_t i = 0; i < m_nodes.size(); ++i) {
    DeviceRecord& r = *m_nodes[i];
    // Width 0 or 16 keeps what fillRouteTables stored. Narrower tables are packed from m_tables
    // and not from the record, whose tables are overwritten here.
    if (r.table_width == 0 || r.table_width == 16) continue;
    for (std::size_t t = 0; t < 3; ++t) {
      std::uint16_t entries[256];
      std::copy_n(m_tables[i].begin() + std::ptrdiff_t(t * 256), 256, entries);
      PackRouteTable(entries, r.table_width, r.tables[t]);
    }
  }
}

RoutePlanResult Planner::run() {
  for (DeviceRecord* r = m_list.first; r; r = r->next) {
    // With a repeated node_id the first node answers lookups, though each node still gets its own
    // index.
    if (m_byId[r->node_id] < 0) m_byId[r->node_id] = std::int32_t(m_nodes.size());
    m_nodes.push_back(r);
  }
  auto done = [&](std::uint16_t code) {
    m_result.code = code;
    return m_result;
  };
  // Must come first: it checks the port links that the steps below follow and clears the fields
  // they fill.
  if (std::uint16_t c = validateAndReset(); c != kNodeOk) return done(c);
  m_portType.assign(m_nodes.size(), {});
  for (std::uint32_t i = 0; i < m_nodes.size(); ++i) {
    for (unsigned p = 0; p < 256; ++p) m_portType[i][p] = GetPortType(node(i), std::uint8_t(p));
    if (const std::uint16_t seg = node(i).eth_segment) m_segments[seg].push_back(i);
  }
  if (std::uint16_t c = buildChains(); c != kNodeOk) return done(c);
  filterChains();
  if (std::uint16_t c = propagateZonesTrunks(); c != kNodeOk) return done(c);
  if (std::uint16_t c = checkZoneTrunkAddresses(); c != kNodeOk) return done(c);
  if (std::uint16_t c = checkGroupConnectivity(); c != kNodeOk) return done(c);
  dumpChains();
  fillRouteTables();
  dumpRouteTables();
  // Testing and packing read m_tables, so the chains are not needed any more.
  m_chains = {};
  if (std::uint16_t c = testAllRoutes(); c != kNodeOk) return done(c);
  packRouteTables();
  return done(kNodeOk);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

std::uint32_t GetPortRate(const DeviceRecord& node, std::uint8_t portType) {
  // Rates are in Kbit/s, as the chain log prints them. For type 1 the rate depends on the node's
  // type_code. An unknown type gives 0, which keeps a chain over that port out of the tables.
  switch (portType) {
    case 1:
      if (node.type_code == 7 || node.type_code == 14 || node.type_code == 16) return 8;
      if (node.type_code == 19) return 16;
      return 4;
    case 2:
    case 3: return 56;
    case 4: return 9;
    case 5: return 256;
    case 6: return 10000;
    case 7: return 64;
    default: return 0;
  }
}

std::uint8_t GetPortType(const DeviceRecord& node, std::uint8_t port) {
  for (const common::PortPair& pair : node.ports) {
    // A pair with a zero in it ends the list; pairs after it are not seen.
    if (pair.port == 0 || pair.type == 0) break;
    if (pair.port == port) return pair.type;
  }
  return 0;
}

void PackRouteTable(const std::uint16_t (&entries)[256], unsigned width,
                    std::array<std::uint8_t, common::devrec::kTableBytes>& out) {
  out.fill(0);
  if (width == 0 || width > 16) return;
  if (width == 16) {
    for (std::size_t i = 0; i < 256; ++i) common::storeU16Le(out.data() + 2 * i, entries[i]);
    return;
  }
  const unsigned mask = (1u << width) - 1;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::size_t bit = i * width;
    // Entries are laid low bits first: at width 4, entries 2 and 3 holding 3 and 5 start at bits 8
    // and 12 and make byte 1 equal to 0x53. Bits above the width are dropped.
    const unsigned v = (entries[i] & mask) << (bit % 8);
    out[bit / 8] = std::uint8_t(out[bit / 8] | (v & 0xFF));
    // A width such as 12 can run into the following bytes: 15 bits shifted by 7 need 22, hence
    // three bytes. The size checks guard the end of the table.
    if (bit / 8 + 1 < out.size()) out[bit / 8 + 1] = std::uint8_t(out[bit / 8 + 1] | ((v >> 8) & 0xFF));
    if (bit / 8 + 2 < out.size()) out[bit / 8 + 2] = std::uint8_t(out[bit / 8 + 2] | ((v >> 16) & 0xFF));
  }
}

RoutePlanResult PlanRouteTables(common::NodeList& nodes, const RoutePlanOptions& options) {
  try {
    Planner planner(nodes, options);
    return planner.run();
  } catch (const std::bad_alloc&) {
    // Running out of memory during the plan ends here as a code. What the planner had gathered is
    // lost, and the records keep whatever was already written to them.
    RoutePlanResult r;
    r.code = kNodeNoMemory;
    return r;
  }
}

// Plans on the scanner's own result list, so results() must point to a list. The failing node and
// the code are stored in the scanner; the other results, such as the count of route findings, are
// not passed on.
std::uint16_t BuildRouteTables(NetworkScanner& scanner, const std::string& logFolder) {
  RoutePlanOptions o;
  o.logFolder = logFolder;
  const RoutePlanResult r = PlanRouteTables(*scanner.results(), o);
  scanner.setFailedNode(r.failedNode);
  scanner.setLastResult(r.code);
  return r.code;
}

}  // namespace net
