/*
 * Implements the number conversions, the telephone-set record and the node list's searches. A
 * number is 12 packed digits with the significant ones at the end, so conversions and comparisons
 * with N digits work on positions 12 - N to 11. N defaults to one process-wide setting, and
 * changing it changes which numbers count as equal. Lists own their nodes: searches return plain
 * pointers that stay valid while the list grows but not after the node is removed.
 */
#include "dispatch/engine/ds_node.h"

#include <algorithm>
#include <cstring>

#include "common/crc16.h"

namespace dispatch::engine {

namespace {
// Relaxed ordering is enough because the value stands alone and publishes no other data.
std::atomic<std::uint8_t>& numDigitsGlobal() {
  static std::atomic<std::uint8_t> n{kDsDigitsDefault};
  return n;
}
}  // namespace

std::uint8_t dsClampDigits(int n) { return std::uint8_t(std::clamp(n, kDsDigitsMin, kDsDigitsMax)); }
std::uint8_t dsNumDigits() { return numDigitsGlobal().load(std::memory_order_relaxed); }
void setDsNumDigits(int n) { numDigitsGlobal().store(dsClampDigits(n), std::memory_order_relaxed); }

std::uint8_t dsDigit(const phone_number_t& n, int i) {
  const std::uint8_t b = n[std::size_t(i / 2)];
  return (i % 2 == 0) ? std::uint8_t(b >> 4) : std::uint8_t(b & 0x0F);
}

void dsSetDigit(phone_number_t& n, int i, std::uint8_t v) {
  std::uint8_t& b = n[std::size_t(i / 2)];
  v &= 0x0F;
  b = (i % 2 == 0) ? std::uint8_t((b & 0x0F) | (v << 4)) : std::uint8_t((b & 0xF0) | v);
}

// With n = 5, "A 123" fills positions 7 to 9 with 1, 2, 3 and leaves 10 and 11 at 0. Text without
// a blank is used whole. Characters are not checked: only the low four bits of their distance from
// '0' are stored.
void ds_number_to_bcd(std::string_view text, phone_number_t& out, int n) {
  n = std::clamp(n, 0, 12);
  out.fill(0);
  const std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos) text = text.substr(blank + 1);
  int pos = 12 - n;
  for (char c : text) {
    if (pos > 11) break;
    dsSetDigit(out, pos++, std::uint8_t(std::uint8_t(c) - std::uint8_t('0')));
  }
}

std::string ds_bcd_digits_text(const phone_number_t& number, int n) {
  n = std::clamp(n, 0, 12);
  std::string out;
  out.reserve(std::size_t(n));
  for (int i = 12 - n; i < 12; ++i) {
    const std::uint8_t d = dsDigit(number, i);
    // A nibble of 12 becomes "12", so the text can be longer than n characters.
    if (d > 9) out += '1';  // 10..15 as two digits
    out += char('0' + d % 10);
  }
  return out;
}

// Works from the end: "204" puts 4, 0 and 2 in positions 11, 10 and 9 and returns 3. A non-digit
// among the characters read returns 0 with `out` untouched; an empty text also returns 0 but
// clears it.
int ds_number_from_text(std::string_view text, phone_number_t& out) {
  phone_number_t r{};
  int count = 0;
  for (std::size_t k = text.size(); k > 0 && count < 12; --k) {
    const char c = text[k - 1];
    if (c < '0' || c > '9') return 0;
    dsSetDigit(r, 11 - count, std::uint8_t(c - '0'));
    ++count;
  }
  out = r;
  return count;
}

// For n = 5, bytes 4 and 5 cover the last four digits, then the low nibble of byte 3 gives the
// fifth. With n = 0 any two numbers are equal.
int ds_number_equal(const phone_number_t& a, const phone_number_t& b, int n) {
  n = std::clamp(n, 0, 12);
  const int h = n / 2;
  for (int i = 6 - h; i < 6; ++i)
    if (a[std::size_t(i)] != b[std::size_t(i)]) return 1;
  if (n % 2 == 1) {
    const std::size_t i = std::size_t(5 - h);
    if ((a[i] & 0x0F) != (b[i] & 0x0F)) return 1;
  }
  return 0;
}

void DsPhoneRecord::setE1(std::uint8_t stream, std::uint8_t timeslot) {
  if (stream == 0) {
    // The flag and both E1 bytes change together, so a set not reached over E1 keeps no old
    // timeslot.
    bytes[2] = std::uint8_t(bytes[2] & ~0x40);
    bytes[21] = bytes[22] = 0;
    return;
  }
  bytes[2] = std::uint8_t(bytes[2] | 0x40);
  bytes[21] = stream;
  bytes[22] = timeslot;
}

phone_number_t DsPhoneRecord::number() const {
  phone_number_t n;
  std::copy_n(bytes.begin() + 5, 6, n.begin());
  return n;
}

void DsPhoneRecord::setNumber(const phone_number_t& n) { std::copy(n.begin(), n.end(), bytes.begin() + 5); }

// Wire bytes 0 to 18 match the record, but the last three carry record bytes 13, 19 and 20. Byte
// 13 is taken from wire byte 19 only when bit 2 of the flags is set.
void ds_phone_from_wire(std::span<const std::uint8_t, kDsPhoneWireSize> wire, DsPhoneRecord& rec) {
  rec.bytes.fill(0);
  std::copy(wire.begin(), wire.end(), rec.bytes.begin());
  if (rec.bytes[2] & 0x04) rec.bytes[13] = wire[19];
  rec.bytes[19] = wire[20];
  rec.bytes[20] = wire[21];
}

void ds_phone_to_wire(const DsPhoneRecord& rec, std::span<std::uint8_t, kDsPhoneWireSize> wire) {
  std::copy_n(rec.bytes.begin(), kDsPhoneWireSize, wire.begin());
  wire[19] = rec.bytes[13];
  wire[20] = rec.bytes[19];
  wire[21] = rec.bytes[20];
}

DsNode* dsnet_find_node(const DsNodeList& list, std::uint16_t id, std::uint8_t index) {
  for (const auto& n : list)
    if (n->record.node_id == id && (index == 0 || n->record.link_index == index)) return n.get();
  return nullptr;
}

bool dsnet_remove_node(DsNodeList& list, const DsNode* node) {
  // Compares addresses only, so a pointer that is not in the list is never followed.
  const auto it = std::find_if(list.begin(), list.end(), [node](const DsNodePtr& p) { return p.get() == node; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

void dsnet_clear_marks(DsNodeList& list) {
  for (auto& n : list) n->record.mark = 0;
}

// Appends to `dst` without clearing it. The two lists must differ, since push_back would
// invalidate a loop over the same vector.
void dsnet_copy_nodes(DsNodeList& dst, const DsNodeList& src) {
  for (const auto& n : src) {
    auto c = std::make_unique<DsNode>(*n);
    c->routes.clear();
    dst.push_back(std::move(c));
  }
}

std::uint16_t dsnet_find_phone(const DsNodeList& list, const phone_number_t& number, std::uint8_t* index) {
  for (const auto& n : list)
    for (std::size_t i = 0; i < std::min<std::size_t>(n->phone_count, kDsPhonesMax); ++i)
      if (ds_number_equal(n->phones[i].number(), number) == 0) {
        if (index) *index = std::uint8_t(i);
        return n->record.node_id;
      }
  return 0;
}

// The CRC runs on from entry to entry, so their order matters; an empty table gives 0xFFFF.
std::uint16_t dsnet_route_crc(const DsNode& node) {
  std::uint16_t crc = 0xFFFF;
  for (const auto& e : node.routes) crc = common::Crc16Update(crc, e.data(), e.size());
  return crc;
}

// Both the hardware and the software minimum must be met; type 35 has neither, and an unlisted
// type is refused.
bool ds_device_supports_ds(const common::DeviceRecord& rec) {
  const unsigned hw = rec.hw_version, sw = rec.sw_version;
  switch (rec.type_code) {
    case 17: return hw > 35 && sw >= 5;
    case 29: return hw >= 2 && sw >= 261;
    case 16: return hw >= 4 && sw >= 1794;
    case 35: return true;
    default: return false;
  }
}

}  // namespace dispatch::engine
