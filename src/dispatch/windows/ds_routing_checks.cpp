#include "dispatch/windows/ds_routing_checks.h"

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
  for (std::size_t i = 1; i <= n; ++i) {
    const DsNode* a = engine::dsnet_find_node(nodes, std::uint16_t(i));
    if (!a) continue;
    for (std::size_t j = 0; j < std::min<std::size_t>(a->phone_count, engine::kDsPhonesMax); ++j)
      for (std::size_t k = i; k <= n; ++k) {
        const DsNode* b = engine::dsnet_find_node(nodes, std::uint16_t(k));
        if (!b) continue;
        for (std::size_t m = 0; m < std::min<std::size_t>(b->phone_count, engine::kDsPhonesMax); ++m) {
          if (k == i && m == j) continue;
          if (engine::ds_number_equal(a->phones[j].number(), b->phones[m].number()) == 0)
            return "Номер \"" + engine::ds_bcd_to_number(a->phones[j].number()) + "\" используется для нескольких ТА!";
        }
      }
  }
  return std::nullopt;
}

std::string dsRoutingMaskList(std::uint32_t mask) {
  std::string out;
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
      if (peer <= i) continue;
      const DsNode* b = engine::dsnet_find_node(nodes, peer);
      const std::uint32_t ma = dsRoutingPortMask(*a, std::uint8_t(p));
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
  const bool analogue = (b[2] & 1) != 0;
  std::string t = engine::ds_bcd_to_number(rec.number()) + "   (" + (analogue ? "ко: " : "e1: ") +
                  std::to_string(analogue ? int(b[0]) - 128 : int(b[0])) + "." + std::to_string(b[1]) + " - " +
                  std::to_string(b[11] + 1) + " [";
  for (int z = 0; z < 8; ++z)
    if (b[12] & (1u << z)) t += std::to_string(z + 1);
  t += "] )";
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
    n->write_routes = 0;
    n->write_params = 0;
    if (dsRoutingIsMissing(*n) || (smartLoading && engine::dsnet_route_crc(*n) == n->tablesCrc())) continue;
    n->write_routes = 1;
    ++marked;
  }
  return marked;
}

std::size_t dsRoutingMarkParams(DsNodeList& nodes, bool queuesOnly) {
  std::size_t marked = 0;
  for (auto& n : nodes) {
    n->write_params = !dsRoutingIsMissing(*n) && (!queuesOnly || n->dsVersion() >= kDsQueuesVersion) ? 1 : 0;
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
  if (step == kRoutes) {
    m_nodes.clear();
    for (const auto& n : nodes)
      m_nodes.push_back({n.get(), dsRoutingNodeText(*n), dsRoutingIsMissing(*n), n->routes.size(), {}});
  }
  for (const auto& n : nodes)
    if (Node* e = find(n.get())) {
      const bool marked = step == kRoutes ? n->write_routes != 0 : n->write_params != 0;
      e->state[step] = marked ? kMarked : step == kRoutes && !e->missing ? kUnchanged : kNone;
    }
}

void DsWriteResults::note(const DsNodeList& nodes, Step step) {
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
  const std::uint8_t mark = std::uint8_t(index + 1);
  node.phones_to_write = node.phones_to_write == 0 || node.phones_to_write == mark ? mark : std::uint8_t(255);
}

void dsRoutingSortRows(std::vector<std::vector<std::string>>& rows, std::size_t column) {
  for (std::size_t i = 0; i + 1 < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j)
      if (column < rows[i].size() && column < rows[j].size() && rows[i][column] > rows[j][column])
        std::swap(rows[i], rows[j]);
}

}  // namespace dispatch::windows
