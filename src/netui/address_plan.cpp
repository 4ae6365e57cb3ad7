// The address plan rules.
#include "netui/address_plan.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "common/typed_values.h"

namespace netui {

using common::DeviceRecord;

// Checks and changes the addresses and names of a block: its own board plus the members its peer
// tables list on ports 64 to 127. An address change goes through all its refusals before it writes
// to any record's address, so a failure leaves the plan as it was. The mark field of the listed
// records is borrowed meanwhile to tell the block's boards from the rest, and any marks set
// beforehand are lost. Changes are only flagged on the records through write_address and
// write_name.
std::uint8_t CheckNodeAddress(const common::NodeList* list, const DeviceRecord* node) {
  if (!node) return 0;
  const common::Addr4& a = node->address;
  if (a[0] == 0 || a[1] == 0 || a[3] == 0 || a[2] < 2) return 16;
  if (a[0] > 1 && a[1] == 1) return 17;
  if (list)
    for (const DeviceRecord* r = list->first; r; r = r->next)
      if (r != node && r->address == a) return 16;
  return 0;
}

std::optional<int> parseAddressField(const std::string& text) {
  // 0 is accepted as a number here; applyBlockAddress is what refuses it as a zone or trunk.
  const auto v = common::readTypedWhole(text, 0, 255);
  if (!v) return std::nullopt;
  return int(*v);
}

int spinAddressField(const std::string& text, bool up) {
  // The arrows step from what the field shows: a number past 255 from 255, a text that is no number from 1.
  const auto typed = common::readTypedWhole(text, 0, std::numeric_limits<long long>::max());
  // "300" stepped down gives 254, "abc" stepped up gives 2, and "0" stepped down gives 1.
  const int v = !typed ? 1 : int(std::min<long long>(*typed, 255));
  return up ? std::min(v + 1, 255) : std::max(v - 1, 1);
}

// A name_size of 40 allows 34 bytes. A size of 5 gives 255 after the wrap, which the cap brings to
// 63; adding 256 keeps the remainder from going negative.
int maxNameLength(const DeviceRecord& node) { return std::min((int(node.name_size) - 6 + 256) % 256, 63); }

BlockAddressResult applyBlockAddress(common::NodeList* list, DeviceRecord& node, std::optional<int> zone,
                                     std::optional<int> trunk, std::optional<int> block) {
  BlockAddressResult out;
  if (!zone || !trunk || !block || *zone == 0 || *trunk == 0 || *block < 2) {
    out.error = "Неверное значение адреса";
    return out;
  }
  if (*zone > 1 && *trunk == 1) {
    out.error = "Должна быть задана магистраль";
    return out;
  }
  // The casts keep only the low byte, so the parts must arrive within 0..255, as parseAddressField
  // returns them.
  const common::Addr4 addr{std::uint8_t(*zone), std::uint8_t(*trunk), std::uint8_t(*block), 1};
  common::NodeListClearMarks(list);
  // From here a mark means "belongs to this block", which keeps the block's own boards out of the
  // conflict search.
  node.mark = 1;
  for (int p = 64; p <= 127; ++p) {
    const std::uint16_t id = node.peer_node[std::size_t(p)];
    if (id == 0) continue;
    DeviceRecord* m = common::NodeListFindById(list, id, 0);
    if (!m) {
      common::NodeListClearMarks(list);
      out.error = "Узел не найден";
      return out;
    }
    m->mark = 1;
  }
  bool severalZones = false, severalTrunks = false;
  // Members of the block count here too; only the node itself is skipped.
  for (const DeviceRecord* r = list->first; r; r = r->next) {
    if (r == &node) continue;
    if (r->address[0] > 1) severalZones = true;
    if (r->address[1] > 1) severalTrunks = true;
  }
  // The search is left out when other records use zones above 1 and the new zone is 1, or when
  // they use only trunks above 1 and the new trunk is 1.
  const bool compare = (!severalZones && !severalTrunks) || (severalTrunks && !severalZones && *trunk > 1) ||
                       (severalZones && *zone > 1);
  bool conflict = false;
  if (compare)
    for (const DeviceRecord* r = list->first; r && !conflict; r = r->next)
      if (r->mark == 0 && r->reported_address == addr) conflict = true;
  common::NodeListClearMarks(list);
  if (conflict) {
    out.error = "Выбранный адрес уже используется";
    return out;
  }
  node.reported_address = addr;
  node.address = addr;
  node.write_address |= 1;
  for (int p = 64; p <= 127; ++p) {
    if (node.peer_port[std::size_t(p)] == 0) continue;
    DeviceRecord* m = common::NodeListFindById(list, node.peer_node[std::size_t(p)], 0);
    if (!m) continue;
    // Port 64 gives 2 and port 127 gives 65, so no member gets the 1 that the block's own board
    // has.
    m->reported_address = {addr[0], addr[1], addr[2], std::uint8_t(p - 62)};
    m->address = m->reported_address;
    m->write_address |= 1;
  }
  out.ok = true;
  return out;
}

namespace {
void storeName(DeviceRecord& rec, const std::string& cp1251) {
  const std::size_t max = std::size_t(maxNameLength(rec));
  // Zeroed first, so that a shorter name leaves no tail of the old one.
  rec.name.fill(0);
  std::copy_n(cp1251.begin(), std::min(cp1251.size(), max), rec.name.begin());
  rec.write_name = 1;
}
}  // namespace

void applyBlockName(common::NodeList* list, DeviceRecord& node, const std::string& cp1251, bool allBoards) {
  storeName(node, cp1251);
  if (!allBoards) return;
  for (int p = 64; p <= 127; ++p) {
    if (node.peer_port[std::size_t(p)] == 0) continue;
    if (DeviceRecord* m = common::NodeListFindById(list, node.peer_node[std::size_t(p)], 0)) storeName(*m, cp1251);
  }
}

}  // namespace netui
