/*
 * Checks a node list before its tables are written, marks the nodes to write, records how each
 * write went, and makes the texts and sorted rows shown for them. Several functions look nodes up
 * by the ids 1 to nodes.size() and skip an id that has no node. The marking functions set
 * write_routes and write_params; DsWriteResults compares these flags before and after a step,
 * taking a cleared flag as a successful write. It recognises nodes by pointer, so a node object
 * replaced after the first take is no longer followed.
 */
#include "dispatch/windows/ds_routing_checks.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "common/cp1251.h"
#include "common/device_names.h"

namespace dispatch::windows {

using engine::DsNode;
using engine::DsNodeList;

namespace {

bool dsRoutingIsMissing(const DsNode& n) { return (n.display_flags & kDsNodeMissingFlag) != 0; }

}  // namespace

std::optional<std::string> dsRoutingDuplicateNumber(const DsNodeList& nodes) {
  const std::size_t n = nodes.size();
  // Node k starts at i, so two different nodes are compared from the lower id only. Within one
  // node all sets are compared, and only the set itself is skipped; the counts are capped at the
  // array's size.
  for (std::size_t i = 1; i <= n; ++i) {
    const DsNode* a = engine::dsnet_find_node(nodes, std::uint16_t(i));
    if (!a) continue;
    for (std::size_t j = 0; j < std::min<std::size_t>(a->phone_count, engine::kDsPhonesMax); ++j)
      for (std::size_t k = i; k <= n; ++k) {
        const DsNode* b = engine::dsnet_find_node(nodes, std::uint16_t(k));
        if (!b) continue;
        for (std::size_t m = 0; m < std::min<std::size_t>(b->phone_count, engine::kDsPhonesMax); ++m) {
          if (k == i && m == j) continue;
          // A result of 0 means equal, as with an ordinary three-way comparison.
          if (engine::ds_number_equal(a->phones[j].number(), b->phones[m].number()) == 0)
            return "Номер \"" + engine::ds_bcd_to_number(a->phones[j].number()) + "\" используется для нескольких ТА!";
        }
      }
  }
  return std::nullopt;
}

std::string dsRoutingMaskList(std::uint32_t mask) {
  std::string out;
  // 0x0000000A gives "1,3", and an empty mask gives an empty text.
  for (int b = 0; b < 32; ++b)
    if (mask & (1u << b)) out += (out.empty() ? "" : ",") + std::to_string(b);
  return out;
}

std::uint32_t dsRoutingPortMask(const DsNode& node, std::uint8_t port) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(node.portCount(), engine::kDsPortsMax); ++i)
    if (node.ports[i].port == port) mask = node.ports[i].mask;
  return mask;
}

std::string dsRoutingNodeText(const DsNode& node) {
  return common::cp1251ToUtf8(common::GetDeviceModelName(node.record)) + "[" +
         common::cp1251ToUtf8(node.record.nameText()) + "]";
}

std::vector<std::string> dsRoutingMaskQuestions(const DsNodeList& nodes) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= nodes.size(); ++i) {
    const DsNode* a = engine::dsnet_find_node(nodes, std::uint16_t(i));
    if (!a) continue;
    for (std::size_t p = 0; p < engine::kDsPortsMax; ++p) {
      const std::uint16_t peer = a->record.peer_node[p];
      // A link is recorded at both of its ends; going on only for a higher peer id asks about it
      // once, from the lower end. Peer id 0 and a link back to the same node drop out here too.
      if (peer <= i) continue;
      const DsNode* b = engine::dsnet_find_node(nodes, peer);
      const std::uint32_t ma = dsRoutingPortMask(*a, std::uint8_t(p));
      // A peer id without a node counts as an empty mask, so channels reserved on this side alone
      // still raise the question, with the other block's name left empty.
      const std::uint32_t mb = b ? dsRoutingPortMask(*b, std::uint8_t(a->record.peer_port[p])) : 0;
      if (ma == mb) continue;
      out.push_back("Зарезервированные для диспетчерской связи КИ не совпадают в блоках:\n\n    " +
                    dsRoutingNodeText(*a) + ": " + dsRoutingMaskList(ma) + "\n            и \n    " +
                    (b ? dsRoutingNodeText(*b) : std::string()) + ": " + dsRoutingMaskList(mb) + "\n\n Продолжить?");
    }
  }
  return out;
}

std::string DsRoutingPhoneText(const engine::DsPhoneRecord& rec) {
  const auto& b = rec.bytes;
  // Bit 0 of byte 2 picks the prefix and whether 128 is taken off byte 0. With b[2] = 1, b[0] =
  // 130, b[1] = 4, b[11] = 0 and b[12] = 0x05 the part after the number is "(ко: 2.4 - 1 [13] )":
  // set bits are listed from 1 without separators.
  const bool analogue = (b[2] & 1) != 0;
  std::string t = engine::ds_bcd_to_number(rec.number()) + "   (" + (analogue ? "ко: " : "e1: ") +
                  std::to_string(analogue ? int(b[0]) - 128 : int(b[0])) + "." + std::to_string(b[1]) + " - " +
                  std::to_string(b[11] + 1) + " [";
  for (int z = 0; z < 8; ++z)
    if (b[12] & (1u << z)) t += std::to_string(z + 1);
  t += "] )";
  // The comma belongs to the second value, so b[24] = 7 with b[23] = 0 gives "гв:,7".
  if (b[23] || b[24]) {
    t += " - гв:";
    if (b[23]) t += std::to_string(b[23]);
    if (b[24]) t += "," + std::to_string(b[24]);
  }
  return t;
}

std::size_t dsRoutingMarkRoutes(DsNodeList& nodes, bool smartLoading) {
  std::size_t marked = 0;
  for (std::size_t id = 1; id <= nodes.size(); ++id) {
    DsNode* n = engine::dsnet_find_node(nodes, std::uint16_t(id));
    if (!n) continue;
    // Both flags are cleared before the decision, so a mark left from an earlier run does not
    // survive on a node that is skipped.
    n->write_routes = 0;
    n->write_params = 0;
    if (dsRoutingIsMissing(*n) || (smartLoading && engine::dsnet_route_crc(*n) == n->tablesCrc())) continue;
    n->write_routes = 1;
    ++marked;
  }
  return marked;
}

// The queue step and the parameter step share write_params, and marking for one overwrites the
// marks of the other. Each step therefore has to be written and noted before the next is marked.
std::size_t dsRoutingMarkParams(DsNodeList& nodes, bool queuesOnly) {
  std::size_t marked = 0;
  for (auto& n : nodes) {
    n->write_params = !dsRoutingIsMissing(*n) && (!queuesOnly || n->dsVersion() >= kDsQueuesVersion) ? 1 : 0;
    // The flag was just set to 0 or 1, so adding it counts the marked nodes.
    marked += n->write_params;
  }
  return marked;
}

DsWriteResults::Node* DsWriteResults::find(const DsNode* n) {
  for (auto& e : m_nodes)
    if (e.node == n) return &e;
  return nullptr;
}

void DsWriteResults::take(const DsNodeList& nodes, Step step) {
  // The routes step starts a new record and has to be taken first: later steps only find nodes
  // listed here. The text and the route count are copied, so lines() does not touch the nodes
  // again.
  if (step == kRoutes) {
    m_nodes.clear();
    for (const auto& n : nodes)
      m_nodes.push_back({n.get(), dsRoutingNodeText(*n), dsRoutingIsMissing(*n), n->routes.size(), {}});
  }
  for (const auto& n : nodes)
    if (Node* e = find(n.get())) {
      const bool marked = step == kRoutes ? n->write_routes != 0 : n->write_params != 0;
      // In the routes step a present node is left unmarked only because its checksum matched, so
      // it counts as unchanged. In the later steps an unmarked node gets kNone and is not
      // mentioned for that step.
      e->state[step] = marked ? kMarked : step == kRoutes && !e->missing ? kUnchanged : kNone;
    }
}

void DsWriteResults::note(const DsNodeList& nodes, Step step) {
  // Only marked entries are judged, so a second call for the same step changes nothing.
  for (const auto& n : nodes)
    if (Node* e = find(n.get()); e && e->state[step] == kMarked) {
      const bool left = step == kRoutes ? n->write_routes != 0 : n->write_params != 0;
      e->state[step] = left ? kFailed : kWritten;
    }
}

std::vector<std::string> DsWriteResults::lines(bool complete) const {
  std::vector<std::string> out{complete ? "Маршрутные таблицы записаны" : "Запись маршрутных таблиц прервана"};
  static const char* const kWhat[kSteps] = {"маршрутная таблица", "очереди вызовов", "настройки"};
  for (const Node& e : m_nodes) {
    std::string t = e.text + ": ";
    if (e.missing) {
      out.push_back(t + "нет в сети, не записывается");
      continue;
    }
    std::vector<std::string> parts;
    for (int s = 0; s < kSteps; ++s) {
      const std::string what = kWhat[s];
      switch (e.state[std::size_t(s)]) {
        case kWritten:
          parts.push_back(s == kRoutes ? what + " записана (записей: " + std::to_string(e.routes) + ")"
                                       : what + " записаны");
          break;
        case kUnchanged: parts.push_back(what + " не изменилась"); break;
        case kFailed:
        // kMarked is still there when a step was taken but not noted, and is reported as not
        // written.
        case kMarked: parts.push_back(what + (s == kRoutes ? " не записана" : " не записаны")); break;
        case kNone: break;
      }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) t += (i ? ", " : "") + parts[i];
    out.push_back(t);
  }
  return out;
}

void dsRoutingMarkPhoneEdited(DsNode& node, int index) {
  // On a node with nothing pending, editing set 2 gives 3, editing it again keeps 3, and editing
  // set 0 after that gives 255.
  const std::uint8_t mark = std::uint8_t(index + 1);
  node.phones_to_write = node.phones_to_write == 0 || node.phones_to_write == mark ? mark : std::uint8_t(255);
}

void dsRoutingSortRows(std::vector<std::vector<std::string>>& rows, std::size_t column) {
  // The selection-exchange sort's order, equal texts' order included, without its n² comparisons (a network of
  // thousands of telephones took a minute). Its pass for place i carries the row at i down the table and, at
  // each row strictly below the one carried, leaves the carried row there and carries that one on; the row
  // carried to the end goes to place i. Here the next strictly smaller row is found in a tree of minima over
  // the rows' ranks, so a pass costs as many look-ups as it makes exchanges.
  const std::size_t n = rows.size();
  if (n < 2) return;
  constexpr int kNoText = std::numeric_limits<int>::max();  // a row without the column is never exchanged
  std::vector<int> rank(n, kNoText);
  std::vector<std::size_t> byText;
  for (std::size_t r = 0; r < n; ++r)
    if (column < rows[r].size()) byText.push_back(r);
  std::sort(byText.begin(), byText.end(),
            [&](std::size_t a, std::size_t b) { return rows[a][column] < rows[b][column]; });
  // Equal texts share the rank of the first of them, so a strict comparison of ranks never
  // exchanges them. The texts "b", "a", "b" get the ranks 1, 0, 1.
  for (std::size_t k = 0; k < byText.size(); ++k)
    rank[byText[k]] = k > 0 && rows[byText[k]][column] == rows[byText[k - 1]][column] ? rank[byText[k - 1]] : int(k);

  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t(0));
  // The children of node i are 2i and 2i + 1, and the leaves start at index leaves. Five rows get
  // eight leaves; the three spare ones keep kNoText and so are never found as smaller.
  std::size_t leaves = 1;
  while (leaves < n) leaves *= 2;
  std::vector<int> least(2 * leaves, kNoText);
  for (std::size_t p = 0; p < n; ++p) least[leaves + p] = rank[p];
  for (std::size_t i = leaves - 1; i > 0; --i) least[i] = std::min(least[2 * i], least[2 * i + 1]);
  auto place = [&](std::size_t p, std::size_t row) {
    p += leaves;
    least[p] = rank[row];
    // Only the minima between the changed leaf and the root are renewed.
    for (p /= 2; p > 0; p /= 2) least[p] = std::min(least[2 * p], least[2 * p + 1]);
  };
  // The first place from `from` on whose rank is below `below`; n when none. From the place's leaf the walk
  // goes right and up until a subtree holds such a rank, then down to its leftmost one.
  auto firstBelow = [&](std::size_t from, int below) {
    // When n is itself a power of two, the leaf after the last row would lie outside the tree.
    if (from >= n) return n;
    std::size_t p = from + leaves;
    while (least[p] >= below) {
      while (p & 1) p /= 2;  // a right child: its parent's range ends where it does
      // The root's index 1 is odd as well, so a climb along the right edge ends at 0: nothing
      // smaller follows.
      if (p == 0) return n;
      ++p;
    }
    while (p < leaves) p = least[2 * p] < below ? 2 * p : 2 * p + 1;
    return p - leaves;
  };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::size_t carried = order[i];
    // With ranks 2, 0, 1 the first pass leaves 2 at place 1 and carries 0 to the end, giving 0, 2,
    // 1; the second exchanges the last two.
    for (std::size_t at = i; rank[carried] != kNoText;) {
      at = firstBelow(at + 1, rank[carried]);
      if (at >= n) break;
      std::swap(carried, order[at]);
      place(at, order[at]);
    }
    // The tree needs no update for place i, since later passes search only beyond their own
    // places.
    order[i] = carried;
  }
  std::vector<std::vector<std::string>> sorted;
  sorted.reserve(n);
  // order holds each row index once, so no row is moved from twice.
  for (std::size_t r : order) sorted.push_back(std::move(rows[r]));
  rows = std::move(sorted);
}

}  // namespace dispatch::windows
