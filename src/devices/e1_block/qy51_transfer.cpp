/*
 * Moves the ЧЮ-51 configuration between the block and memory as a chain of requests, each sent
 * only after the previous reply was accepted. The reader and the writer are two state machines of
 * the same shape: tick() sends the current step and repeats it on timeout, while handleReply()
 * checks the answer, picks the next step and goes through next() to send it at once. The software
 * version decides which sections exist. The reader can reuse cached sections whose check values
 * match the block's, the writer skips sections whose check value is zero, and writing ends with a
 * confirmed apply request.
 */
#include "devices/e1_block/qy51_transfer.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"

namespace devices::qy51 {

namespace {

// A wait of n ticks expires on tick n + 1, and the retry count excludes the first sending. A
// normal request thus gives up after 61 × 11 = 671 ticks, a phone read after 31 × 21 = 651 and the
// apply after 13 × 51 = 663.
constexpr std::uint32_t kQy51TransferWaitTicks = 10, kPhoneWaitTicks = 20, kApplyWaitTicks = 50;
constexpr int kRetries = 60, kPhoneRetries = 30, kApplyRetries = 12;
// Limits the cell bytes of one map request, without its five-byte head. A cell takes at most 2 + 2
// × 15 = 32 bytes, so at least one always fits and the writer keeps advancing.
constexpr std::size_t kMaxCellBytes = 96;

// Stream-label chunks: first byte and length.
constexpr std::array<std::size_t, 3> kLabelChunkFirst{0, 106, 213}, kLabelChunkLen{106, 107, 107};

// Counts 11 steps per stream, one for every three cells, and scales the 176 steps to 5 to 100:
// stream 0, cell 0 gives 5, and stream 15, cell 31 gives 176 × 95 / 176 + 5 = 100.
int mapGauge(int first, int stream) { return (first / 3 + 11 * stream + 1) * 95 / 176 + 5; }

// The low half comes first: 0x21 becomes 1, 2. The output needs room for twice the input length.
void unpackNibbles(std::span<const std::uint8_t> bytes, std::uint8_t* out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = bytes[i] & 15;
    out[2 * i + 1] = bytes[i] >> 4;
  }
}

}  // namespace

// ---------------------------------------------------------------- read

void Qy51Reader::start(std::uint16_t software, bool fast) {
  m_soft = software;
  m_fast = fast;
  // Only these working sections are cleared. Phones, labels and the cached copies stay, because a
  // fast read may keep them instead of asking again.
  m_img.general = {};
  m_img.map = {};
  m_img.options.fill(0);
  m_img.ts0.fill(0);
  m_phoneIndex = 0;
  m_phoneAsk = 2;
  m_chunk = 0;
  m_offset = 0;
  m_length = 100;
  m_step = 0;
  m_gauge = 0;
  m_ticks = 0;
  m_retries = 0;
  m_waiting = false;
  m_result = 0;
  // Must be set before tick(), which returns at once when not running; the first request leaves
  // from inside start().
  m_running = true;
  tick();
}

// Builds the request from the current position alone and changes nothing for a valid step, so
// calling it again on timeout repeats the same question.
void Qy51Reader::ask() {
  std::vector<std::uint8_t> q{1};
  switch (m_step) {
    case 0: q.push_back('0'); break;
    case 2: q.push_back('1'); break;
    // Steps 4, 6 and 8 ask with '3', '4' and '5'.
    case 4: case 6: case 8: q.push_back(std::uint8_t('3' + (m_step - 4) / 2)); break;
    case 10: q.insert(q.end(), {'2', std::uint8_t(m_stream), std::uint8_t(m_first), 0}); break;
    case 12:
      q.insert(q.end(), {'6', std::uint8_t(m_phoneIndex), std::uint8_t(m_phoneIndex >> 8), m_phoneAsk});
      break;
    case 14: q.push_back('7'); break;
    case 16: q.insert(q.end(), {'8', std::uint8_t(m_chunk)}); break;
    case 18: q.insert(q.end(), {'9', std::uint8_t(m_offset), std::uint8_t(m_offset >> 8), m_length}); break;
    default: m_step = 0; return;
  }
  m_send(q);
}

// Counts time only while a reply is awaited. Otherwise it sends the current step and starts a
// fresh tick and retry count.
void Qy51Reader::tick() {
  if (!m_running) return;
  if (!m_waiting) {
    ask();
    m_waiting = true;
    m_ticks = 0;
    m_retries = 0;
    return;
  }
  const bool phone = m_step == 12;
  if (++m_ticks <= (phone ? kPhoneWaitTicks : kQy51TransferWaitTicks)) return;
  if (++m_retries <= (phone ? kPhoneRetries : kRetries)) {
    ask();
    m_ticks = 0;
    return;
  }
  finish(kResultNoAnswer);
}

void Qy51Reader::cancel() {
  if (m_running) finish(kResultReadCancelled);
}

void Qy51Reader::finish(int result) {
  m_running = false;
  m_waiting = false;
  m_ticks = 0;
  m_retries = 0;
  m_result = result;
  if (result == kResultDone) m_gauge = 100;
}

// The asking step after a reply moves on; `m_step` is the next step to ask, or the read ends.
void Qy51Reader::next() {
  // Clearing the flag makes tick() send instead of count. After finish() the reader is no longer
  // running, so nothing more goes out.
  m_waiting = false;
  if (m_running) tick();
}

// Finds the first option part, counting on from the given one, that must be asked for; passing 3
// skips them all and goes to the map.
void Qy51Reader::nextNibble(int from) {
  for (int p = from; p < 3; ++p) {
    const std::size_t first = kOptionPartFirst[std::size_t(p)], count = kOptionPartCount[std::size_t(p)];
    // A fast read trusts the cache when its check value equals the one the block reported in step
    // 2, and copies the part without a request.
    if (m_fast && m_img.cached.options[std::size_t(p)] == m_img.device.options[std::size_t(p)]) {
      std::copy_n(m_img.cachedOptions.begin() + long(first), count, m_img.options.begin() + long(first));
      continue;
    }
    m_step = 4 + 2 * p;
    return;
  }
  m_gauge = 5;
  if (!m_fast) m_img.cachedMap.fill(0);
  // nextMap() starts at the stream after this one, so -1 makes it begin at stream 0.
  m_stream = -1;
  nextMap();
}

void Qy51Reader::nextMap() {
  for (int s = m_stream + 1; s < 16; ++s) {
    if (m_fast && m_img.cached.streams[std::size_t(s)] == m_img.device.streams[std::size_t(s)]) {
      m_img.cacheStreamToWorking(s + 1);
      continue;
    }
    // The cached stream is emptied before its cells arrive, so an interrupted read leaves zeros
    // there and no mix of old and new cells.
    std::fill_n(m_img.cachedMap.begin() + long(s) * long(kStreamMapBytes), kStreamMapBytes, 0);
    m_stream = s;
    m_first = 0;
    m_step = 10;
    return;
  }
  // From here the gauge is lowered by the number of replies a section expects, and each reply adds
  // one back.
  m_gauge = 100;
  // Software from kPhoneVersion up to kLabelVersion reports no check value for phones, so they are
  // read each time. Later software skips them in a fast read when the values match.
  if (m_soft >= kPhoneVersion &&
      !(m_soft >= kLabelVersion && m_fast && m_img.cached.phones == m_img.device.phones)) {
    m_img.phones = {};
    m_img.phoneCount = 0;
    m_phoneIndex = 0;
    m_phoneAsk = 2;
    m_step = 12;
    return;
  }
  afterPhones();
}

void Qy51Reader::afterPhones() {
  if (m_soft < kTs0Version) return finish(kResultDone);
  m_gauge -= 1;
  m_step = 14;
}

void Qy51Reader::afterTs0() {
  if (m_soft < kLabelVersion) return finish(kResultDone);
  m_gauge -= 3;
  m_chunk = 0;
  if (m_fast && m_img.cached.streamLabels == m_img.device.streamLabels) return afterStreamLabels();
  m_step = 16;
}

void Qy51Reader::afterStreamLabels() {
  m_gauge -= 77;
  m_offset = 0;
  m_length = 100;
  // Slot labels need no request when the check values match, which keeps the labels in place, or
  // when the block reports 0, which clears them.
  if (m_fast && (m_img.device.slotLabels == m_img.cached.slotLabels || m_img.device.slotLabels == 0)) {
    if (m_img.device.slotLabels == 0) m_img.slotLabels.fill(0);
    return finish(kResultDone);
  }
  m_step = 18;
}

// The reply must echo the stream and first cell being asked for, so a late duplicate of an earlier
// answer is refused. A refusal changes nothing and the wait goes on.
bool Qy51Reader::takeMap(std::span<const std::uint8_t> p) {
  if (p.size() < 5 || p[2] != m_stream || p[3] != m_first) return false;
  const int n = p[4];
  if (n < 1 || m_first + n > 32) return false;
  // Check every cell's length first: a reply that runs out is not taken at all.
  std::size_t at = 5;
  for (int i = 0; i < n; ++i) {
    if (at + 2 > p.size()) return false;
    // Bits 4 to 7 of the cell's first word give the number of further words: 0x0020 means two, six
    // bytes in all.
    const std::size_t m = (common::loadU16Be(&p[at]) >> 4) & 15;
    if (at + 2 + 2 * m > p.size()) return false;
    at += 2 + 2 * m;
  }
  at = 5;
  for (int i = 0; i < n; ++i) {
    const std::size_t m = (common::loadU16Be(&p[at]) >> 4) & 15;
    std::uint8_t* c = m_img.cachedMap.data() + std::size_t(m_stream) * kStreamMapBytes + std::size_t(m_first + i) * kCellBytes;
    // Cells vary in length, so the whole slot is zeroed first; a shorter cell would otherwise keep
    // the tail of the previous one.
    std::memset(c, 0, kCellBytes);
    std::memcpy(c, &p[at], 2 + 2 * m);
    m_img.cell(m_stream + 1, m_first + i) = cellFromBe(c);
    at += 2 + 2 * m;
  }
  // Must come before the position moves and before nextMap(), which may set the gauge itself.
  m_gauge = mapGauge(m_first, m_stream);
  m_first += n;
  // With fewer than 32 cells taken the step stays 10, and the next request starts at the new
  // m_first.
  if (m_first >= 32) nextMap();
  return true;
}

bool Qy51Reader::takePhones(std::span<const std::uint8_t> p) {
  if (p.size() < 7 || common::loadU16Le(&p[2]) != m_phoneIndex) return false;
  const int n = p[4];
  const std::uint16_t total = common::loadU16Le(&p[5]);
  // An empty reply while records remain is refused, since the index would not advance and the same
  // question would repeat without end.
  if (n > 2 || p.size() < 7 + kPhoneBytes * std::size_t(n) || (n == 0 && total != 0 && m_phoneIndex < total))
    return false;
  if (m_phoneIndex == 0) {
    m_phoneTotal = total;
    // The first reply brings the total, so only now can the expected number of pairs be taken off
    // the gauge.
    m_gauge = m_gauge - total / 2 + 1;
  } else {
    m_gauge += 1;
  }
  for (int i = 0; i < n; ++i) {
    const std::size_t k = std::size_t(m_phoneIndex) + std::size_t(i);
    // Records beyond the table are dropped, and the stored count below is limited to match.
    if (k < kMaxPhones) std::memcpy(m_img.phones[k].bytes.data(), &p[7 + kPhoneBytes * std::size_t(i)], kPhoneBytes);
  }
  m_img.phoneCount = std::uint16_t(std::min<std::size_t>(m_phoneTotal, kMaxPhones));
  m_phoneIndex = std::uint16_t(m_phoneIndex + n);
  if (m_phoneTotal == 0 || m_phoneIndex >= m_phoneTotal || m_phoneIndex >= kMaxPhones) {
    afterPhones();
  } else {
    // An odd last record is asked for alone: a total of 5 is read as 2, 2 and 1.
    m_phoneAsk = m_phoneTotal - m_phoneIndex == 1 ? 1 : 2;
  }
  return true;
}

// A reply that doesn't fit the current step is ignored without touching the tick or retry counts,
// so the timeout still runs. Only an accepted one reaches next().
void Qy51Reader::handleReply(std::span<const std::uint8_t> p) {
  if (!m_running || !m_waiting || p.size() < 2 || p[0] != 1) return;
  const std::uint8_t code = p[1];
  bool taken = false;
  switch (m_step) {
    case 0: {
      if (code != '0' || p.size() < 2 + kGeneralSize) return;
      std::array<std::uint8_t, kGeneralSize> g;
      std::memcpy(g.data(), &p[2], kGeneralSize);
      m_img.general.b = swapGeneral(g);
      m_gauge = 1;
      m_step = 2;
      taken = true;
      break;
    }
    case 2: {
      // Newer software adds three 16-bit check values at bytes 106 to 111, hence the longer
      // minimum.
      if (code != '1' || p.size() < (m_soft >= kLabelVersion ? 112u : 106u)) return;
      for (std::size_t e = 0; e < 16; ++e) m_img.dsMask[e] = common::loadU32Be(&p[2 + 4 * e]);
      auto& d = m_img.device;
      d.map = common::loadU16Be(&p[66]);
      for (std::size_t e = 0; e < 16; ++e) d.streams[e] = common::loadU16Be(&p[68 + 2 * e]);
      for (std::size_t k = 0; k < 3; ++k) d.options[k] = common::loadU16Be(&p[100 + 2 * k]);
      if (m_soft >= kLabelVersion) {
        d.phones = common::loadU16Be(&p[106]);
        d.streamLabels = common::loadU16Be(&p[108]);
        d.slotLabels = common::loadU16Be(&p[110]);
      }
      m_gauge = 2;
      if (m_soft >= kFastMapVersion) nextNibble(0);
      else nextNibble(3);
      taken = true;
      break;
    }
    case 4: case 6: case 8: {
      const int part = (m_step - 4) / 2;
      const std::size_t count = kOptionPartCount[std::size_t(part)];
      if (code != '3' + part || p.size() < 2 + count / 2) return;
      const std::size_t first = kOptionPartFirst[std::size_t(part)];
      // The part goes to the cache first and is then copied, so the cache and the working options
      // agree after each reply.
      unpackNibbles(p.subspan(2, count / 2), m_img.cachedOptions.data() + first);
      std::copy_n(m_img.cachedOptions.begin() + long(first), count, m_img.options.begin() + long(first));
      m_gauge = 3 + part;
      nextNibble(part + 1);
      taken = true;
      break;
    }
    case 10:
      taken = code == '2' && takeMap(p);
      break;
    case 12:
      taken = code == '6' && takePhones(p);
      break;
    case 14:
      if (code != '7' || p.size() < 18) return;
      std::memcpy(m_img.ts0.data(), &p[2], 16);
      m_gauge += 1;
      afterTs0();
      taken = true;
      break;
    case 16: {
      const std::size_t len = kLabelChunkLen[std::size_t(m_chunk)];
      if (code != '8' || p.size() < 3 + len || p[2] != m_chunk) return;
      std::memcpy(m_img.streamLabels.data() + kLabelChunkFirst[std::size_t(m_chunk)], &p[3], len);
      m_gauge += 1;
      // The step stays 16 until chunk 2 has been stored; ask() picks up the new chunk number.
      if (++m_chunk < 3) m_step = 16;
      else afterStreamLabels();
      taken = true;
      break;
    }
    case 18: {
      // Offset and length must match the request, and the bounds are checked before the copy so it
      // can't run past the label table.
      if (code != '9' || p.size() < 5 || common::loadU16Le(&p[2]) != m_offset || p[4] != m_length ||
          p.size() < 5 + std::size_t(m_length) || std::size_t(m_offset) + m_length > kSlotLabelBytes)
        return;
      std::memcpy(m_img.slotLabels.data() + m_offset, &p[5], m_length);
      m_gauge += 1;
      m_offset = std::uint16_t(m_offset + m_length);
      if (m_offset >= kSlotLabelBytes) finish(kResultDone);
      else m_length = m_offset == 7600 ? 80 : 100;
      taken = true;
      break;
    }
    default: return;
  }
  if (taken) next();
}

// ---------------------------------------------------------------- write

std::vector<std::uint8_t> applyRequest(const std::tm& t) {
  // Ten bytes: 1, 'P', the year high byte first, then month, weekday, day, hour, minute and
  // second. tm_mon counts from 0, so December goes out as 12.
  std::vector<std::uint8_t> q(10, 0);
  q[0] = 1;
  q[1] = 'P';
  common::storeU16Be(&q[2], std::uint16_t(t.tm_year + 1900));
  q[4] = std::uint8_t(t.tm_mon + 1);
  q[5] = std::uint8_t(t.tm_wday);
  q[6] = std::uint8_t(t.tm_mday);
  q[7] = std::uint8_t(t.tm_hour);
  q[8] = std::uint8_t(t.tm_min);
  q[9] = std::uint8_t(t.tm_sec);
  return q;
}

void Qy51Writer::start(const Qy51WriteImage& image, std::uint16_t software) {
  m_img = image;
  m_soft = software;
  m_step = 0;
  m_gauge = 0;
  m_ticks = 0;
  m_retries = 0;
  m_chunk = 0;
  m_offset = 0;
  m_length = 100;
  m_cancelEnabled = true;
  m_waiting = false;
  m_result = 0;
  m_running = true;
  tick();
}

// Packs whole cells from m_first on until the next would pass the byte limit. Cells of 4 bytes fit
// 24 at a time, so the following request starts at cell 24; 32 cells of 2 bytes fit in one.
std::vector<std::uint8_t> Qy51Writer::buildMapRequest() {
  std::vector<std::uint8_t> q{1, 'B', std::uint8_t(m_stream), std::uint8_t(m_first), 0};
  std::size_t bytes = 0;
  int n = 0;
  for (int t = m_first; t < 32; ++t) {
    const std::uint8_t* c = m_img.map.data() + std::size_t(m_stream) * kStreamMapBytes + std::size_t(t) * kCellBytes;
    const std::size_t len = 2 + 2 * ((common::loadU16Be(c) >> 4) & 15);
    if (bytes + len > kMaxCellBytes) break;
    q.insert(q.end(), c, c + len);
    bytes += len;
    ++n;
  }
  // The count is known only after packing, so it replaces the zero put there at the start. m_cells
  // keeps it as the upper limit for the reply.
  q[4] = std::uint8_t(n);
  m_cells = n;
  return q;
}

// Rebuilds the request from the current position, so a retry sends the same bytes.
void Qy51Writer::sendCurrent() {
  std::vector<std::uint8_t>& q = m_request;
  q.assign({1});
  switch (m_step) {
    case 0:
      q.push_back('@');
      q.insert(q.end(), m_img.general.begin(), m_img.general.end());
      break;
    case 2: {
      q.push_back('A');
      // The request has its full 112 bytes for any software version, with the fields at the
      // offsets the reader uses in its step 2.
      q.resize(112, 0);
      for (std::size_t e = 0; e < 16; ++e) common::storeU32Be(&q[2 + 4 * e], m_img.dsMask[e]);
      common::storeU16Be(&q[66], m_img.crc.map);
      for (std::size_t e = 0; e < 16; ++e) common::storeU16Be(&q[68 + 2 * e], m_img.crc.streams[e]);
      for (std::size_t k = 0; k < 3; ++k) common::storeU16Be(&q[100 + 2 * k], m_img.crc.options[k]);
      common::storeU16Be(&q[106], m_img.crc.phones);
      common::storeU16Be(&q[108], m_img.crc.streamLabels);
      common::storeU16Be(&q[110], m_img.crc.slotLabels);
      break;
    }
    case 4: case 6: case 8: {
      const int part = (m_step - 4) / 2;
      q.push_back(std::uint8_t('C' + part));
      const std::size_t first = kOptionPartFirst[std::size_t(part)], count = kOptionPartCount[std::size_t(part)];
      // Packs two options per byte, first one low, the reverse of unpackNibbles(): 1 and 2 become
      // 0x21.
      for (std::size_t k = 0; k < count / 2; ++k)
        q.push_back(std::uint8_t((m_img.options[first + 2 * k] & 15) | (m_img.options[first + 2 * k + 1] << 4)));
      break;
    }
    case 10: q = buildMapRequest(); break;
    case 12: {
      q.insert(q.end(), {'F', std::uint8_t(m_phoneIndex), std::uint8_t(m_phoneIndex >> 8), m_phoneSend,
                         std::uint8_t(m_img.phoneCount), std::uint8_t(m_img.phoneCount >> 8)});
      for (int i = 0; i < m_phoneSend; ++i) {
        const auto& r = m_img.phones[std::size_t(m_phoneIndex + i)].bytes;
        q.insert(q.end(), r.begin(), r.end());
      }
      break;
    }
    case 14:
      q.push_back('G');
      q.insert(q.end(), m_img.ts0.begin(), m_img.ts0.end());
      break;
    case 16: {
      q.insert(q.end(), {'H', std::uint8_t(m_chunk)});
      const auto* b = m_img.streamLabels.data() + kLabelChunkFirst[std::size_t(m_chunk)];
      q.insert(q.end(), b, b + kLabelChunkLen[std::size_t(m_chunk)]);
      // All three chunks go out at one length: 3 + 107 = 110 bytes, so the first chunk of 106 gets
      // one zero.
      q.resize(110, 0);
      break;
    }
    case 18:
      q.insert(q.end(), {'I', std::uint8_t(m_offset), std::uint8_t(m_offset >> 8), m_length});
      q.insert(q.end(), m_img.slotLabels.begin() + m_offset, m_img.slotLabels.begin() + m_offset + m_length);
      break;
    case 20: break;  // the apply request is built once and kept
    default: m_step = 0; return;
  }
  if (m_step != 20) m_hooks.send(q);
}

void Qy51Writer::tick() {
  if (!m_running) return;
  if (!m_waiting) {
    // The apply request needs a confirmation first, so it doesn't go through sendCurrent().
    if (m_step == 20) return applyStep();
    sendCurrent();
    m_waiting = true;
    m_ticks = 0;
    m_retries = 0;
    return;
  }
  const bool apply = m_step == 20;
  if (++m_ticks <= (apply ? kApplyWaitTicks : kQy51TransferWaitTicks)) return;
  if (++m_retries <= (apply ? kApplyRetries : kRetries)) {
    // Resends the stored request, so the time in it stays the same and the user isn't asked again.
    if (apply) m_hooks.send(m_request);
    else sendCurrent();
    m_ticks = 0;
    return;
  }
  finish(kResultNoAnswer);
}

void Qy51Writer::applyStep() {
  m_gauge = 100;
  // Cleared before the question is put, so cancel() has no effect from this point on.
  m_cancelEnabled = false;
  // Without a hook the answer counts as no, and the apply request is not sent.
  if (!m_hooks.askApply || !m_hooks.askApply()) return finish(kResultDeclined);
  std::tm t{};
  if (m_hooks.now) {
    t = m_hooks.now();
  } else {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &t);
  }
  m_request = applyRequest(t);
  m_hooks.send(m_request);
  // From here tick() only counts and repeats; without the flag the next tick would ask the
  // question again.
  m_waiting = true;
  m_ticks = 0;
  m_retries = 0;
}

void Qy51Writer::cancel() {
  if (m_running && m_cancelEnabled) finish(kResultDeclined);
}

void Qy51Writer::finish(int result) {
  m_running = false;
  m_waiting = false;
  m_ticks = 0;
  m_retries = 0;
  m_result = result;
}

void Qy51Writer::next() {
  m_waiting = false;
  if (m_running) tick();
}

void Qy51Writer::nextNibble(int from) {
  // A zero check value marks a part that is not to be sent. Software below kFastMapVersion gets
  // none of the parts.
  for (int p = from; p < 3; ++p)
    if (m_soft >= kFastMapVersion && m_img.crc.options[std::size_t(p)] != 0) {
      m_step = 4 + 2 * p;
      return;
    }
  m_gauge = 5;
  nextMap(0);
}

void Qy51Writer::nextMap(int fromStream) {
  // Streams with a zero check value are passed over: if only streams 0 and 5 are non-zero, 5
  // follows 0 directly.
  for (int s = fromStream; s < 16; ++s)
    if (m_img.crc.streams[std::size_t(s)] != 0) {
      m_stream = s;
      m_first = 0;
      m_step = 10;
      return;
    }
  if (m_soft >= kPhoneVersion && !(m_soft >= kLabelVersion && m_img.crc.phones == 0)) {
    // Leaves room for one step per pair of phones: a count of 5 gives 97.5, cut to 97.
    m_gauge = int(100 - m_img.phoneCount / 2.0);
    m_phoneIndex = 0;
    // With no phones this is 0, and one request still goes out carrying a total of 0. Its reply
    // then ends the section.
    m_phoneSend = std::uint8_t(std::min<int>(2, m_img.phoneCount));
    m_step = 12;
    return;
  }
  afterPhones();
}

void Qy51Writer::afterPhones() {
  // This section has no check value, so the version alone decides whether it is sent.
  if (m_soft >= kTs0Version) {
    m_gauge -= 1;
    m_step = 14;
    return;
  }
  afterTs0();
}

// Each of these functions either sets a step or passes on to the next section, so a run of skipped
// sections ends at step 20 within one call.
void Qy51Writer::afterTs0() {
  if (m_soft >= kLabelVersion && m_img.crc.streamLabels != 0) {
    m_gauge -= 3;
    m_chunk = 0;
    m_step = 16;
    return;
  }
  afterStreamLabels();
}

void Qy51Writer::afterStreamLabels() {
  if (m_soft >= kLabelVersion && m_img.crc.slotLabels != 0) {
    m_gauge -= 77;
    m_offset = 0;
    m_length = 100;
    m_step = 18;
    return;
  }
  m_step = 20;
}

void Qy51Writer::handleReply(std::span<const std::uint8_t> p) {
  if (!m_running || !m_waiting || p.size() < 2 || p[0] != 1) return;
  const std::uint8_t code = p[1];
  switch (m_step) {
    case 0:
      if (code != '@') return;
      m_gauge = 1;
      m_step = 2;
      break;
    case 2:
      if (code != 'A') return;
      m_gauge = 2;
      nextNibble(0);
      break;
    case 4: case 6: case 8: {
      const int part = (m_step - 4) / 2;
      if (code != 'C' + part) return;
      m_gauge = 3 + part;
      nextNibble(part + 1);
      break;
    }
    case 10: {
      // The block may accept fewer cells than were sent, and the next request starts after them.
      // Zero is refused, because the position would not move.
      if (code != 'B' || p.size() < 5 || p[2] != m_stream || p[3] != m_first || p[4] < 1 || p[4] > m_cells) return;
      // The same 176 steps as mapGauge(), but ending at 100 less half the phone count, the value
      // nextMap() sets before the phones.
      m_gauge = int((95 - m_img.phoneCount / 2.0) / 176 * (m_first / 3 + 11 * m_stream + 1) + 5);
      m_first += p[4];
      if (m_first >= 32) nextMap(m_stream + 1);
      break;
    }
    case 12:
      // The reply must echo both the index and the count sent, since the index moves on by that
      // count.
      if (code != 'F' || p.size() < 5 || common::loadU16Le(&p[2]) != m_phoneIndex || p[4] != m_phoneSend) return;
      m_gauge += 1;
      m_phoneIndex = std::uint16_t(m_phoneIndex + m_phoneSend);
      if (m_phoneIndex >= m_img.phoneCount) afterPhones();
      else m_phoneSend = std::uint8_t(std::min<int>(2, m_img.phoneCount - m_phoneIndex));
      break;
    case 14:
      if (code != 'G') return;
      m_gauge += 1;
      afterTs0();
      break;
    case 16:
      if (code != 'H' || p.size() < 3 || p[2] != m_chunk) return;
      m_gauge += 1;
      // For chunks 1 and 2 the step stays 16 and next() sends the following chunk.
      if (++m_chunk >= 3) afterStreamLabels();
      break;
    case 18:
      if (code != 'I' || p.size() < 4 || common::loadU16Le(&p[2]) != m_offset) return;
      m_gauge += 1;
      m_offset = std::uint16_t(m_offset + m_length);
      if (m_offset >= kSlotLabelBytes) m_step = 20;
      else m_length = m_offset == 7600 ? 80 : 100;
      break;
    case 20:
      // Both answers end the write with kResultDone, so a refusal reaches the caller only through
      // the refused hook.
      if (code == 'Q') {
        if (m_hooks.refused) m_hooks.refused();
      } else if (code != 'P') {
        return;
      }
      return finish(kResultDone);
    default: return;
  }
  next();
}

}  // namespace devices::qy51
