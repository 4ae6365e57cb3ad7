/*
 * Runs the write and the read as two state machines over one send-and-wait base. A start call sets
 * the first state and the counters; from then on a tick sends a request, counts the wait or steps
 * to the next table, and an accepted reply moves the machine out of its wait state. The write
 * works on copies taken at the start, while the read stores straight into the caller's profile or
 * image, which must outlive the transfer. Once a result is set, ticks and replies do nothing.
 */
#include "devices/polling_controller/ja_transfer.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"

namespace devices::ja {

namespace {

// Rounds up so that a partly filled last chunk counts: 10 points by 3 give (10 + 2) / 3 = 4
// requests.
int jaCeilDiv(int a, int b) { return (a + b - 1) / b; }

void jaAppend(std::vector<std::uint8_t>& q, const std::uint8_t* p, std::size_t n) { q.insert(q.end(), p, p + n); }

}  // namespace

// A name of 8 or more characters fills the array and leaves no NUL; the host request adds a zero
// byte of its own after these eight.
std::array<std::uint8_t, 8> jaHostNameBytes(const std::string& host) {
  std::array<std::uint8_t, 8> b{};
  std::memcpy(b.data(), host.data(), std::min<std::size_t>(8, host.size()));
  return b;
}

// The bytes are kept for resending and the wait state is set before the send, so a reply arriving
// from inside the send callback already finds it. Both counters restart, giving each new request
// the full allowance of resends.
void JaChunkMachine::sendRequest(std::vector<std::uint8_t> q, int waitState) {
  m_last = std::move(q);
  m_ticks = 0;
  m_resends = 0;
  m_state = waitState;
  m_send(m_last);
}

bool JaChunkMachine::waitTick() {
  // Ten ticks pass quietly and the 11th is the time-out. Time-outs 1 to 60 repeat the same bytes
  // and the 61st ends the machine, so a silent controller gets 61 sends over 61 * 11 = 671 waiting
  // ticks.
  if (++m_ticks <= kJaResendTicks) return true;
  m_ticks = 0;
  if (++m_resends >= kJaGiveUpTimeouts) {
    finish(kJaNoAnswer);
    return false;
  }
  m_send(m_last);
  return true;
}

// ---- write ----

void JaPutConf::startProfile(const PolledBlockProfile& p, const std::string& hostName) {
  // Records are copied, so edits to the profile during the transfer cannot mix old and new data.
  // Counts are cut to the table sizes to keep the iterators in range.
  m_points.assign(p.writePoints.begin(), p.writePoints.begin() + std::min<int>(p.pointCount, kMaxPoints));
  m_blocks.assign(p.writeBlocks.begin(),
                  p.writeBlocks.begin() + std::min<std::size_t>(p.blockCount, p.writeBlocks.size()));
  m_groups = std::min<int>(p.groupCount, kMaxGroups);
  m_sizes.assign(p.groupSizes.begin(), p.groupSizes.begin() + m_groups);
  m_host = jaHostNameBytes(hostName);
  // The 2 stands for the header and the host name: 4 points and 10 blocks give 2 + 2 + 4 = 8
  // acknowledged requests.
  m_total = 2 + jaCeilDiv(int(m_points.size()), 3) + jaCeilDiv(int(m_blocks.size()), 3);
  m_state = kPutHeader;
  m_done = m_offset = m_count = 0;
  m_result = kJaRunning;
}

void JaPutConf::startDispatcher(const dispatch::JaDispatcherSet& set) {
  m_set = set;
  // The header announces what the records hold: at most 10 groups and 255 subscribers travel.
  const int groups = std::min(m_set.groupCount(), dispatch::JaDispatcherSet::kMaxGroups);
  const int subs = std::min(m_set.subscriberCount(), dispatch::JaDispatcherSet::kMaxSubscribers);
  // The cut counts go into the machine's own copy; the caller's image keeps its header.
  m_set.header[5] = std::uint8_t(groups);
  common::storeU16Le(&m_set.header[6], std::uint16_t(subs));
  // The 3 covers the header, the apply request and the one-byte chunk that opens the buffer; 45
  // data bytes, for example, go as 1, 30 and 14.
  m_total = 3 + jaCeilDiv(groups, 6) + jaCeilDiv(subs, 3) + jaCeilDiv(m_set.bufferDataBytes(), 30);
  m_state = kPutDsHeader;
  m_done = m_offset = m_count = 0;
  m_result = kJaRunning;
}

// Moves past the chunk just acknowledged and sends the next one. Offset and count must both be 0
// when a table begins, so they are cleared at its end; resends bypass this method and therefore
// never advance the offset. Ten points go as offsets 0, 3, 6 and 9 with counts 3, 3, 3 and 1. An
// empty table sends nothing and costs one tick.
void JaPutConf::nextChunk(int waitState, int doneState, int items, int perChunk, std::uint8_t code,
                          const std::function<void(std::vector<std::uint8_t>&, int, int)>& fill) {
  m_offset += m_count;
  if (m_offset >= items) {
    m_state = doneState;
    m_offset = m_count = 0;
    return;
  }
  m_count = std::min(perChunk, items - m_offset);
  // Offset and count travel as single bytes, which is why a profile may hold at most 255 blocks;
  // jaWriteRefusal checks that before a write.
  std::vector<std::uint8_t> q{1, code, std::uint8_t(m_offset), std::uint8_t(m_count)};
  fill(q, m_offset, m_count);
  sendRequest(std::move(q), waitState);
}

void JaPutConf::tick() {
  if (!running()) return;
  using Set = dispatch::JaDispatcherSet;
  switch (m_state) {
    case kPutHeader: {
      std::vector<std::uint8_t> q{1, 0x20, std::uint8_t(m_points.size()), std::uint8_t(m_groups), 0, 0};
      // The block count fills the two zero bytes reserved above, low byte first; one size byte per
      // group follows.
      common::storeU16Le(&q[4], std::uint16_t(m_blocks.size()));
      q.insert(q.end(), m_sizes.begin(), m_sizes.end());
      sendRequest(std::move(q), kPutHeaderWait);
      return;
    }
    case kPutPoints:
      nextChunk(kPutPointsWait, kPutBlocks, int(m_points.size()), 3, 0x21, [&](auto& q, int off, int n) {
        for (int i = 0; i < n; ++i) jaAppend(q, m_points[std::size_t(off + i)].data(), kRecordSize);
      });
      return;
    case kPutBlocks:
      nextChunk(kPutBlocksWait, kPutHost, int(m_blocks.size()), 3, 0x22, [&](auto& q, int off, int n) {
        for (int i = 0; i < n; ++i) jaAppend(q, m_blocks[std::size_t(off + i)].data(), kRecordSize);
      });
      return;
    case kPutHost: {
      std::vector<std::uint8_t> q{1, 0x23};
      q.insert(q.end(), m_host.begin(), m_host.end());
      q.push_back(0);
      sendRequest(std::move(q), kPutHostWait);
      return;
    }
    case kPutDone:
    case kPutDsDone:
      finish(kJaDone);
      return;
    case kPutDsHeader: {
      std::vector<std::uint8_t> q{1, 0x30};
      q.insert(q.end(), m_set.header.begin(), m_set.header.end());
      sendRequest(std::move(q), kPutDsHeaderWait);
      return;
    }
    case kPutDsGroups:
      nextChunk(kPutDsGroupsWait, kPutDsSubscribers, std::min(m_set.groupCount(), Set::kMaxGroups), 6, 0x31,
                [&](auto& q, int off, int n) {
                  for (int i = 0; i < n; ++i) jaAppend(q, m_set.groups[std::size_t(off + i)].data(), Set::kGroupSize);
                });
      return;
    case kPutDsSubscribers:
      nextChunk(kPutDsSubscribersWait, kPutDsBuffer, std::min(m_set.subscriberCount(), Set::kMaxSubscribers), 3, 0x32,
                [&](auto& q, int off, int n) {
                  for (int i = 0; i < n; ++i)
                    jaAppend(q, m_set.subscribers[std::size_t(off + i)].data(), Set::kSubscriberSize);
                });
      return;
    // The offset counts data bytes only, not the buffer's header. The first request carries that
    // header plus one data byte yet announces a count of 1, so the following chunk starts at data
    // offset 1 and holds up to 30 bytes.
    case kPutDsBuffer: {
      m_offset += m_count;
      const int bytes = m_set.bufferDataBytes();
      if (m_offset >= bytes) {
        m_state = kPutDsApply;
        return;
      }
      std::vector<std::uint8_t> q{1, 0x33, std::uint8_t(m_offset)};
      if (m_offset == 0) {
        m_count = 1;
        q.push_back(1);
        jaAppend(q, m_set.buffer.data(), Set::kBufferHeader + 1);
      } else {
        m_count = std::min(30, bytes - m_offset);
        q.push_back(std::uint8_t(m_count));
        jaAppend(q, m_set.buffer.data() + Set::kBufferHeader + m_offset, std::size_t(m_count));
      }
      sendRequest(std::move(q), kPutDsBufferWait);
      return;
    }
    case kPutDsApply:
      sendRequest({1, 0x34}, kPutDsApplyWait);
      return;
    case kPutHeaderWait:
    case kPutPointsWait:
    case kPutBlocksWait:
    case kPutHostWait:
    case kPutDsHeaderWait:
    case kPutDsGroupsWait:
    case kPutDsSubscribersWait:
    case kPutDsBufferWait:
    case kPutDsApplyWait:
      waitTick();
      return;
    default:
      return;
  }
}

void JaPutConf::handleReply(std::span<const std::uint8_t> r) {
  if (!running() || r.size() < 2 || r[0] != 1) return;
  struct Step {
    int wait;
    std::uint8_t code;
    int next;
  };
  // Pairs each wait state with the one code that acknowledges it; other replies are ignored and
  // the wait goes on. Chunked tables return to their own sending state, where nextChunk decides
  // whether more is left.
  static constexpr Step kSteps[] = {{kPutHeaderWait, 0x20, kPutPoints},
                                    {kPutPointsWait, 0x21, kPutPoints},
                                    {kPutBlocksWait, 0x22, kPutBlocks},
                                    {kPutHostWait, 0x23, kPutDone},
                                    {kPutDsHeaderWait, 0x30, kPutDsGroups},
                                    {kPutDsGroupsWait, 0x31, kPutDsGroups},
                                    {kPutDsSubscribersWait, 0x32, kPutDsSubscribers},
                                    {kPutDsBufferWait, 0x33, kPutDsBuffer},
                                    {kPutDsApplyWait, 0x34, kPutDsDone}};
  for (const auto& s : kSteps)
    if (s.wait == m_state && s.code == r[1]) {
      m_state = s.next;
      ++m_done;
      return;
    }
}

// ---- read ----

void JaGetConf::begin(PolledBlockProfile* p, dispatch::JaDispatcherSet* set, int state) {
  // Exactly one of the two targets is set, and handleReply chooses the parser by it. The total
  // starts at 1 for the header request and grows when the header's counts arrive.
  m_profile = p;
  m_set = set;
  m_state = state;
  m_total = 1;
  m_done = m_received = m_offset = 0;
  m_result = kJaRunning;
}

void JaGetConf::startProfile(PolledBlockProfile& p) { begin(&p, nullptr, kGetHeader); }

void JaGetConf::startDispatcher(dispatch::JaDispatcherSet& set) { begin(nullptr, &set, kGetDsHeader); }

void JaGetConf::tick() {
  if (!running()) return;
  switch (m_state) {
    case kGetHeader:
      sendRequest({2, 0x20}, kGetHeaderWait);
      return;
    case kGetPoints:
      // No offset is sent here or for the blocks: the reply itself names the offset and count of
      // the records it brings.
      sendRequest({2, 0x21}, kGetPointsWait);
      return;
    case kGetBlocks:
      sendRequest({2, 0x22}, kGetBlocksWait);
      return;
    case kGetDone:
    case kGetDsDone:
      finish(kJaDone);
      return;
    case kGetNothingStored:
    case kGetDsNothingStored:
      finish(kJaNothingStored);
      return;
    case kGetFailed:
    case kGetDsFailed:
      finish(kJaReadFailure);
      return;
    case kGetDsHeader:
      sendRequest({2, 0x30}, kGetDsHeaderWait);
      return;
    case kGetDsGroups:
      // Also passes an image with no groups straight on. Seven groups are asked for as 0/5 and
      // then 5/2.
      if (m_received >= m_groups) {
        m_state = kGetDsSubscribers;
        m_offset = 0;
        return;
      }
      sendRequest({2, 0x31, std::uint8_t(m_received), std::uint8_t(std::min(5, m_groups - m_received))},
                  kGetDsGroupsWait);
      return;
    case kGetDsSubscribers:
      if (m_offset >= m_subscribers) {
        m_state = kGetDsDone;
        return;
      }
      sendRequest({2, 0x32, std::uint8_t(m_offset), std::uint8_t(std::min(4, m_subscribers - m_offset))},
                  kGetDsSubscribersWait);
      return;
    case kGetHeaderWait:
    case kGetPointsWait:
    case kGetBlocksWait:
    case kGetDsHeaderWait:
    case kGetDsGroupsWait:
    case kGetDsSubscribersWait:
      waitTick();
      return;
    default:
      return;
  }
}

void JaGetConf::handleReply(std::span<const std::uint8_t> r) {
  if (!running() || r.size() < 2 || r[0] != 2) return;
  if (m_profile)
    profileReply(r);
  else if (m_set)
    dispatcherReply(r);
}

void JaGetConf::profileReply(std::span<const std::uint8_t> r) {
  PolledBlockProfile& p = *m_profile;
  if (m_state == kGetHeaderWait && r[1] == 0x23) {
    m_state = kGetNothingStored;
    return;
  }
  if (m_state == kGetHeaderWait && r[1] == 0x20) {
    // A reply too short for what it announces is dropped without leaving the wait state, so the
    // time-out asks again.
    if (r.size() < 6) return;
    const int points = r[2], groups = r[3], blocks = common::loadU16Le(&r[4]);
    // The size check and the limits below come before the first write to the profile, so a refused
    // header leaves it as it was.
    if (r.size() < std::size_t(6 + groups)) return;
    // Counts the tables cannot hold make the read fail.
    if (points > kMaxPoints || groups > kMaxGroups || blocks > kMaxWriteBlocks) {
      m_state = kGetFailed;
      return;
    }
    p.pointCount = std::uint8_t(points);
    p.groupCount = std::uint16_t(groups);
    p.blockCount = std::uint16_t(blocks);
    p.groupSizes.fill(0);
    std::copy(r.begin() + 6, r.begin() + 6 + groups, p.groupSizes.begin());
    p.readPoints = {};
    // One extra entry because read blocks are numbered from 1.
    p.readBlocks.assign(std::size_t(blocks) + 1, Record{});
    m_points = points;
    m_blocks = blocks;
    m_total += jaCeilDiv(points, 3) + jaCeilDiv(blocks, 3);
    ++m_done;
    m_received = 0;
    // Empty tables are skipped, since a request for them could never be completed by a non-zero
    // chunk.
    m_state = points > 0 ? kGetPoints : blocks > 0 ? kGetBlocks : kGetDone;
    return;
  }
  const bool pointsChunk = m_state == kGetPointsWait && r[1] == 0x21,
             blocksChunk = m_state == kGetBlocksWait && r[1] == 0x22;
  if (!pointsChunk && !blocksChunk) return;
  if (r.size() < 4) return;
  const int off = r[2], cnt = r[3];
  // An empty chunk would bring the read no further, so it ends as a failure instead of repeating
  // the request.
  if (cnt == 0) {
    m_state = kGetFailed;
    return;
  }
  if (r.size() < 4 + std::size_t(cnt) * kRecordSize) return;
  const int limit = pointsChunk ? m_points : m_blocks;
  // The sum is taken in int and cannot wrap at 255; the check keeps the copy below inside the
  // tables sized from the header.
  if (off + cnt > limit) {
    m_state = kGetFailed;
    return;
  }
  for (int i = 0; i < cnt; ++i) {
    Record& dst = pointsChunk ? p.readPoints[std::size_t(off + i)] : p.readBlocks[std::size_t(off + i + 1)];
    std::memcpy(dst.data(), &r[4 + std::size_t(i) * kRecordSize], kRecordSize);
  }
  // Progress is the number of records received, not the highest offset; it restarts at 0 between
  // points and blocks.
  m_received += cnt;
  ++m_done;
  if (pointsChunk) {
    m_state = kGetPoints;
    if (m_received >= m_points) {
      m_received = 0;
      m_state = m_blocks > 0 ? kGetBlocks : kGetDone;
    }
  } else {
    m_state = m_received >= m_blocks ? kGetDone : kGetBlocks;
  }
}

void JaGetConf::dispatcherReply(std::span<const std::uint8_t> r) {
  using Set = dispatch::JaDispatcherSet;
  Set& s = *m_set;
  if (m_state == kGetDsHeaderWait && r[1] == 0x33) {
    m_state = kGetDsNothingStored;
    return;
  }
  if (m_state == kGetDsHeaderWait && r[1] == 0x30) {
    if (r.size() < 2 + Set::kHeaderSize) return;
    std::copy(r.begin() + 2, r.begin() + 2 + Set::kHeaderSize, s.header.begin());
    // Counts above the image's capacity are lowered in the stored header too, so it never
    // announces more records than the tables hold.
    if (s.groupCount() > Set::kMaxGroups) s.header[5] = Set::kMaxGroups;
    if (s.subscriberCount() > Set::kMaxSubscribers) common::storeU16Le(&s.header[6], Set::kMaxSubscribers);
    m_groups = s.groupCount();
    m_subscribers = s.subscriberCount();
    m_total += jaCeilDiv(m_groups, 5) + jaCeilDiv(m_subscribers, 4) + jaCeilDiv(s.headerBufferBytes(), 30);
    ++m_done;
    m_received = m_offset = 0;
    m_state = kGetDsGroups;
    return;
  }
  const bool groups = m_state == kGetDsGroupsWait && r[1] == 0x31,
             subs = m_state == kGetDsSubscribersWait && r[1] == 0x32;
  if ((!groups && !subs) || r.size() < 4) return;
  const int off = r[2], cnt = r[3];
  if (cnt == 0) {
    m_state = kGetDsFailed;
    return;
  }
  const std::size_t recSize = groups ? Set::kGroupSize : Set::kSubscriberSize;
  if (r.size() < 4 + std::size_t(cnt) * recSize) return;
  int stored = 0;
  for (int i = 0; i < cnt; ++i) {
    const int idx = off + i;
    const std::uint8_t* src = &r[4 + std::size_t(i) * recSize];
    // Records beyond the table are skipped and not counted as stored; byte 16 of a group and byte
    // 22 of a subscriber are cleared whatever was received.
    if (groups && idx < Set::kMaxGroups) {
      std::memcpy(s.groups[std::size_t(idx)].data(), src, recSize);
      s.groups[std::size_t(idx)][16] = 0;
      ++stored;
    } else if (subs && idx < Set::kMaxSubscribers) {
      std::memcpy(s.subscribers[std::size_t(idx)].data(), src, recSize);
      s.subscribers[std::size_t(idx)][22] = 0;
      ++stored;
    }
  }
  ++m_done;
  if (groups) {
    m_received += cnt;
    m_state = m_received >= m_groups ? kGetDsSubscribers : kGetDsGroups;
    if (m_state == kGetDsSubscribers) m_offset = 0;
  } else {
    // A reply that stores nothing cannot move the read on.
    if (stored == 0) {
      m_state = kGetDsFailed;
      return;
    }
    // The next request starts after the last record stored: with 6 subscribers, a reply of 4 from
    // offset 0 leads to a request for 2 from offset 4.
    m_offset = off + stored;
    m_state = m_offset >= m_subscribers ? kGetDsDone : kGetDsSubscribers;
  }
}

std::string jaWriteRefusal(const PolledBlockProfile& p) {
  if (p.pointCount == 0 || p.groupCount == 0) return "Конфигурация не создана, нет блоков для загрузки !";
  if (p.blockCount > kMaxWriteBlocks)
    return "В профиле " + std::to_string(p.blockCount) + " блоков, а в ЯА-09 можно записать не более 255 !";
  return {};
}

// Each hook's machine lives only for the call, so the run callback must not keep the reference. A
// callback that returns before the machine ends is reported as closed, and the caller never sees
// the running value.
void installJaDispatcherTransferHooks(JaSend send, std::function<void(JaPutConf&)> runWrite,
                                      std::function<void(JaGetConf&)> runRead) {
  dispatch::installJaDispatcherTransfers(
      [send, runWrite](dispatch::JaDispatcherSet& set) {
        JaPutConf m(send);
        m.startDispatcher(set);
        runWrite(m);
        return m.result() == kJaRunning ? int(kJaClosed) : m.result();
      },
      [send, runRead](dispatch::JaDispatcherSet& set) {
        JaGetConf m(send);
        m.startDispatcher(set);
        runRead(m);
        return m.result() == kJaRunning ? int(kJaClosed) : m.result();
      });
}

}  // namespace devices::ja
