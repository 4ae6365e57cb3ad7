// The simulated node's statistics: telephone-set states (54), statistics groups (55), event records (59) and
// the DS commands it keeps (58).
#include <algorithm>

#include "common/ByteReader.h"
#include "sim/models/ds_network.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kDsSimStateExtraFrom = 0x0305;
constexpr std::size_t kDsSimTsItems = 4, kDsSimEventsPerReply = 8, kDsSimTraceSize = 16, kDsSimHistorySize = 24;

std::size_t dsSimStatsItemSize(std::uint8_t group) {
  static constexpr std::uint8_t sizes[11] = {6, 34, 14, 12, 8, 8, 42, 42, 4, 8, 24};
  return group < 11 ? sizes[group] : 0;
}

std::size_t dsSimStatsItems(const DsSimNode& n, std::uint8_t group) {
  if (group == 0) return kDsSimTsItems;
  if (group >= 4 && group <= 8) return n.ports.size();
  if (group == 10) return std::min<std::size_t>(n.recordCount, 256);
  return group < 11 ? 1 : 0;
}

// A counter item: its group, its index, then the traffic counter.
std::vector<std::uint8_t> dsSimCounterItem(const DsSimNode& n, std::uint8_t group, std::size_t index) {
  std::vector<std::uint8_t> item(dsSimStatsItemSize(group), 0);
  item[0] = group;
  item[1] = std::uint8_t(index);
  if (item.size() >= 6) common::storeU32Le(item.data() + 2, n.traffic + std::uint32_t(index));
  return item;
}

std::vector<std::uint8_t> dsSimPhoneState(const DsSimNode& n, std::uint8_t index) {
  std::vector<std::uint8_t> out{0, 0, 0};
  if (index >= n.phones.size()) return out;  // no data
  out[2] = 1;
  std::vector<std::uint8_t> rec(31, 0);
  rec[0] = index;
  rec[1] = std::uint8_t((n.traffic + index) % 4);
  std::copy_n(n.phones[index].begin() + 5, 6, rec.begin() + 2);  // its number
  out.insert(out.end(), rec.begin(), rec.end());
  if (n.version >= kDsSimStateExtraFrom) {
    std::vector<std::uint8_t> extra(20, 0);
    extra[0] = 0xE5;
    extra[1] = index;
    out.insert(out.end(), extra.begin(), extra.end());
  }
  return out;
}

std::vector<std::uint8_t> dsSimEvents(const DsSimNode& n, std::span<const std::uint8_t> pl) {
  const bool history = pl[0] == 0;
  const std::size_t total = history ? n.recordCount : n.eventCount;
  const std::size_t size = history ? kDsSimHistorySize : kDsSimTraceSize;
  std::vector<std::uint8_t> out(7, 0);
  out[6] = std::uint8_t(size);
  if (common::loadU16Le(pl.data() + 1) == 0) {
    common::storeU16Le(out.data() + 1, std::uint16_t(total));
    return out;
  }
  const std::size_t from = common::loadU16Le(pl.data() + 3);
  const std::size_t k = from < total ? std::min(kDsSimEventsPerReply, total - from) : 0;
  common::storeU16Le(out.data() + 1, std::uint16_t(k));
  common::storeU16Le(out.data() + 3, std::uint16_t(from + k));
  for (std::size_t i = 0; i < k; ++i) {
    std::vector<std::uint8_t> rec(size, 0);
    common::storeU16Le(rec.data(), std::uint16_t(from + i + 1));  // the record's number, then a marker
    rec[size - 1] = history ? 0xC5 : 0x7E;
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DsSimStatsAnswer(DsSimNode& n, std::uint8_t command,
                                                          std::span<const std::uint8_t> pl) {
  switch (command) {
    case 54:
      if (pl.size() < 4) return std::nullopt;
      return dsSimPhoneState(n, pl[0]);
    case 55: {
      if (pl.size() < 3) return std::nullopt;
      if (pl[0] == 1) n.traffic = 0;
      const std::uint8_t group = pl[1];
      const std::size_t index = pl[2], items = dsSimStatsItems(n, group);
      if (index >= items) return std::vector<std::uint8_t>{0, 0, std::uint8_t(index)};
      std::vector<std::uint8_t> out{std::uint8_t(index + 1 == items ? 2 : 1), 0, std::uint8_t(index)};
      const auto item = dsSimCounterItem(n, group, index);
      out.insert(out.end(), item.begin(), item.end());
      return out;
    }
    case 58:
      n.commands.emplace_back(pl.begin(), pl.end());
      return std::vector<std::uint8_t>{};
    case 59:
      if (pl.size() < 16) return std::nullopt;
      return dsSimEvents(n, pl);
    default:
      return std::nullopt;
  }
}

}  // namespace net::sim
