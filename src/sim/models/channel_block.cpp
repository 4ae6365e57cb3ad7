// Simulated channel block (type 16): the block model's port list, routing and hello reply, and the block's own
// service port 11268 served by its configured versions: identity, cbState (dry contacts at rest and the E1
// streams framed, as the norm state it reports says), climate, clock, Ethernet links, statistics with their resets, an event log of two files,
// a small file system, firmware upgrade and activation, configuration matching, the older configuration
// transfer and the configuration set transfer; its DSL unit's pair and E1 state with their G.826 counts, and the
// rack envelope that shows the unit, the line's regenerators and the line terminal at the other end of its
// line as a line path.
// The configuration blocks live in the device's state; the state reply reports their checksum.
#include "sim/models/channel_block_blocks.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "sim/models/line_terminal_modem.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kCbServicePort = 11268;

// One entry of the block's file system.
struct FsEntry {
  std::string name;  // 8.3 form, upper case, no path
  int parent = -1;   // index of its directory, -1 = the root
  bool dir = false;
  std::uint32_t size = 0;
};
constexpr std::size_t kFsCapacity = 32;

struct ChannelBlockState : SimModelState {
  bool started = false;
  std::vector<std::uint8_t> blocks;  // the listed blocks in list order (the image alone below 1.03), the tagged
                                     // image from hardware 4.00
  std::vector<std::uint8_t> staging;  // a set being written, applied by 0x50
  std::size_t stagingExtent = 0;
  bool writing = false;
  std::uint32_t seconds = 0;
  std::uint8_t inputAlarms = 0;
  bool lofA = false;
  bool mismatch = false;
  std::uint32_t lineErrors1 = 0, lineErrors2 = 0;
  std::uint16_t lowestFree = 40;
  std::array<std::uint32_t, 7> restarts{1, 0, 0, 2, 0, 0, 0};
  std::array<std::uint16_t, 4> hdlcGood{};
  std::uint8_t imageKind = 1;  // a stored processor image, version 5.1
  std::vector<FsEntry> fs;
  int openLog = -1;             // log file opened by F0 03
};

ChannelBlockState& cbState(SimDevice& d) { return modelState<ChannelBlockState>(d); }

std::uint16_t hw(const SimDevice& d) { return std::uint16_t(d.hard << 8 | d.hard >> 8); }
std::uint16_t sw(const SimDevice& d) { return std::uint16_t(d.soft << 8 | d.soft >> 8); }
bool newLayout(const SimDevice& d) { return hw(d) >= 0x0400; }

void cbPut16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v, bool be) {
  if (be) common::storeU16Be(&b[at], v);
  else common::storeU16Le(&b[at], v);
}
void cbPut32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, bool be) {
  if (be) common::storeU32Be(&b[at], v);
  else common::storeU32Le(&b[at], v);
}

// --- the event log: two files of a few hundred records, made from their index ----------------------------------

constexpr const char* kLogFiles[2] = {"20261214.LOG", "20261215.LOG"};
constexpr std::uint16_t kLogRecords[2] = {180, 150};
constexpr std::uint16_t kLogCodes[] = {12, 1, 2, 7, 34, 13, 3, 8, 39, 26, 14};

std::array<std::uint8_t, 5> logRecord(int file, unsigned i) {
  // Mostly rising times with some out of order and some equal, as a block writing from two sources does.
  const unsigned t = (i * 397 + (i % 7 == 3 ? 5000 : 0) + unsigned(file) * 11) % 86400;
  const unsigned code = kLogCodes[(i + unsigned(file)) % (sizeof kLogCodes / sizeof kLogCodes[0])];
  return {std::uint8_t(t / 3600), std::uint8_t(t / 60 % 60), std::uint8_t(t % 60), std::uint8_t(code), 0};
}

void logRequest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  auto& m = cbState(d);
  if (n < 2) return;
  std::vector<std::uint8_t> out{0xF0, q[1], 0, 0};
  switch (q[1]) {
    case 1: common::storeU16Le(&out[2], 2); break;
    case 2:
    case 4: {
      if (n < 6) return;
      const unsigned start = common::loadU16Le(&q[2]);
      const unsigned want = common::loadU16Le(&q[4]);
      const bool names = q[1] == 2;
      const unsigned total = names ? 2 : (m.openLog < 0 ? 0 : kLogRecords[m.openLog]);
      const unsigned count = std::min(want, names ? 5u : 10u);
      const unsigned have = start < total ? std::min(count, total - start) : 0;
      out.resize(6);
      common::storeU16Le(&out[2], std::uint16_t(start));
      common::storeU16Le(&out[4], std::uint16_t(have));
      for (unsigned i = 0; i < have; ++i) {
        if (names) {
          std::uint8_t name[16]{};
          std::memcpy(name, kLogFiles[start + i], std::strlen(kLogFiles[start + i]));
          out.insert(out.end(), name, name + 16);
        } else {
          const auto r = logRecord(m.openLog, start + i);
          out.insert(out.end(), r.begin(), r.end());
        }
      }
      break;
    }
    case 3: {
      if (n < 3) return;
      char name[16]{};
      std::memcpy(name, &q[2], std::min<std::size_t>(n - 2, 15));
      m.openLog = -1;
      for (int f = 0; f < 2; ++f)
        if (std::strcmp(name, kLogFiles[f]) == 0) m.openLog = f;
      common::storeU16Le(&out[2], m.openLog < 0 ? 0 : kLogRecords[m.openLog]);
      break;
    }
    default: return;
  }
  reply(s, d, out);
}

// --- the file system -------------------------------------------------------------------------------------------

std::string zText(const std::uint8_t* p, std::size_t n) {
  std::size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}
// The directory a path's folder part names (-2 when there is none) and its last part.
int cbResolve(const ChannelBlockState& m, const std::string& path, std::string& last) {
  std::string p = common::upperAscii(path);
  std::replace(p.begin(), p.end(), '/', '\\');
  while (!p.empty() && p.front() == '\\') p.erase(p.begin());
  int dir = -1;
  std::size_t at = 0;
  for (;;) {
    const std::size_t sep = p.find('\\', at);
    if (sep == std::string::npos) break;
    const std::string part = p.substr(at, sep - at);
    int found = -2;
    for (std::size_t i = 0; i < m.fs.size(); ++i)
      if (m.fs[i].dir && m.fs[i].parent == dir && m.fs[i].name == part) found = int(i);
    if (found == -2) return -2;
    dir = found;
    at = sep + 1;
  }
  last = p.substr(at);
  return dir;
}
bool matches(const std::string& pattern, const std::string& name) {
  if (pattern.empty() || pattern == "*.*" || pattern == "*") return true;
  return pattern == name;
}
int findEntry(const ChannelBlockState& m, int dir, const std::string& name) {
  for (std::size_t i = 0; i < m.fs.size(); ++i)
    if (m.fs[i].parent == dir && m.fs[i].name == name) return int(i);
  return -1;
}

// The 42-byte entry record: FAT directory entry, the search cbState (directory and position), the result.
void entryRecord(const ChannelBlockState& m, int index, int dir, std::vector<std::uint8_t>& out) {
  std::uint8_t e[42]{};
  std::memset(e, ' ', 11);
  if (index >= 0) {
    const FsEntry& f = m.fs[std::size_t(index)];
    const std::size_t dot = f.name.find('.');
    const std::string base = f.name.substr(0, dot), ext = dot == std::string::npos ? "" : f.name.substr(dot + 1);
    std::memcpy(e, base.data(), std::min<std::size_t>(base.size(), 8));
    std::memcpy(e + 8, ext.data(), std::min<std::size_t>(ext.size(), 3));
    e[11] = f.dir ? 0x10 : 0x20;
    common::storeU32Le(&e[28], f.size);
    common::storeU16Le(&e[32], std::uint16_t(dir + 1));
    common::storeU16Le(&e[34], std::uint16_t(index + 1));
  } else {
    common::storeU16Le(&e[40], 1);
  }
  out.insert(out.end(), e, e + 42);
}

void termRequest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  auto& m = cbState(d);
  if (n < 4) return;
  std::vector<std::uint8_t> out{0x60, q[1], q[2], q[3]};
  auto result = [&](bool ok) {
    out.push_back(ok ? 0 : 1);
    out.push_back(0);
  };
  switch (q[1]) {
    case 1:
    case 2: {
      if (n < 44 || (q[1] == 2 && n < 86)) return;
      std::string last;
      const int dir = cbResolve(m, zText(&q[4], 40), last);
      int from = 0;
      if (q[1] == 2) from = common::loadU16Le(&q[44 + 34]);  // after the previous entry
      int hit = -1;
      if (dir != -2)
        for (std::size_t i = std::size_t(std::max(from, 0)); i < m.fs.size(); ++i)
          if (m.fs[i].parent == dir && matches(last, m.fs[i].name)) {
            hit = int(i);
            break;
          }
      entryRecord(m, hit, dir, out);
      break;
    }
    case 3:
    case 4:
    case 5: {
      if (n < 84) return;
      std::string last;
      const int dir = cbResolve(m, zText(&q[4], 80), last);
      bool ok = dir != -2 && !last.empty() && last.size() <= 12;
      const int at = ok ? findEntry(m, dir, last) : -1;
      if (q[1] == 3) {
        ok = ok && at < 0 && m.fs.size() < kFsCapacity;
        if (ok) m.fs.push_back({last, dir, true, 0});
      } else {
        const bool wantDir = q[1] == 4;
        ok = ok && at >= 0 && m.fs[std::size_t(at)].dir == wantDir;
        if (ok && wantDir)
          for (const auto& f : m.fs) ok = ok && f.parent != at;  // only an empty directory goes
        if (ok) {
          m.fs.erase(m.fs.begin() + at);
          for (auto& f : m.fs)
            if (f.parent > at) --f.parent;
        }
      }
      result(ok);
      break;
    }
    case 11:
      m.fs.clear();
      result(true);
      break;
    default: return;
  }
  reply(s, d, out);
}

// --- the older configuration transfer (software below 1.03) ----------------------------------------------------

void transferRequest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  auto& m = cbState(d);
  auto& b = m.blocks;
  if (b.size() < kYwSimImage) return;
  std::vector<std::uint8_t> out{q[0]};
  auto piece = [&](std::size_t base, std::size_t limit) -> std::pair<std::size_t, std::size_t> {
    const std::size_t off = common::loadU16Le(&q[1]);
    const std::size_t len = std::min<std::size_t>(q[3], 64);
    if (off + len > limit) return {0, 0};
    return {base + off, len};
  };
  switch (q[0]) {
    case 0x20: out.insert(out.end(), b.begin(), b.begin() + 59); break;
    case 0x21:
    case 0x23: {
      if (n < 4) return;
      const auto [at, len] = q[0] == 0x21 ? piece(59, 2048) : piece(2107, 256);
      if (!len) return;
      out.insert(out.end(), q + 1, q + 4);
      out.insert(out.end(), b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + len));
      break;
    }
    case 0x22:
      if (n < 2 || q[1] >= 5) return;
      out.push_back(q[1]);
      out.insert(out.end(), b.begin() + std::ptrdiff_t(2363 + q[1] * 90), b.begin() + std::ptrdiff_t(2363 + q[1] * 90 + 90));
      break;
    case 0x40:
      if (n < 60) return;
      std::copy_n(q + 1, 59, b.begin());
      break;
    case 0x41:
    case 0x43: {
      if (n < 68) return;
      const auto [at, len] = q[0] == 0x41 ? piece(59, 2048) : piece(2107, 256);
      if (!len) return;
      std::copy_n(q + 4, len, b.begin() + std::ptrdiff_t(at));
      break;
    }
    case 0x42:
      if (n < 92 || q[1] >= 5) return;
      std::copy_n(q + 2, 90, b.begin() + std::ptrdiff_t(2363 + q[1] * 90));
      break;
    case 0x50: break;
    default: return;
  }
  reply(s, d, out);
}

// --- the configuration set transfer (software 1.03 and later) -------------------------------------------------

constexpr std::size_t kSetLimit = 64 * 1024;

void setTransferRequest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  auto& m = cbState(d);
  std::vector<std::uint8_t> out{q[0]};
  auto versions = [&](std::uint32_t size) {
    out.resize(9);
    common::storeU32Le(&out[1], size);
    common::storeU16Le(&out[5], d.hard);  // both versions as held: major byte first
    common::storeU16Le(&out[7], d.soft);
  };
  switch (q[0]) {
    case 0x20: versions(std::uint32_t(m.blocks.size())); break;
    case 0x21: {
      if (n < 7) return;
      const std::uint32_t off = common::loadU32Le(&q[1]);
      const std::uint16_t len = common::loadU16Le(&q[5]);
      if (len > 64 || std::uint64_t(off) + len > m.blocks.size()) return;
      out.insert(out.end(), q + 1, q + 7);
      out.insert(out.end(), m.blocks.begin() + off, m.blocks.begin() + off + len);
      break;
    }
    case 0x22:
      out.resize(3);
      common::storeU16Le(&out[1], SimChannelBlockCrc(m.blocks));
      break;
    case 0x30:
      versions(0);
      m.staging = m.blocks;
      m.stagingExtent = 0;
      m.writing = true;
      break;
    case 0x31: {
      if (n < 7 || !m.writing) return;
      const std::uint32_t off = common::loadU32Le(&q[1]);
      const std::uint16_t len = common::loadU16Le(&q[5]);
      if (len > 64 || n < 7u + len || std::uint64_t(off) + len > kSetLimit) return;
      if (m.staging.size() < off + len) m.staging.resize(off + len, 0);
      std::copy_n(q + 7, len, m.staging.begin() + off);
      m.stagingExtent = std::max<std::size_t>(m.stagingExtent, off + len);
      out.insert(out.end(), q + 1, q + 7);
      break;
    }
    case 0x50:
      if (m.writing) {
        // A tagged image is as long as it was written; the block-list form keeps its size.
        if (newLayout(d) && m.stagingExtent) m.staging.resize(m.stagingExtent);
        if (newLayout(d) || m.staging.size() == m.blocks.size()) m.blocks = m.staging;
        m.writing = false;
      }
      out.resize(3);
      common::storeU16Le(&out[1], SimChannelBlockCrc(m.blocks));
      break;
    default: return;
  }
  reply(s, d, out);
}

// --- state and statistics --------------------------------------------------------------------------------------

void cbStartUp(SimDevice& d) {
  auto& m = cbState(d);
  m.started = true;
  m.blocks = SimChannelBlockSet(hw(d), sw(d));
  m.fs = {{"LOG", -1, true, 0},         {"CONFIG.BIN", -1, false, 8306}, {"README.TXT", -1, false, 120},
          {"20261214.LOG", 0, false, 900}, {"20261215.LOG", 0, false, 750}};
}

void everySecond(SimDevice& d) {
  auto& m = cbState(d);
  ++m.seconds;
  // The block reports the norm state: its dry contacts stay at rest and its streams keep their frame
  // (inputAlarms and lofA stay clear).
  m.lineErrors2 += m.seconds % 4 == 0 ? 1 : 0;
  for (auto& g : m.hdlcGood) g = std::uint16_t(g + 7);
}

// --- the DSL unit as the head of its line path ------------------------------------------------------------------

// Whether the block's DSL unit is the far end of a line terminal's path (the terminal is the node before it).
bool ywFarEnd(Simulator& s, const SimDevice& d) { return simLineHeadOf(s, d) != nullptr; }

// The G.826 counters of a pair (the 40-byte pair record at `at`) or of an E1 stream (the 22-byte stream record,
// `stream`) after `seconds` of available time, one set of counts from which the window's ratios follow: the
// line came up with an errored second and a few block errors, and gathers more as it runs.
void ywStoreG826(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t seconds, int seed, bool stream) {
  const std::uint32_t es = seconds ? 1 + seconds / std::uint32_t(97 + seed) : 0;
  const std::uint32_t ses = seconds ? 1 + seconds / std::uint32_t(1201 + seed) : 0;
  const std::uint32_t bbe = seconds ? 3 + seconds / std::uint32_t(13 + seed) : 0;
  if (stream) {
    common::storeU32Le(&out[at + 0], ses);
    common::storeU32Le(&out[at + 4], es);
    common::storeU32Le(&out[at + 8], bbe);
    common::storeU32Le(&out[at + 16], seconds);
  } else {
    common::storeU32Le(&out[at + 6], es);
    common::storeU32Le(&out[at + 10], ses);
    common::storeU32Le(&out[at + 14], bbe);
    common::storeU32Le(&out[at + 34], seconds);
  }
}
// The unit's interface mask: the far end's, else the station end with line A and stream 1.
std::uint8_t ywUnitMode(Simulator& s, const SimDevice& d) { return ywFarEnd(s, d) ? kSimFarUnitMode : 0x13; }

// The rack envelope [00 80 unit command ...] on the block's port: slot 1 is the block's own DSL unit; when the
// block is the far end of a line, slots 2 and 3 are the line's regenerators from this end (the ЖОЛ-63К, then the
// ЖОЛ-09) and slot 4 the line terminal at the head, each answered as the head answers for it, so that the line
// reads the same from either end. Replies carry (128 - slot) and the pair-B bit.
void ywRackRequest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  if (n < 4) return;
  const int slot = (q[2] & 0x7F) + 1;
  const SimDevice* head = simLineHeadOf(s, d);
  if (head && slot >= 2 && slot <= 4) {
    std::vector<std::uint8_t> out;
    SimDevice* line = s.findDeviceByNode(head->nodeAddr);
    if (!line || !SimLineUnitReply(s, *line, 5 - slot, q, n, out)) return;
    out[2] = std::uint8_t((128 - slot) | (q[2] & 0x80));
    reply(s, d, out);
    return;
  }
  if (q[3] != 0x01) return;  // a G.826 restart (0x09) has no reply; labels are not asked of the block's unit
  SimRackUnit u;
  if (slot == 1) {
    u.address = simRackAddress(d);
    u.type = 16;
    u.hardware = d.hard;
    u.software = d.soft;
    u.status = 0x03;
    u.state = {0, ywUnitMode(s, d), 0, 0, 0};
    u.extra = head ? kSimFarUnitPresence : 0x0A;  // line A and its E1 when the block is the station end
  } else {
    return;
  }
  std::vector<std::uint8_t> out{0, 0x80, std::uint8_t((128 - slot) | (q[2] & 0x80)), 0x81};
  putRackUnitInfo(out, u);
  reply(s, d, out);
}

void blockRequest(Simulator& s, SimDevice& d) {
  auto& m = cbState(d);
  if (!m.started) cbStartUp(d);
  if (reqPort(d) != kCbServicePort || reqLen(d) < 1) return;
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  const bool be = newLayout(d);
  std::vector<std::uint8_t> out{q[0]};
  switch (q[0]) {
    case 0x00:
      if (n >= 2 && q[1] == 0x80) ywRackRequest(s, d, q, n);
      return;
    case 0x01:
      out.resize(9);
      common::storeU16Be(&out[1], d.type);
      out[3] = std::uint8_t(hw(d));
      out[4] = std::uint8_t(hw(d) >> 8);
      out[5] = std::uint8_t(sw(d));
      out[6] = std::uint8_t(sw(d) >> 8);
      out[7] = 0x12;  // FPGA 1.2
      break;
    case 0x02:
      out.resize(13);
      out[1] = m.inputAlarms;
      out[2] = m.mismatch ? 0x01 : 0x00;
      cbPut16(out, 7, SimChannelBlockCrc(m.blocks), be);
      out[9] = std::uint8_t(m.lofA ? 0x10 : 0x00);  // module 1 warns while the stream is down
      break;
    case 0x03: {
      out.resize(5);
      // About 23.5 degrees and 40 % that wander a little.
      common::storeU16Le(&out[1], std::uint16_t(6350 + (m.seconds % 20)));
      common::storeU16Le(&out[3], std::uint16_t(1200 + (m.seconds % 30)));
      break;
    }
    case 0x04:
      if (n >= 2 && q[1] == 4) {
        out = {0x04, 0x04, 0x10, 0x00, 0x00};
      } else if (n >= 3 && q[1] == 1 && (q[2] == 3 || q[2] == 0)) {
        // DSL unit pair state: pair A in data mode at 2048 kbit/s, pair B idle; at the far end of a line
        // terminal both pairs are in data, as the terminal shows them.
        const bool far = ywFarEnd(s, d);
        out = {0x04, 0x01, q[2]};
        out.resize(3 + 40 + 1, 0);
        if (q[2] == 3 || far) {
          out[3] = 3;
          common::storeU16Le(&out[4], 2048);
          out[7] = q[2] == 3 ? 12 : 11;
          out[8] = q[2] == 3 ? 4 : 6;
          ywStoreG826(out, 3, m.seconds, q[2] == 3 ? 0 : 1, false);
        } else {
          out[3] = 7;
        }
        out[43] = ywUnitMode(s, d);
      } else if (n >= 2 && q[1] == 2) {
        out = {0x04, 0x02};
        out.resize(2 + 44, 0);
        for (std::size_t k = 0; k < (ywFarEnd(s, d) ? 2u : 1u); ++k) {
          ywStoreG826(out, 2 + 22 * k, m.seconds, int(k), true);
          out[2 + 22 * k + 20] = 0x0E;  // CRC4 both ways, HDB3
        }
      } else if (n >= 2 && q[1] == 3) {
        m.lineErrors1 = m.lineErrors2 = 0;
        m.lowestFree = 40;
        out.push_back(0x03);
      } else {
        return;
      }
      break;
    case 0x05:
      out.resize(10);
      cbPut32(out, 1, m.lineErrors1, be);
      cbPut32(out, 5, m.lineErrors2, be);
      out[9] = 0;
      break;
    case 0x06:
      out.resize(45);
      cbPut32(out, 1, m.seconds, be);
      out[22] = m.lofA ? 0x10 : 0x00;
      break;
    case 0x07: out.insert(out.end(), {0x10, 0x00, 0x00}); break;  // a 100Base-TX Ethernet module, link up
    case 0x08:
      if (n < 2) {
        m.mismatch = false;  // configuration matched to the line path
        break;
      }
      out.resize(19);
      out[1] = q[1];
      out[2] = 0;
      cbPut32(out, 3, m.seconds * 8, false);
      cbPut32(out, 7, m.seconds / 60, false);
      cbPut32(out, 11, m.seconds * 3, false);
      cbPut32(out, 15, 0, false);
      break;
    case 0x0A:
      if (be) {
        out.resize(42);
        cbPut32(out, 2, 20480, false);
        cbPut32(out, 6, 28672, false);
        cbPut32(out, 10, 65536, false);
        for (std::size_t i = 0; i < 7; ++i) cbPut32(out, 14 + 4 * i, m.restarts[i], false);
      } else {
        out.resize(9);
        cbPut16(out, 1, 64, false);
        cbPut16(out, 3, 101, false);
        cbPut16(out, 5, 40 + m.seconds % 3, false);
        cbPut16(out, 7, m.lowestFree, false);
      }
      break;
    case 0x0B: m.lowestFree = 40; break;
    case 0x0C: out.resize(3); break;
    case 0x0E: out.push_back(0x1F); break;
    case 0x0F:
      if (n < 2 || (q[1] != 1 && q[1] != 2)) return;
      out.resize(q[1] == 1 ? 68 : 46);
      out[1] = q[1];
      for (std::size_t i = 2; i < 8; ++i) out[i] = std::uint8_t(i * 3);
      for (std::size_t at = q[1] == 1 ? 8 : 6; at + 4 <= out.size(); at += 4) cbPut32(out, at, m.seconds + at, false);
      break;
    case 0x10:
      if (be) {
        out.insert(out.end(), {0, 4});
        for (std::size_t r = 0; r < 4; ++r)
          for (std::size_t c = 0; c < 8; ++c) {
            const std::uint16_t v = c == 0 || c == 5 ? m.hdlcGood[r] : 0;
            out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
          }
      } else {
        out.resize(33);
        for (std::size_t ch = 0; ch < 4; ++ch) {
          cbPut16(out, 1 + ch * 8, m.hdlcGood[ch], false);
          cbPut16(out, 3 + ch * 8, m.hdlcGood[ch], false);
        }
      }
      break;
    case 0x11:
      if (be) {
        m.restarts = {};
        break;
      }
      out.resize(30);
      cbPut16(out, 1, 3, false);
      cbPut16(out, 3, 1, false);
      cbPut16(out, 25, 2, false);
      break;
    case 0x1F: {
      const std::time_t now = std::time(nullptr);
      std::tm t{};
      localtime_r(&now, &t);
      out.resize(9);
      common::storeU16Be(&out[1], std::uint16_t(t.tm_year + 1900));
      out[3] = std::uint8_t(t.tm_mon + 1);
      out[5] = std::uint8_t(t.tm_mday);
      out[6] = std::uint8_t(t.tm_hour);
      out[7] = std::uint8_t(t.tm_min);
      out[8] = std::uint8_t(t.tm_sec);
      break;
    }
    case 0x60: termRequest(s, d, q, n); return;
    case 0x74: m.imageKind = 0; break;
    case 0x75:
      out.resize(13);
      cbPut32(out, 1, 0x1A2B3C4Du, false);
      cbPut32(out, 5, 0x00C0FFEEu, false);
      cbPut32(out, 9, 0x5EED0001u, false);
      break;
    case 0x76: m.imageKind = 0; break;
    case 0x77: out.insert(out.end(), {m.imageKind, m.imageKind ? std::uint8_t(1) : std::uint8_t(0), 5}); break;
    case 0xF0: logRequest(s, d, q, n); return;
    case 'p': case 'q': case 'r': case 's':          // firmware upgrade
    case 0x80: case 0x81: case 0x82: case 0x83:      // the same in its group form
      SimFirmwareRequest(s, d);
      return;
    default:
      if (sw(d) < 0x0103 && ((q[0] >= 0x20 && q[0] <= 0x23) || (q[0] >= 0x40 && q[0] <= 0x43) || q[0] == 0x50))
        transferRequest(s, d, q, n);
      else if (sw(d) >= 0x0103 && ((q[0] >= 0x20 && q[0] <= 0x22) || q[0] == 0x30 || q[0] == 0x31 || q[0] == 0x50))
        setTransferRequest(s, d, q, n);
      return;
  }
  reply(s, d, out);
}

}  // namespace

void RegisterChannelBlockModel(Simulator& s) {
  SimDeviceModel m = blockModel(s, 16, [](Simulator& sim, SimDevice& d) { blockRequest(sim, d); });
  const auto tick = m.tick;
  m.tick = [&s, tick](SimDevice& d) {
    // The model's own second: its alarms move on whether or not it is asked.
    if (d.model) {
      auto& st = cbState(d);
      if (!st.started) cbStartUp(d);
      if (s.elapsed(st.lastSecond) >= 1000) everySecond(d);
    }
    tick(d);
  };
  m.setup = setupState<ChannelBlockState>(s);
  s.registerModel(m);
}

}  // namespace net::sim
