// The simulated node's statistics: telephone-set states (54), statistics groups (55), event records (59) and
// the DS commands it keeps (58).
#include <algorithm>
#include <array>
#include <ctime>

#include "common/ByteReader.h"
#include "sim/models/ds_network.h"

namespace net::sim {

namespace {

// Builds a node's answers to the statistics commands, the records behind them and the node's log
// files. DsSimStatsAnswer checks the request length and picks the builder; the call count then
// chooses between plain numbered markers (zero calls) and generated call data. Generated records
// are not stored: they are worked out anew from their index, so the same index gives matching data
// in a reply, a counter item and a log file. DsSimNodeTakeCall adds the one stored part, the
// numbers and time of calls taken at run time, and moves the counts the builders read.
constexpr std::uint16_t kDsSimStateExtraFrom = 0x0305;
constexpr std::size_t kDsSimTsItems = 4, kDsSimEventsPerReply = 8, kDsSimTraceSize = 16, kDsSimHistorySize = 24;

// Returns 0 for a group above 10. The item builders write into the item at once, so the group has
// to be checked through dsSimStatsItems first.
std::size_t dsSimStatsItemSize(std::uint8_t group) {
  static constexpr std::uint8_t sizes[11] = {6, 34, 14, 12, 8, 8, 42, 42, 4, 8, 24};
  return group < 11 ? sizes[group] : 0;
}

// Groups 4 to 8 have one item per port. Group 10 stops at 256 because the request carries the
// index in one byte. An unknown group has 0 items, which puts any index out of range.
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
  // Items of group 8 have 4 bytes, no room for a 32-bit counter at offset 2.
  if (item.size() >= 6) common::storeU32Le(item.data() + 2, n.traffic + std::uint32_t(index));
  return item;
}

std::vector<std::uint8_t> dsSimCallState(const DsSimNode& n, std::uint8_t index);

// The third head byte is 1 when a state follows and 0 for a set the node does not have. A state is
// 31 bytes, with 20 more from version 0x0305.
std::vector<std::uint8_t> dsSimPhoneState(const DsSimNode& n, std::uint8_t index) {
  std::vector<std::uint8_t> out{0, 0, 0};
  if (index >= n.phones.size()) return out;  // no data
  if (n.calls) return dsSimCallState(n, index);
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

std::vector<std::uint8_t> dsSimCallCounters(const DsSimNode& n, std::uint8_t group, std::size_t index);

// The records of a node with calls; the history asked for one set holds only that set's calls.
std::vector<std::vector<std::uint8_t>> dsSimCallRecords(const DsSimNode& n, std::span<const std::uint8_t> pl) {
  std::vector<std::vector<std::uint8_t>> out;
  // Kind 0 is the call history, kind 1 the first trace and any other kind the second.
  if (pl[0] != 0) {
    for (std::size_t i = 0; i < n.eventCount; ++i) out.push_back(DsSimTraceRecord(n, i, pl[0] == 1 ? 1 : 2));
    return out;
  }
  for (std::size_t i = 0; i < n.recordCount; ++i) {
    auto r = DsSimHistoryRecord(n, i);
    // Nodes below 0x0305 build 18-byte records; the reply announces 24 for history, so they are
    // padded with zeros.
    r.resize(kDsSimHistorySize, 0);
    // A non-zero byte 7 turns the filter on: bytes 8..13 hold the set's BCD number, and a record
    // stays if it matches the caller (offset 4) or the called number (offset 10).
    if (pl[7] && !std::equal(pl.begin() + 8, pl.begin() + 14, r.begin() + 4) &&
        !std::equal(pl.begin() + 8, pl.begin() + 14, r.begin() + 10))
      continue;
    out.push_back(std::move(r));
  }
  return out;
}

// The reply head has 7 bytes: the count at 1, the next start index at 3 and the record size at 6.
// With 20 records and a start of 16, it carries 4 records and 20 as the next start; asking from 20
// then gives a count of 0.
std::vector<std::uint8_t> dsSimEvents(const DsSimNode& n, std::span<const std::uint8_t> pl) {
  const bool history = pl[0] == 0;
  // The list is filtered before paging, so start indexes count the matching records, not the
  // node's whole history.
  const auto calls = n.calls ? dsSimCallRecords(n, pl) : std::vector<std::vector<std::uint8_t>>{};
  const std::size_t total = n.calls ? calls.size() : (history ? n.recordCount : n.eventCount);
  const std::size_t size = history ? kDsSimHistorySize : (n.calls ? kDsSimCallTraceSize : kDsSimTraceSize);
  std::vector<std::uint8_t> out(7, 0);
  out[6] = std::uint8_t(size);
  // A requested count of 0 asks for the total alone; no records follow.
  if (common::loadU16Le(pl.data() + 1) == 0) {
    common::storeU16Le(out.data() + 1, std::uint16_t(total));
    return out;
  }
  const std::size_t from = common::loadU16Le(pl.data() + 3);
  // The test comes before the subtraction because total - from is unsigned and would wrap for a
  // start past the end.
  const std::size_t k = from < total ? std::min(kDsSimEventsPerReply, total - from) : 0;
  common::storeU16Le(out.data() + 1, std::uint16_t(k));
  common::storeU16Le(out.data() + 3, std::uint16_t(from + k));
  for (std::size_t i = 0; i < k; ++i) {
    if (n.calls) {
      out.insert(out.end(), calls[from + i].begin(), calls[from + i].end());
      continue;
    }
    std::vector<std::uint8_t> rec(size, 0);
    common::storeU16Le(rec.data(), std::uint16_t(from + i + 1));  // the record's number, then a marker
    rec[size - 1] = history ? 0xC5 : 0x7E;
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

// The number of set k of the node (6-byte BCD), or zeros when it has none.
std::array<std::uint8_t, 6> dsSimSetNumber(const DsSimNode& n, std::size_t k) {
  std::array<std::uint8_t, 6> out{};
  // The index wraps around the sets, so callers may pass k + 1 for a partner; on a node with a
  // single set the partner is the set itself.
  if (!n.phones.empty()) std::copy_n(n.phones[k % n.phones.size()].begin() + 5, 6, out.begin());
  return out;
}

void dsSimPutBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}

// Counters of a node with calls: every value moves with the node's traffic.
std::vector<std::uint8_t> dsSimCallCounters(const DsSimNode& n, std::uint8_t group, std::size_t index) {
  std::vector<std::uint8_t> item(dsSimStatsItemSize(group), 0);
  // Group 10 items are call-history records, not counters.
  if (group == 10) {
    auto r = DsSimHistoryRecord(n, index);
    r.resize(item.size(), 0);
    return r;
  }
  // Each 16-bit value grows by a different multiple of the traffic: with 10 calls, traffic 3 and
  // index 0 the values run 13, 16, 19 and so on, cut to 16 bits.
  for (std::size_t k = 0; k + 1 < item.size(); k += 2)
    common::storeU16Le(item.data() + k, std::uint16_t(n.calls + n.traffic * (k / 2 + 1) + index));
  // Overwrites all 8 bytes of the item with two 32-bit values, kept within 40..99 and 20..39:
  // traffic 125 gives 45 and 25.
  if (group == 9) {
    common::storeU32Le(item.data(), 40 + n.traffic % 60);
    common::storeU32Le(item.data() + 4, 20 + n.traffic % 20);
  }
  return item;
}

// A set's state while the node's calls go on: counted calls, a line busy in turn with a channel.
std::vector<std::uint8_t> dsSimCallState(const DsSimNode& n, std::uint8_t index) {
  std::vector<std::uint8_t> out{0, 0, 1};
  std::vector<std::uint8_t> rec(51, 0);
  const std::size_t sets = std::max<std::size_t>(n.phones.size(), 1);
  // Shares the calls evenly, the first sets taking the remainder: 7 calls on 3 sets give 3, 2 and
  // 2. The share is then split in two halves, 3 into 1 and 2.
  const std::uint32_t mine = std::uint32_t(n.calls / sets + (index < n.calls % sets ? 1 : 0));
  common::storeU16Le(rec.data(), std::uint16_t(mine / 2));
  common::storeU16Le(rec.data() + 2, std::uint16_t(mine - mine / 2));
  const std::uint32_t step = n.traffic + index;
  const std::uint8_t line = std::uint8_t(step % 2);
  rec[4] = std::uint8_t(line | (step % 3 == 0 ? 0x30 : 0) | (step % 4 == 0 ? 0xC0 : 0));
  // Two 13-byte line blocks fill bytes 5..30; the one not in use stays zero.
  std::uint8_t* b = rec.data() + 5 + 13 * line;
  b[0] = std::uint8_t(step % 3 == 0 ? 0 : 2);
  b[1] = std::uint8_t(step % 6);
  b[2] = 1;
  b[3] = std::uint8_t(step % 2);
  b[4] = 12;
  b[5] = 1;
  b[6] = std::uint8_t(index + 1);
  const auto other = dsSimSetNumber(n, index + 1u);
  std::copy(other.begin(), other.end(), b + 7);
  // Two 8-byte blocks start at byte 31, the part that older nodes do not send.
  std::uint8_t* d = rec.data() + 31 + 8 * line;
  d[0] = 0x11;
  d[2] = std::uint8_t(step % 5 == 0 ? 4 : 0);
  common::storeU16Le(d + 3, 1);
  d[5] = 0x02;
  common::storeU16Le(rec.data() + 47, std::uint16_t(step % 3));
  // Below 0x0305 the record is cut after the line blocks, giving the same lengths as
  // dsSimPhoneState.
  out.insert(out.end(), rec.begin(), rec.begin() + (n.version >= kDsSimStateExtraFrom ? 51 : 31));
  return out;
}

}  // namespace

std::vector<std::uint8_t> DsSimHistoryRecord(const DsSimNode& n, std::size_t i) {
  static constexpr std::uint8_t results[8] = {16, 11, 13, 10, 12, 2, 16, 1};
  std::vector<std::uint8_t> r(n.version >= kDsSimStateExtraFrom ? 24 : 18, 0);
  // The last records are the calls taken since the start: outgoing, ended normally, with their numbers.
  const std::size_t taken = std::min<std::size_t>(n.takenCalls.size(), n.calls), firstTaken = n.calls - taken;
  // With 5 calls of which 2 were taken, indexes 3 and 4 are the taken ones. An index from n.calls
  // up, possible when the node holds more records than calls, gets generated data.
  const bool real = i >= firstTaken && i < n.calls;
  const bool outgoing = real || i % 2 == 0;
  r[0] = std::uint8_t(i + 1);
  r[1] = outgoing ? 2 : 1;
  r[2] = real ? results[0] : results[i % 8];
  r[3] = std::uint8_t(i % 2);
  // Records come in pairs on the same two sets: the even one outgoing, the odd one incoming.
  auto own = dsSimSetNumber(n, i / 2), other = dsSimSetNumber(n, i / 2 + 1);
  const DsSimTakenCall* call = real ? &n.takenCalls[n.takenCalls.size() - taken + (i - firstTaken)] : nullptr;
  if (call) {
    std::copy_n(call->numbers.begin(), 6, own.begin());
    std::copy_n(call->numbers.begin() + 6, 6, other.begin());
  }
  // Whatever the direction, the caller's number goes to bytes 4..9 and the called one to 10..15.
  std::copy(outgoing ? own.begin() : other.begin(), outgoing ? own.end() : other.end(), r.begin() + 4);
  std::copy(outgoing ? other.begin() : own.begin(), outgoing ? other.end() : own.end(), r.begin() + 10);
  r[16] = r[2] == 12 ? 0x23 : std::uint8_t(i % 4);
  r[17] = 5;
  if (r.size() == 24) {
    r[18] = std::uint8_t(i % 7);
    // Generated calls lie 10 minutes apart from the epoch, so record 6 is one hour after it; a
    // taken call has its real time.
    dsSimPutBe32(r.data() + 20, call ? call->time : kDsSimCallsEpoch + std::uint32_t(i) * 600);
  }
  return r;
}

void DsSimNodeTakeCall(DsSimNode& n, std::span<const std::uint8_t, 6> from, std::span<const std::uint8_t, 6> to) {
  constexpr std::uint32_t kCallsMax = 1000;  // as many as DS_RECORDS may give
  // At the limit the call is dropped whole, so the counters and the list of taken calls stay in
  // step.
  if (n.calls >= kCallsMax) return;
  // The first call taken by a node without any switches its replies from markers to generated
  // records.
  ++n.calls;
  // A node set up with more records than calls keeps its larger number: 50 records and a fifth
  // call stay 50.
  n.recordCount = std::max(n.recordCount, n.calls);
  n.eventCount = std::min<std::uint32_t>(n.eventCount + 3, kCallsMax);
  ++n.traffic;
  DsSimTakenCall c;
  std::copy(from.begin(), from.end(), c.numbers.begin());
  std::copy(to.begin(), to.end(), c.numbers.begin() + 6);
  c.time = std::uint32_t(std::time(nullptr));
  n.takenCalls.push_back(c);
}

std::vector<std::uint8_t> DsSimTraceRecord(const DsSimNode& n, std::size_t i, int which) {
  static constexpr std::uint8_t kinds[10][2] = {{2, 1},  {4, 1}, {3, 2}, {5, 1}, {1, 16},
                                                {6, 1},  {7, 1}, {8, 2}, {10, 1}, {3, 10}};
  std::vector<std::uint8_t> r(kDsSimCallTraceSize, 0);
  // The offset by trace makes the two differ at the same index: trace 1 starts at row 3, trace 2
  // at row 6.
  const auto& k = kinds[(i + std::size_t(which) * 3) % 10];
  r[0] = std::uint8_t(i + 1);
  dsSimPutBe32(r.data() + 1, kDsSimCallsEpoch + std::uint32_t(i) * 20);
  r[5] = i % 3 == 0 ? 255 : std::uint8_t(i % 50);
  r[6] = k[0];
  r[7] = k[1];
  r[8] = std::uint8_t(i % 4);
  r[9] = std::uint8_t(i % 3);
  r[10] = 1;
  r[11] = std::uint8_t(which);
  r[12] = std::uint8_t(i % 9);
  const auto x = dsSimSetNumber(n, i), y = dsSimSetNumber(n, i + 1);
  // Just the last three BCD bytes of each number fit, filling the record to its 20th byte.
  std::copy(x.begin() + 3, x.end(), r.begin() + 14);
  std::copy(y.begin() + 3, y.end(), r.begin() + 17);
  return r;
}

namespace {

// A log file's head (big-endian fields, either magic) and the device name.
std::string dsSimLogHead(const DsSimNode& n, std::uint8_t kind, bool otherMagic, std::uint32_t time) {
  std::string h = otherMagic ? std::string("\x01\x02\x03\x04", 4) : std::string("\x04\x03\x02\x01", 4);
  const std::uint16_t be[] = {n.type, n.soft, n.hard};
  h += char(kind);
  h += '\0';
  for (std::uint16_t v : be) {
    h += char(v >> 8);
    h += char(v);
  }
  for (std::uint8_t b : n.address) h += char(b);
  h += char(n.version >> 8);
  h += char(n.version);
  for (int i = 0; i < 4; ++i) h += char(time >> (24 - 8 * i));
  h += char(5);
  h += char(kDsSimCallTraceSize);
  // Cut to 63 characters so that the 64-byte field ends in at least one zero. The head with the
  // name is 88 bytes.
  std::string name = n.name.substr(0, 63);
  name.resize(64, '\0');
  return h + name;
}

}  // namespace

// Neither the version nor the call count is tested here; that choice belongs to the caller.
std::vector<std::pair<std::string, std::string>> DsSimLogFiles(const DsSimNode& n) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::uint32_t t = kDsSimCallsEpoch + 86400;
  // Snapshot: the ports' blocks, the sets with their records and states, the channels.
  {
    const std::size_t ports = n.ports.size(), sets = n.phones.size(), channels = 2;
    std::string b = dsSimLogHead(n, 2, false, t);
    // These counts are little-endian 16-bit values, unlike the big-endian fields of the head.
    for (std::size_t v : {std::size_t(0), ports, sets, channels}) {
      b += char(v & 0xFF);
      b += char(v >> 8);
    }
    b.append(56 + 6 * ports + 112 * ports, '\0');
    for (std::size_t k = 0; k < sets; ++k) {
      const std::uint32_t word = 0x00010000u + std::uint32_t(k);
      for (int i = 0; i < 4; ++i) b += char(word >> (24 - 8 * i));
      // The length is given because the literal starts with zero bytes, which would otherwise end
      // it at once. Its last byte has to match the size of a phone record.
      b.append("\0\0\0\x2b", 4);  // the set's 43-byte record
      b.append(reinterpret_cast<const char*>(n.phones[k].data()), n.phones[k].size());
      b.append(4 + 31 + 20, '\0');
    }
    for (std::size_t c = 0; c < channels; ++c) {
      b.append("\0\0\0", 3);
      b += char(c == 0 ? 12 : 0);
      b.append("\0\0\0\x04", 4);
      b.append(4, char(c));
    }
    files.emplace_back("log/ds/dssnap.tar", b);
  }
  // After the head come a little-endian record count and the same 20-byte records that command 59
  // returns.
  const auto trace = [&](int which, std::uint8_t kind, std::size_t records, bool otherMagic) {
    std::string b = dsSimLogHead(n, kind, otherMagic, t);
    b += char(records & 0xFF);
    b += char(records >> 8);
    for (std::size_t i = 0; i < records; ++i) {
      const auto r = DsSimTraceRecord(n, i, which);
      b.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    return b;
  };
  // At least one record is written, even when the node has no events.
  files.emplace_back("log/ds/trace/trace1.log", trace(1, 1, std::max<std::size_t>(n.eventCount, 1), false));
  files.emplace_back("log/ds/trace/trace2.log", trace(2, 5, std::max<std::size_t>(n.eventCount, 1), false));
  // The numbered files hold 4 to 7 records and carry the other magic.
  for (int i = 0; i < 4; ++i)
    files.emplace_back("log/ds/trace/trace1." + std::to_string(i), trace(1, 1, 4 + std::size_t(i), true));
  const auto errors = [&](std::uint8_t conn, std::uint8_t err, bool otherMagic) {
    std::string b = dsSimLogHead(n, 3, otherMagic, t);
    b += char(conn);
    b += char(err);
    b += char(n.address[3]);
    return b;
  };
  files.emplace_back("log/ds/errors/dserr.tar", errors(1, 0x23, false));
  // Connections run from 2 to 10; the error codes go from 0x11 to 0x77 and start again at 0x11 for
  // the eighth file.
  for (int i = 0; i < 9; ++i)
    files.emplace_back("log/ds/errors/dserr." + std::to_string(i),
                       errors(std::uint8_t(i + 2), std::uint8_t(0x11 * ((i % 7) + 1)), true));
  // Check files consist of the head and name alone.
  files.emplace_back("log/ds/check/check.tar", dsSimLogHead(n, 4, false, t));
  for (int i = 0; i < 9; ++i) files.emplace_back("log/ds/check/check." + std::to_string(i), dsSimLogHead(n, 4, true, t));
  return files;
}

std::optional<std::vector<std::uint8_t>> DsSimStatsAnswer(DsSimNode& n, std::uint8_t command,
                                                          std::span<const std::uint8_t> pl) {
  switch (command) {
    case 54:
      if (pl.size() < 4) return std::nullopt;
      return dsSimPhoneState(n, pl[0]);
    case 55: {
      if (pl.size() < 3) return std::nullopt;
      // Clearing comes before the item is built, so the reply to a clearing request already shows
      // the reset traffic.
      if (pl[0] == 1) n.traffic = 0;
      const std::uint8_t group = pl[1];
      const std::size_t index = pl[2], items = dsSimStatsItems(n, group);
      // An index out of range or an unknown group gets a bare head with first byte 0, not a
      // refusal.
      if (index >= items) return std::vector<std::uint8_t>{0, 0, std::uint8_t(index)};
      // The first byte tells whether to go on asking: 1 when more items follow, 2 on the last.
      // With 3 ports, index 2 gives 2.
      std::vector<std::uint8_t> out{std::uint8_t(index + 1 == items ? 2 : 1), 0, std::uint8_t(index)};
      const auto item = n.calls ? dsSimCallCounters(n, group, index) : dsSimCounterItem(n, group, index);
      out.insert(out.end(), item.begin(), item.end());
      return out;
    }
    case 58:
      // Kept before it is interpreted, so unknown and empty commands are recorded too.
      n.commands.emplace_back(pl.begin(), pl.end());
      // 7 locks (1) or releases (0) the log files, 8 clears the counters.
      if (pl.size() >= 2 && pl[0] == 7) n.logLocked = pl[1] != 0;
      if (!pl.empty() && pl[0] == 8) n.traffic = 0;
      // An empty payload still counts as an answer, unlike nullopt.
      return std::vector<std::uint8_t>{};
    case 59:
      // The length check covers the filter number, which is read up to byte 13 without further
      // tests.
      if (pl.size() < 16) return std::nullopt;
      return dsSimEvents(n, pl);
    default:
      return std::nullopt;
  }
}

}  // namespace net::sim
