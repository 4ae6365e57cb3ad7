/*
 * Builds each node's route table from the links recorded in the node records. For each source node
 * in turn a breadth-first walk carries hop paths outward, and each node taken from the queue turns
 * the path that reached it into entries for the source's telephone sets and the source itself. The
 * walk uses the record marks as its visited flags, so they are cleared before each source and
 * again at the end. The node's own entries, multi-call numbers, control codes and quick-dial
 * numbers follow in that order. Node ids must run 1..n without a gap; otherwise every table is
 * left empty.
 */
#include "dispatch/engine/ds_routes.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace dispatch::engine {

namespace {

// One hop of a path: from-node, to-node, output port on the from-node, input port on the to-node.
struct DsRouteHop {
  std::uint16_t from = 0, to = 0, outPort = 0, inPort = 0;
};
using DsRoutePath = std::vector<DsRouteHop>;

// Nodes by id 1..n (the first node of an id wins, as a search of the list would find it).
class DsRouteIndex {
 public:
  // Slot 0 stays null and ids above the node count are left out, so a gap in 1..n shows up as a
  // null from find().
  explicit DsRouteIndex(DsNodeList& nodes) : m_byId(nodes.size() + 1, nullptr) {
    for (auto& n : nodes)
      if (n->id() >= 1 && n->id() < m_byId.size() && !m_byId[n->id()]) m_byId[n->id()] = n.get();
  }
  DsNode* find(std::uint16_t id) const { return id < m_byId.size() ? m_byId[id] : nullptr; }
  std::size_t count() const { return m_byId.size() - 1; }

 private:
  std::vector<DsNode*> m_byId;
};

void dsRoutesAppendOwnerEntries(DsNode& to, const DsNode& owner, std::uint8_t port) {
  const std::size_t sets = std::min<std::size_t>(owner.phone_count, kDsPhonesMax);
  for (std::size_t i = 0; i < sets; ++i) to.routes.push_back(dsRoutePhoneEntry(owner.phones[i], port, owner.id()));
  to.routes.push_back(dsRouteNodeEntry(owner.id(), port));
}

// The entries that the paths arriving at `v` give: the source's sets and node, through v's port of the last hop.
bool dsRoutesFromHops(DsNode& v, const std::vector<DsRoutePath>& paths, const DsRouteIndex& index) {
  // The hop's inPort is v's own port, the one leading back to the source. In a chain 1-2-3 where
  // node 3 is entered on its port 9, node 3 stores port 9 for everything on node 1.
  for (const auto& p : paths) {
    const DsNode* source = index.find(p.front().from);
    if (!source) return false;
    dsRoutesAppendOwnerEntries(v, *source, std::uint8_t(p.back().inPort & 0xFF));
  }
  return true;
}

void dsRoutesSetNumber(dsnet_route_entry_t& e, std::size_t at, const phone_number_t& n) {
  std::copy(n.begin(), n.end(), e.begin() + std::ptrdiff_t(at));
}

}  // namespace

dsnet_route_entry_t dsRoutePhoneEntry(const DsPhoneRecord& set, std::uint8_t port, std::uint16_t ownerId) {
  dsnet_route_entry_t e{};
  std::copy_n(set.bytes.begin() + 5, 6, e.begin());
  e[6] = set.bytes[11];
  e[7] = port;
  e[8] = 255;
  e[9] = set.bytes[23];
  e[10] = set.bytes[24];
  e[11] = std::uint8_t(ownerId);
  e[12] = std::uint8_t(ownerId >> 8);
  return e;
}

dsnet_route_entry_t dsRouteNodeEntry(std::uint16_t nodeId, std::uint8_t port) {
  dsnet_route_entry_t e{};
  e[0] = 0x30;
  // The id is stored high byte first here but low byte first in a telephone set's entry: 0x0102
  // gives 01 02 here and 02 01 there.
  e[4] = std::uint8_t(nodeId >> 8);
  e[5] = std::uint8_t(nodeId);
  e[6] = port;
  return e;
}

dsnet_route_entry_t dsRouteMultiCallEntry(const ds_multicall_cfg_t& m) {
  dsnet_route_entry_t e{};
  dsRoutesSetNumber(e, 0, m.number);
  // The kind takes the upper four bits of the number's first byte and the lower four survive, so
  // 0x05 becomes 0x15.
  e[0] = std::uint8_t((e[0] & 0x0F) | 0x10);
  e[6] = m.group;
  e[7] = m.call_kind;
  return e;
}

dsnet_route_entry_t dsRouteCodeEntry(const DsSettings& s, std::size_t index) {
  dsnet_route_entry_t e{};
  phone_number_t digits{};
  const std::size_t len = std::min<std::size_t>(s.code_len, 12);
  const auto& text = s.codes[index];
  for (std::size_t i = 0; i < len; ++i) {
    const std::uint8_t c = i < text.size() ? std::uint8_t(text[i]) : 0;
    // Digits are aligned to the right end of the 12 positions, and the mask turns an ASCII digit
    // into its value. With code_len 2 and "80", 8 goes to position 10 and 0 to position 11.
    dsSetDigit(digits, int(12 - len + i), std::uint8_t(c & 0x0F));
  }
  dsRoutesSetNumber(e, 0, digits);
  e[0] = std::uint8_t((e[0] & 0x0F) | 0x20);
  e[6] = std::uint8_t(index);
  // Only code 2 carries a group bit: group 3 gives 0x08, and the mask keeps the shift within one
  // byte.
  e[7] = index == 2 ? std::uint8_t(1u << (s.gs_off_group & 7)) : 0;
  e[8] = s.code_perm_mask;
  return e;
}

dsnet_route_entry_t dsRouteQuickDialEntry(const DsSettings& s, std::size_t index) {
  dsnet_route_entry_t e{};
  e[0] = 0x40;
  e[5] = std::uint8_t(index);
  dsRoutesSetNumber(e, 6, s.quick_dial[index].number);
  return e;
}

std::uint16_t dsnet_build_routes(DsNodeList& nodes, const DsSettings& settings) {
  for (auto& n : nodes) n->routes.clear();
  if (nodes.empty()) return kDsOk;
  const DsRouteIndex index(nodes);
  const std::size_t n = index.count();
  // Shared by the failure exits, so that no half-built table or leftover mark survives an error.
  auto fail = [&nodes] {
    for (auto& node : nodes) node->routes.clear();
    dsnet_clear_marks(nodes);
    return std::uint16_t(kDsNodeMissing);
  };
  // paths[id]: the paths that have arrived at node id from the current source.
  std::vector<std::vector<DsRoutePath>> paths(n + 1);
  for (std::size_t s = 1; s <= n; ++s) {
    dsnet_clear_marks(nodes);
    DsNode* source = index.find(std::uint16_t(s));
    if (!source) return fail();
    source->record.mark = 1;
    std::deque<DsNode*> current{source}, next;
    for (;;) {
      // `current` holds one distance level and `next` the following one. Swapping them only when
      // the level is used up is what makes the first path to a node a shortest one.
      if (current.empty()) {
        if (next.empty()) break;
        std::swap(current, next);
      }
      DsNode* v = current.front();
      current.pop_front();
      auto& held = paths[v->id()];
      if (!held.empty() && !dsRoutesFromHops(*v, held, index)) return fail();
      for (std::size_t p = 0; p < kDsPortsMax; ++p) {
        const std::uint16_t peer = v->record.peer_node[p], peerPort = v->record.peer_port[p];
        if (peer == 0 || peerPort == 0) continue;
        DsNode* nb = index.find(peer);
        if (!nb) return fail();
        // v itself is already marked, so a link back to v is skipped here as well. The push into
        // paths[peer] below therefore never touches the vector that `held` refers to.
        if (nb->record.mark) continue;
        const DsRouteHop hop{v->id(), peer, std::uint16_t(p), peerPort};
        // The source has no path leading to it, so its neighbours start with a single hop; from
        // there on each path is copied and extended.
        if (v == source) {
          paths[peer].push_back(DsRoutePath{hop});
        } else {
          for (const auto& path : held) {
            DsRoutePath copy = path;
            copy.push_back(hop);
            paths[peer].push_back(std::move(copy));
          }
        }
        nb->record.mark = 1;
        next.push_back(nb);
      }
      // Leaves the slot empty for the next source, whose entries would otherwise repeat this
      // one's.
      held.clear();
    }
  }
  for (std::size_t id = 1; id <= n; ++id) {
    DsNode* node = index.find(std::uint16_t(id));
    if (!node) return fail();
    dsRoutesAppendOwnerEntries(*node, *node, 255);
  }
  for (std::size_t id = 1; id <= n; ++id) {
    // No null check is needed: the loop before has already found every id of 1..n.
    DsNode* node = index.find(std::uint16_t(id));
    for (const auto& m : settings.multicalls) node->routes.push_back(dsRouteMultiCallEntry(m));
  }
  for (std::size_t id = 1; id <= n; ++id) {
    DsNode* node = index.find(std::uint16_t(id));
    // All seven codes are entered whatever codes_enabled says, while unused quick-dial slots are
    // skipped and the used ones keep their slot index.
    for (std::size_t c = 0; c < 7; ++c) node->routes.push_back(dsRouteCodeEntry(settings, c));
    for (std::size_t q = 0; q < settings.quick_dial.size(); ++q)
      if (settings.quick_dial[q].used != 0) node->routes.push_back(dsRouteQuickDialEntry(settings, q));
  }
  dsnet_clear_marks(nodes);
  return kDsOk;
}

}  // namespace dispatch::engine
