// The configuration editor's model.
#include "devices/channel_block/yw_config_model.h"

#include <algorithm>
#include <cstdio>

#include "common/typed_values.h"
#include "common/ByteReader.h"

namespace devices::yw {

namespace {
// Derives the port kinds and sync choices for the editor, and translates its fields to and from
// packed bytes of the image. Reading and writing are not exact inverses: the enable flags in bytes
// 23 and 25 are read into the view, but the writer takes them from the image and ignores the
// view's copies. The writer also depends on the timeslot table, the pair's bytes 27..30 and the
// first DSL record, so changes to those must be in the configuration before it runs.
constexpr std::uint16_t kSw103 = 0x0103, kSw10B = 0x010B, kSw10C = 0x010C, kSw111 = 0x0111, kSw201 = 0x0201,
                        kSw207 = 0x0207;
bool bit(unsigned v, unsigned b) { return (v >> b) & 1u; }

// Parses "a.b.c.d" (each part digits 0..255, blanks around the whole).
bool parseAddress(const std::string& t, std::array<std::uint8_t, 4>& out) {
  const auto a = common::readTypedIp4(t);
  if (!a) return false;
  out = *a;
  return true;
}
}  // namespace

// Leaves cfg alone and returns a fresh layout. The variant fixes some ports, then the modules in
// slots 0..2 fill ports from `next` upwards in slot order, so one module's width shifts those
// after it.
YwPortLayout YwComputePorts(const YwConfigSet& cfg, std::uint8_t variant, std::uint16_t sw) {
  YwPortLayout l;
  const auto& m = cfg.image;
  if (sw < kSw103) {
    std::copy_n(&m[img::kPortKinds], 8, l.kinds.begin());
    l.syncItems = {"Внутр.", "E1 - A", "E1 - B", "DSL"};
    return l;
  }
  const bool dsl = variant == 2;
  l.kinds.fill(kYwNoPort);
  unsigned next;
  if (dsl) {
    l.kinds = {5, 6, 11, 11, 11, 2, 11, 11};
    l.syncItems = {"Внутр.", "Пара А", "Пара B"};
    next = 3;
  } else {
    l.kinds[0] = 1, l.kinds[1] = 0, l.kinds[5] = 2;
    if (sw < kSw207) l.kinds[6] = 7, l.kinds[7] = 8;
    l.syncItems = {"Внутр.", "E1 - A", "E1 - B", "DSL"};
    next = 2;
  }
  // Kinds past port 7 are dropped. On software 0x010D three type 4 modules in the DSL variant want
  // ports 3..8, and the last one falls off.
  auto take = [&](std::uint8_t kind) {
    if (next < 8) l.kinds[next] = kind;
    ++next;
  };
  for (int slot = 0; slot < 3; ++slot) {
    const unsigned type = m[img::kModuleTypes + std::size_t(slot)];
    if (sw < kSw111) {
      // Older layouts: some modules take two ports, some none.
      switch (type) {
        case 1: take(3); break;
        case 2: take(4); break;
        // Type 3 takes nothing in the DSL variant. Otherwise the version decides: one empty port,
        // one port of kind 6 with two more sync choices, or two empty ports.
        case 3:
          if (dsl) break;
          if (sw == 0x010C) take(11);
          else if (sw == 0x010A || sw == 0x010B || sw == 0x010E) {
            take(6);
            l.syncItems.push_back("ЯШ-065 B");
            l.syncItems.push_back("ЯШ-065 A");
          } else {
            take(11);
            take(11);
          }
          break;
        case 4:
          if (sw == 0x010D || sw == 0x010F) take(11);
          take(9);
          break;
        case 5: take(12); break;
        case 6: take(13); break;
        case 7: take(14); break;
        case 11: case 12: take(18); break;
        case 13: take(19); break;
        default: break;
      }
      continue;
    }
    // Indexed by module type. An empty slot still uses up a port here: outside the DSL variant,
    // types 1, 0, 4 give ports 2, 3, 4 the kinds 3, 11, 9.
    static constexpr std::uint8_t kByType[14] = {11, 3, 4, 6, 9, 12, 13, 14, 15, 16, 17, 18, 18, 19};
    if (type == 3) {
      if (dsl) continue;
      take(6);
      l.syncItems.push_back("Э16 - пара B");
      if (sw >= kSw207) {
        // Port 6 is free for this, because the fixed kinds 7 and 8 are set only below 0x0207.
        l.kinds[6] = 5;
        l.syncItems.push_back("Э16 - пара A");
      }
      continue;
    }
    take(type < 14 ? kByType[type] : kYwNoPort);
  }
  return l;
}

YwEditorView YwConfigToView(const YwConfigSet& cfg, std::uint8_t variant, std::uint16_t sw) {
  YwEditorView v;
  const auto& m = cfg.image;
  v.pair = bit(m[16], 1) ? 1 : 0;
  // Bit 5 is inverted: set means the pair is disabled.
  v.pairAEnabled = !bit(m[23], 5);
  v.pairBEnabled = !bit(m[25], 5);
  if (variant == 1) {
    v.pair = 1;
    v.pairAEnabled = false;
  }
  v.e1 = bit(m[18], 7) ? 1 : 0;
  // Must follow the variant 1 override above, since the final pair chooses which enable byte is
  // read.
  const std::uint8_t ab = m[v.pair == 1 ? 25 : 23];
  for (int i = 0; i < 4; ++i) v.e1Enabled[std::size_t(i)] = bit(ab, unsigned(i));
  v.service = bit(m[21], 7);
  char t[20];
  std::snprintf(t, sizeof t, "%d.%d.%d.%d", m[37], m[38], m[39], m[40]);
  v.timeSource = t;
  v.syncSource = bit(m[48], 1);
  v.syncFromLine = bit(m[48], 0);
  const std::uint16_t per = common::loadU16Le(&m[img::kLogPerDay]);
  // A stored number that is not in the list leaves the selection at -1.
  for (std::size_t i = 0; i < kYwRecordsPerDay.size(); ++i)
    if (kYwRecordsPerDay[i] == per) v.recordsPerDay = int(i);
  v.crc4All = bit(m[16], 7);
  v.lockE1A = bit(m[16], 2), v.lockE1B = bit(m[16], 3), v.lockLVDS = bit(m[16], 4);
  if (sw >= kSw207) v.lockEthA = bit(m[49], 0), v.lockEthB = bit(m[49], 1);
  // Software 0x010B keeps the Ethernet bits in byte 21 of the first DSL record, one bit higher
  // than in the image. The writer makes the same distinction.
  if (sw == kSw10B) {
    v.ethernet = bit(cfg.dslUnits[0][21], 1);
    v.ethernetFilter = bit(cfg.dslUnits[0][21], 2);
  } else {
    v.ethernet = bit(m[img::kEthernet], 0);
    v.ethernetFilter = bit(m[img::kEthernet], 1);
  }
  // Below 0x0201 byte 48 is not consulted for the view; both choices are fixed.
  if (sw < kSw201) {
    v.syncFromLine = false;
    v.syncSource = true;
  }
  for (int p = 0; p < 8; ++p) v.sync[std::size_t(p)] = m[img::kSyncSources + std::size_t(p)];
  return v;
}

bool YwViewToConfig(const YwEditorView& v, YwConfigSet& cfg, std::uint8_t variant, std::uint16_t sw,
                    std::string* error) {
  std::array<std::uint8_t, 4> address{};
  // Parsed before the first write, which is what keeps the configuration untouched on a bad
  // address.
  if (!parseAddress(v.timeSource, address)) {
    if (error) *error = kYwBadAddressText;
    return false;
  }
  auto& m = cfg.image;
  m[16] = std::uint8_t(v.pair == 0 ? 1 : v.pair == 1 ? 2 : 0);
  const std::uint8_t ab = m[v.pair == 1 ? 25 : 23];
  std::uint8_t c1 = m[v.pair == 1 ? 28 : 27], c2 = m[v.pair == 1 ? 30 : 29];
  m[16] |= std::uint8_t((v.lockE1A ? 4 : 0) | (v.lockE1B ? 8 : 0) | (v.lockLVDS ? 16 : 0) | (v.crc4All ? 128 : 0));
  // A disabled stream counts as position 0 in the bytes derived below.
  if (!bit(ab, 0)) c1 = 0;
  if (!bit(ab, 1)) c2 = 0;
  m[18] = m[20] = 0;
  // Bit 7 of byte 18 is what the reader takes for the second choice. With e1 = 1, c1 = 0, c2 =
  // 0x20 and service on, bytes 18 and 20 become 0xA0 and bytes 17 and 19 become 1. Other e1 values
  // leave 17 and 19 as they were.
  if (v.e1 == 0) {
    m[18] = m[20] = c1 & 0x7F;
    m[17] = m[19] = v.service ? 1 : 0;
  } else if (v.e1 == 1) {
    m[18] = m[20] = std::uint8_t(0x80 | c2);
    m[17] = m[19] = std::uint8_t(v.service ? c1 + 1 : c1);
  }
  if (variant == 2) {
    // The DSL variant replaces what was just put in bytes 19 and 20, so this has to come after.
    // The DSL template's value 8 gives 0x88.
    m[20] = std::uint8_t((cfg.dslUnits[0][13] & 0x3F) | 0x80);
    m[19] = v.service ? 1 : 0;
  }
  for (int p = 0; p < 2; ++p) {
    // Finds the first cell in this run of 32 that carries timeslot 16. If cell 48 does, byte 22
    // becomes 16, or 0x90 with service on. With no such cell the old low seven bits stay and only
    // the service bit is renewed.
    for (unsigned c = 0; c < 32; ++c)
      if (YwTimeslotOf(cfg, std::uint8_t(p * 32 + int(c))) == 16) {
        m[std::size_t(21 + p)] = std::uint8_t(c);
        break;
      }
    m[std::size_t(21 + p)] = std::uint8_t((m[std::size_t(21 + p)] & 0x7F) | (v.service ? 0x80 : 0));
  }
  // A negative selection, meaning none, is stored as 0.
  for (int p = 0; p < 8; ++p) m[img::kSyncSources + std::size_t(p)] = std::uint8_t(std::max(0, v.sync[std::size_t(p)]));
  std::copy(address.begin(), address.end(), &m[37]);
  m[48] = std::uint8_t((v.syncSource ? 2 : 0) | (v.syncFromLine ? 1 : 0));
  const bool known = v.recordsPerDay >= 0 && v.recordsPerDay < int(kYwRecordsPerDay.size());
  common::storeU16Le(&m[img::kLogPerDay], known ? kYwRecordsPerDay[std::size_t(v.recordsPerDay)] : 16384);
  if (sw == kSw10B) {
    // Bit 0 belongs to something else and is kept. The filter bit is stored only while Ethernet is
    // on.
    auto& b = cfg.dslUnits[0][21];
    b = std::uint8_t((b & 0x01) | (v.ethernet ? 2 : 0) | (v.ethernet && v.ethernetFilter ? 4 : 0));
  } else if (sw >= kSw10C) {
    m[img::kEthernet] = std::uint8_t((v.ethernet ? 1 : 0) | (v.ethernet && v.ethernetFilter ? 2 : 0));
  }
  m[49] = std::uint8_t((m[49] & ~3u) | (v.lockEthA ? 1 : 0) | (v.lockEthB ? 2 : 0));
  if (error) error->clear();
  return true;
}

}  // namespace devices::yw
