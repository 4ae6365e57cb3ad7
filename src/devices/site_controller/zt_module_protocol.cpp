// Module frames, names and the module exchanges.
#include "devices/site_controller/zt_module_protocol.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "devices/site_controller/zt_module_configs.h"

namespace devices::zt {

namespace {
// Builds and decodes the frames of the module exchanges and runs the three longer ones as state
// machines. Numbers travel low byte first; a frame starts with 0 and an operation character, and
// the decoders check the size and these two bytes before they read further, returning nothing for
// a frame that does not fit. ZtTableWriter, ZtPlanTransfer and ZtModuleWriter send nothing
// themselves: onReply() and tick() return the frame that the caller has to send, if there is one,
// and m_result tells how the exchange stands. The two writers give their first frame from start(),
// while the plan transfer gives it from its first tick().
void u16ZtModuleProtocol(Frame& f, std::uint16_t v) { f.insert(f.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
// Does not check the range: the caller must have made sure that a whole entry fits behind `off`.
std::span<const std::uint8_t, kModuleEntrySize> entryAt(std::span<const std::uint8_t> r, std::size_t off) {
  return std::span<const std::uint8_t, kModuleEntrySize>(r.data() + off, kModuleEntrySize);
}
}  // namespace

// ---- entries and names ------------------------------------------------------------------------------------

ZtModuleEntry decodeModuleEntry(std::span<const std::uint8_t, kModuleEntrySize> p) {
  // Layout: type at 0, four 16-bit numbers at 1 to 8, the label at 9 to 28, the status size at 29
  // and 30. The numbers lie at odd offsets, so they are read through the byte helper and not
  // through a cast.
  ZtModuleEntry e;
  e.type = p[0];
  e.number = common::loadU16Le(&p[1]);
  e.hardware = common::loadU16Le(&p[3]);
  e.software = common::loadU16Le(&p[5]);
  e.configChecksum = common::loadU16Le(&p[7]);
  std::memcpy(e.label.data(), &p[9], 20);
  e.statusSize = common::loadU16Le(&p[29]);
  return e;
}

// Keeps the same offsets as decodeModuleEntry; the two must change together or entries stop
// surviving a round trip.
void encodeModuleEntry(const ZtModuleEntry& e, std::span<std::uint8_t, kModuleEntrySize> p) {
  p[0] = e.type;
  common::storeU16Le(&p[1], e.number);
  common::storeU16Le(&p[3], e.hardware);
  common::storeU16Le(&p[5], e.software);
  common::storeU16Le(&p[7], e.configChecksum);
  std::memcpy(&p[9], e.label.data(), 20);
  common::storeU16Le(&p[29], e.statusSize);
}

// The low byte is the major version, so the raw numbers cannot be compared directly: 0x0103 is
// 3.01 and newer than 0x0302, which is 2.03. Equal versions give false.
bool moduleVersionNewer(std::uint16_t a, std::uint16_t b) {
  if ((a & 0xFF) != (b & 0xFF)) return (a & 0xFF) > (b & 0xFF);
  return (a >> 8) > (b >> 8);
}

std::string moduleTypeName(std::uint8_t type, std::uint16_t hw, std::uint16_t sw) {
  switch (type) {
    case kModuleAnalog:
      if (hw == 0x0001) return "ЦТ-086";
      if (hw == 0x0101) return "ЦТ-086-1";
      // Hardware 1.02 alone does not settle the name. Software 2.03 or older still counts as the
      // "-1" model, and only a version above 2.03 gives "-2".
      if (hw == 0x0201) return moduleVersionNewer(sw, 0x0302) ? "ЦТ-086-2" : "ЦТ-086-1";
      return "ЦТ-086-?";
    case kModuleDiscrete: return "ЦТ-087";
    case kModuleDry: return "ЦТ-089";
    case kModuleSerial: return "ЦТ-091";
    default: return "ЦТ" + std::to_string(type);
  }
}

std::string moduleVersionText(const ZtModuleEntry& e) {
  char b[160];
  // 0x0201 is printed as 1.02: the low byte first, then the high byte with two digits.
  std::snprintf(b, sizeof b, " Аппаратная версия модуля: %d.%02d, программная версия: %d.%02d", e.hardware & 0xFF,
                e.hardware >> 8, e.software & 0xFF, e.software >> 8);
  return b;
}

std::string moduleLabelText(const ZtModuleEntry& e) { return common::cp1251ToUtf8(fieldText(e.label)); }

namespace {
// `form` must take a string, an int and a string in this order. The number is shown as signed
// 16-bit, so 65535 appears as -0001. Longer texts are cut at the buffer size.
std::string caption(const char* form, const ZtModuleEntry& e) {
  char b[160];
  std::snprintf(b, sizeof b, form, moduleTypeName(e.type, e.hardware, e.software).c_str(), int(std::int16_t(e.number)),
                moduleLabelText(e).c_str());
  return b;
}
}  // namespace

std::string moduleFrameCaption(const ZtModuleEntry& e) { return caption(" Модуль %s  №%05d  [%s] ", e); }
std::string moduleWindowCaption(const ZtModuleEntry& e) { return caption("Настройка модуля %s  №%05d  [%s]", e); }
std::string moduleSensorListCaption(const ZtModuleEntry& e) {
  return caption("Датчики температуры модуля %s  №%05d  [%s]", e);
}

// ---- requests ---------------------------------------------------------------------------------------------

Frame scanRequest(std::uint8_t i) { return {0x00, '!', i}; }
// Has the same shape as the scan request, and both replies carry a block number and two entries;
// only the operation byte tells registered from unregistered modules.
Frame registeredRequest(std::uint8_t i) { return {0x00, ' ', i}; }

Frame tableBlockRequest(std::uint8_t i, const ZtModuleTable& table) {
  Frame f{0x00, '#', i};
  // A block is two neighbouring entries, so block 3 starts six entries behind the offset of the
  // first one. The remainder keeps the copy inside the table, while the frame carries `i` as it
  // was given.
  const std::size_t at = kModuleEntriesOffset + std::size_t(i % kModuleBlocks) * 2 * kModuleEntrySize;
  f.insert(f.end(), table.bytes().begin() + std::ptrdiff_t(at),
           table.bytes().begin() + std::ptrdiff_t(at + 2 * kModuleEntrySize));
  return f;
}

// ZtTableWriter::onReply expects the same 0xC0 back as the marker of the commit reply.
Frame tableCommitRequest() { return {0x00, '$', 0xC0}; }

namespace {
// The header is ten bytes: four single bytes, then number, offset and length. Block replies repeat
// this layout, which is why headerZtModuleProtocol reads from byte 3.
Frame blockHeader(std::uint8_t op, std::uint8_t mark, std::uint8_t type, std::uint16_t number, std::uint16_t offset,
                  std::uint16_t length) {
  Frame f{0x00, op, mark, type};
  u16ZtModuleProtocol(f, number);
  u16ZtModuleProtocol(f, offset);
  u16ZtModuleProtocol(f, length);
  return f;
}
}  // namespace

Frame moduleReadRequest(std::uint8_t type, std::uint16_t number, std::uint16_t offset, std::uint16_t length) {
  return blockHeader(')', 0xAB, type, number, offset, length);
}

Frame moduleWriteRequest(std::uint8_t type, std::uint16_t number, std::uint16_t offset,
                         std::span<const std::uint8_t> data) {
  // The length field has 16 bits, so `data` must not be longer than 65535 bytes.
  Frame f = blockHeader('\'', 0xAB, type, number, offset, std::uint16_t(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Applying concerns the whole module, so offset and length are zero.
Frame moduleApplyRequest(std::uint8_t type, std::uint16_t number) { return blockHeader('(', 0xAC, type, number, 0, 0); }

Frame switchOutputRequest(std::uint16_t number, std::uint8_t code, bool on) {
  Frame f{0x00, '4', kModuleDiscrete};
  u16ZtModuleProtocol(f, number);
  // On and off are sent as 0x0F and 0xF0, each the bitwise complement of the other.
  f.insert(f.end(), {1, code, std::uint8_t(on ? 0x0F : 0xF0)});
  return f;
}

// The sub-operation lies at byte 5 and the data starts at byte 6. decodeModuleReply relies on the
// same positions.
Frame moduleCommand(std::uint8_t type, std::uint16_t number, std::uint8_t subOp, std::span<const std::uint8_t> data) {
  Frame f{0x00, '3', type};
  u16ZtModuleProtocol(f, number);
  f.push_back(subOp);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

Frame sensorValueRequest(std::uint16_t number, std::uint8_t kind, const std::array<std::uint8_t, 8>& rom,
                         std::uint8_t index) {
  Frame f = moduleCommand(kModuleAnalog, number, 16);
  f.push_back(kind);
  f.insert(f.end(), rom.begin(), rom.end());
  f.push_back(index);
  // The checksum covers the ten bytes after the six-byte command header: the kind, eight bytes of
  // rom and the index. It must be added last, and the frame ends up 18 bytes long.
  u16ZtModuleProtocol(f, Crc16Update(0xFFFF, f.data() + 6, 10));
  return f;
}

Frame calibrationRequest(std::uint16_t number, std::uint8_t meter, std::uint8_t step, float reference) {
  Frame f = moduleCommand(kModuleAnalog, number, 1);
  f.insert(f.end(), {meter, step});
  std::uint8_t b[4];
  // The float travels as its bit pattern, low byte first: 1.0 is 0x3F800000 and goes out as 00 00
  // 80 3F.
  common::storeU32Le(b, std::bit_cast<std::uint32_t>(reference));
  f.insert(f.end(), b, b + 4);
  return f;
}

Frame currentCheckRequest(std::uint16_t number) { return moduleCommand(kModuleAnalog, number, 17); }

// ---- replies ----------------------------------------------------------------------------------------------

std::optional<ZtEntryPair> decodeEntryPair(std::span<const std::uint8_t> r) {
  // Both operations are accepted and the block number is not range-checked, so the caller has to
  // test both before using the entries.
  if (r.size() < 3 + 2 * kModuleEntrySize || r[0] != 0 || (r[1] != '!' && r[1] != ' ')) return std::nullopt;
  ZtEntryPair p;
  p.block = r[2];
  p.entries[0] = decodeModuleEntry(entryAt(r, 3));
  p.entries[1] = decodeModuleEntry(entryAt(r, 3 + kModuleEntrySize));
  return p;
}

std::optional<std::uint8_t> decodeTableAck(std::span<const std::uint8_t> r) {
  if (r.size() < 3 || r[0] != 0 || r[1] != '#') return std::nullopt;
  return r[2];
}

std::optional<ZtCommitReply> decodeTableCommit(std::span<const std::uint8_t> r) {
  if (r.size() < 4 || r[0] != 0 || r[1] != '$') return std::nullopt;
  return ZtCommitReply{r[2], r[3]};
}

std::optional<std::array<std::uint8_t, kModuleEntries>> decodePresence(std::span<const std::uint8_t> r) {
  // One byte per table entry, in table order; bytes beyond them are ignored.
  if (r.size() < 2 + kModuleEntries || r[0] != 0 || r[1] != '&') return std::nullopt;
  std::array<std::uint8_t, kModuleEntries> p{};
  std::copy_n(r.begin() + 2, kModuleEntries, p.begin());
  return p;
}

namespace {
// Reads up to byte 9, so callers must have checked for at least ten bytes.
ZtBlockHeader headerZtModuleProtocol(std::span<const std::uint8_t> r) {
  return ZtBlockHeader{r[3], common::loadU16Le(&r[4]), common::loadU16Le(&r[6]), common::loadU16Le(&r[8])};
}
}  // namespace

std::optional<ZtWriteAck> decodeModuleWriteAck(std::span<const std::uint8_t> r) {
  // The status byte follows the ten-byte header, which makes eleven the shortest valid reply.
  if (r.size() < 11 || r[0] != 0 || r[1] != '\'') return std::nullopt;
  return ZtWriteAck{headerZtModuleProtocol(r), r[10]};
}

std::optional<std::uint16_t> decodeModuleApply(std::span<const std::uint8_t> r) {
  if (r.size() < 12 || r[0] != 0 || r[1] != '(') return std::nullopt;
  return common::loadU16Le(&r[10]);
}

std::optional<ZtReadBlock> decodeModuleRead(std::span<const std::uint8_t> r) {
  if (r.size() < 10 || r[0] != 0 || r[1] != ')') return std::nullopt;
  ZtReadBlock b{headerZtModuleProtocol(r), {}};
  // The data is a view into `r` and is valid only as long as the reply buffer. A reply that
  // announces 128 bytes but brings 100 gives 100, so the receiver has to compare the size with the
  // length.
  b.data = r.subspan(10, std::min<std::size_t>(b.block.length, r.size() - 10));
  return b;
}

std::optional<ZtModuleReply> decodeModuleReply(std::span<const std::uint8_t> r) {
  if (r.size() < 6 || r[0] != 0 || r[1] != '3') return std::nullopt;
  // The data is a view into the reply and is empty when the frame ends after the sub-operation.
  return ZtModuleReply{r[2], common::loadU16Le(&r[3]), r[5], r.subspan(6)};
}

std::optional<ZtSensorValue> decodeSensorValue(std::span<const std::uint8_t> r) {
  const auto m = decodeModuleReply(r);
  if (!m || m->type != kModuleAnalog || m->subOp != 16 || m->data.size() < 5) return std::nullopt;
  const std::uint8_t index = m->data[4];
  // Rejected here because the panel uses the index directly to pick the sensor's frame.
  if (index >= 20) return std::nullopt;
  return ZtSensorValue{m->number, std::bit_cast<float>(common::loadU32Le(m->data.data())), index};
}

std::optional<std::uint16_t> decodeCurrentCheck(std::span<const std::uint8_t> r) {
  const auto m = decodeModuleReply(r);
  if (!m || m->type != kModuleAnalog || m->subOp != 17 || m->data.size() < 2) return std::nullopt;
  return common::loadU16Le(m->data.data());
}

// ---- block plans ------------------------------------------------------------------------------------------

std::vector<ZtBlock> blockPlan(std::size_t size, std::size_t block) {
  std::vector<ZtBlock> plan;
  // A size of zero still gives one full block. ZtPlanTransfer therefore asks once even for a type
  // of unknown size, and ZtModuleWriter clears the plan for an empty image.
  if (size == 0) return {ZtBlock{0, std::uint16_t(block)}};
  // Size 300 with blocks of 128 gives offsets 0, 128 and 256 with lengths 128, 128 and 44. `block`
  // must not be zero, or the loop would not advance, and offsets have to fit 16 bits.
  for (std::size_t at = 0; at < size; at += block)
    plan.push_back(ZtBlock{std::uint16_t(at), std::uint16_t(std::min(block, size - at))});
  return plan;
}

// ---- table write ------------------------------------------------------------------------------------------

Frame ZtTableWriter::start(const ZtModuleTable& table, std::uint32_t time1) {
  // The writer works on its own table, so edits made during the exchange do not mix two states in
  // the blocks.
  m_table = table;
  m_block = 0;
  m_ticks = 0;
  // At least one tick, so a time below 10 does not give a limit of zero; 95 gives 9.
  m_tickLimit = std::max<std::uint32_t>(1, time1 / 10);
  m_retries = 0;
  m_commitCountdown = 5;
  m_progress = 0;
  m_started = true;
  m_result = ZtExchange::Running;
  return current();
}

// The frame follows from the step alone, so a repeat after a timeout or a wrong reply is the same
// frame again.
Frame ZtTableWriter::current() const {
  return m_block == kCommitStep ? tableCommitRequest() : tableBlockRequest(m_block, m_table);
}

std::optional<Frame> ZtTableWriter::onReply(std::span<const std::uint8_t> r) {
  if (!running()) return std::nullopt;
  if (auto ack = decodeTableAck(r)) {
    if (m_block == kCommitStep) return std::nullopt;  // a late block reply while committing
    if (*ack == m_block) {
      // The commit comes only after the last block is acknowledged, so the device is never asked
      // to commit a partly sent table.
      m_block = m_block == kModuleBlocks - 1 ? kCommitStep : std::uint8_t(m_block + 1);
      m_retries = 0;
      ++m_progress;
    } else {
      // A wrong block number repeats the current block. The retry count is compared with its limit
      // only in tick(), so mismatches use up attempts that later timeouts would have had.
      ++m_retries;
    }
    m_ticks = 0;
    return current();
  }
  if (auto c = decodeTableCommit(r)) {
    if (m_block != kCommitStep) return std::nullopt;
    m_ticks = 0;
    if (c->marker != 0xC0) {
      ++m_retries;
      return current();
    }
    if (c->status != 1) {
      // The countdown starts at 5: four bad statuses each send the commit again, and the fifth
      // ends the exchange with a write error.
      if (--m_commitCountdown > 0) {
        ++m_retries;
        return current();
      }
      m_result = ZtExchange::WriteError;
      return std::nullopt;
    }
    ++m_progress;
    m_block = 0;
    m_result = ZtExchange::Done;
  }
  return std::nullopt;
}

std::optional<Frame> ZtTableWriter::tick() {
  if (!running()) return std::nullopt;
  // With a limit of 9 the tenth silent tick acts.
  if (++m_ticks <= m_tickLimit) return std::nullopt;
  m_ticks = 0;
  // Five timeouts repeat the frame and the sixth gives up. An accepted block sets the count back
  // to zero.
  if (++m_retries > 5) {
    m_result = ZtExchange::NoAnswer;
    return std::nullopt;
  }
  return current();
}

// ---- plan transfer ----------------------------------------------------------------------------------------

void ZtPlanTransfer::start(std::uint16_t reportedId, std::uint32_t tickLimit, ZtPlanPeer peer) {
  *this = ZtPlanTransfer{};
  // The assignment above clears the state of an earlier transfer, so the fields can only be set
  // after it.
  m_peer = std::move(peer);
  m_reportedId = reportedId;
  m_tickLimit = std::max<std::uint32_t>(1, tickLimit);
}

// Gives the lowest block not yet received, so gaps are filled in order whatever order the replies
// come in.
std::optional<std::uint8_t> ZtPlanTransfer::missing(const std::array<bool, kModuleBlocks>& got) const {
  for (std::size_t i = 0; i < kModuleBlocks; ++i)
    if (!got[i]) return std::uint8_t(i);
  return std::nullopt;
}

std::optional<Frame> ZtPlanTransfer::tick() {
  if (m_result != ZtExchange::Running) return std::nullopt;
  // Replies that fit the current request set the count back, so only an unbroken run of ticks
  // without one ends the transfer.
  if (++m_ticks > m_tickLimit) {
    m_result = ZtExchange::NoAnswer;
    return std::nullopt;
  }
  switch (m_phase) {
    case Phase::Registered:
      m_interval = 2000;
      // missing() cannot be empty here, because onReply leaves this phase with the reply that
      // fills the last gap. The same holds for the scan phase below.
      return registeredRequest(*missing(m_gotRegistered));
    case Phase::Unregistered:
      m_interval = 2000;
      return scanRequest(*missing(m_gotUnregistered));
    case Phase::Configs:
      // While a block is outstanding, each tick asks for the same block again; otherwise the next
      // module is looked for.
      if (m_reading) return moduleReadRequest(m_table.entry(m_module).type, m_table.entry(m_module).number,
                                              m_plan[m_planStep].offset, m_plan[m_planStep].length);
      return nextModule();
  }
  return std::nullopt;
}

std::optional<Frame> ZtPlanTransfer::nextModule() {
  // Skipped modules follow one another at once; the first one that needs reading asks for its first block.
  while (m_module < kModuleEntries) {
    const ZtModuleEntry e = m_table.entry(m_module);
    // The first empty entry ends the walk, so registered modules have to stand at the front of the
    // table without gaps.
    if (e.type == 0) break;
    m_interval = 2000;
    // A zero checksum means that there is nothing to read, so a local file for this module is
    // removed.
    if (e.configChecksum == 0) {
      if (m_peer.removeFile) m_peer.removeFile(e);
      ++m_module;
      continue;
    }
    const auto local = m_peer.fileChecksum ? m_peer.fileChecksum(e) : std::nullopt;
    // Equal checksums mean that the local file is already current, and the module costs no
    // exchange.
    if (local && *local == e.configChecksum) {
      ++m_module;
      continue;
    }
    // The outdated file goes before the reading starts, so a transfer that breaks off leaves no
    // file and not an old one that looks current.
    if (local && m_peer.removeFile) m_peer.removeFile(e);
    m_size = moduleReadSize(e.type);
    m_plan = blockPlan(m_size);
    m_planStep = 0;
    // At least one block long, because the plan asks for a full block even when the size is zero.
    m_config.assign(std::max<std::size_t>(m_size, kModuleConfigBlock), 0);
    m_reading = true;
    m_progress = 0;
    m_progressMax = m_plan.size();
    m_ticks = 0;
    return moduleReadRequest(e.type, e.number, m_plan[0].offset, m_plan[0].length);
  }
  m_result = ZtExchange::Done;
  return std::nullopt;
}

std::optional<Frame> ZtPlanTransfer::onReply(std::span<const std::uint8_t> r) {
  if (m_result != ZtExchange::Running || r.size() < 2 || r[0] != 0) return std::nullopt;
  // The operation must belong to the current phase, so a late reply from an earlier phase is
  // dropped.
  if (r[1] == ' ' && m_phase == Phase::Registered) {
    const auto p = decodeEntryPair(r);
    if (!p || p->block >= kModuleBlocks) return std::nullopt;
    m_ticks = 0;
    // A repeated block is not stored or counted again but still leads to the next request. Block 3
    // fills entries 6 and 7.
    if (!m_gotRegistered[p->block]) {
      m_gotRegistered[p->block] = true;
      m_table.setEntry(2 * p->block, p->entries[0]);
      m_table.setEntry(2 * p->block + 1, p->entries[1]);
      ++m_progress;
    }
    if (const auto next = missing(m_gotRegistered)) return registeredRequest(*next);
    // The identifier is set only now, with all blocks in, and before saving, so the saved table
    // carries it. If saving fails, the transfer ends before any module file is touched.
    m_table.setIdentifier(m_reportedId);
    if (m_peer.saveTable && !m_peer.saveTable(m_table)) {
      m_result = ZtExchange::FileError;
      return std::nullopt;
    }
    m_phase = Phase::Unregistered;
    m_progress = 0;
    m_interval = 100;
    return std::nullopt;
  }
  if (r[1] == '!' && m_phase == Phase::Unregistered) {
    const auto p = decodeEntryPair(r);
    if (!p || p->block >= kModuleBlocks) return std::nullopt;
    m_ticks = 0;
    if (!m_gotUnregistered[p->block]) {
      m_gotUnregistered[p->block] = true;
      if (m_peer.storeUnregistered) {
        m_peer.storeUnregistered(2 * p->block, p->entries[0]);
        m_peer.storeUnregistered(2 * p->block + 1, p->entries[1]);
      }
      ++m_progress;
    }
    // The next request is left to tick() and not returned at once, unlike in the registered phase.
    m_interval = 100;
    if (!missing(m_gotUnregistered)) {
      m_phase = Phase::Configs;
      m_progress = 0;
      m_module = 0;
      m_reading = false;
    }
    return std::nullopt;
  }
  if (r[1] == ')' && m_phase == Phase::Configs && m_reading) {
    const auto b = decodeModuleRead(r);
    const ZtModuleEntry e = m_table.entry(m_module);
    // The whole header has to match the outstanding request; otherwise a late copy of the previous
    // block could be stored at the wrong offset.
    const ZtBlock want = m_plan[m_planStep];
    if (!b || b->block.type != e.type || b->block.number != e.number || b->block.offset != want.offset ||
        b->block.length != want.length || b->data.size() < want.length)
      return std::nullopt;  // asked again at the next tick
    m_ticks = 0;
    // Stays inside the buffer: decodeModuleRead cuts the data to the announced length, which was
    // just found equal to the planned one.
    std::copy(b->data.begin(), b->data.end(), m_config.begin() + want.offset);
    ++m_progress;
    m_interval = 100;
    if (++m_planStep < m_plan.size()) return std::nullopt;
    // The file: the entry's checksum, then the first size - 2 bytes read (nothing for an unknown type).
    std::vector<std::uint8_t> file;
    // The test also keeps m_size - 2 from wrapping below zero. For a size of 300 the file has 2 +
    // 298 bytes, so the last two bytes read are left out.
    if (m_size >= 2) {
      file = {std::uint8_t(e.configChecksum), std::uint8_t(e.configChecksum >> 8)};
      file.insert(file.end(), m_config.begin(), m_config.begin() + std::ptrdiff_t(m_size - 2));
    }
    if (m_peer.writeFile) m_peer.writeFile(e, file);  // a file that cannot be written is skipped
    // tick() indexes the plan only while m_reading is set, so the flag is cleared together with
    // the plan. The next tick then moves on to the following module.
    m_reading = false;
    m_plan.clear();
    m_size = 0;
    ++m_module;
    m_progress = 0;
    return std::nullopt;
  }
  return std::nullopt;
}

// ---- module write -----------------------------------------------------------------------------------------

Frame ZtModuleWriter::start(std::uint8_t type, std::uint16_t number, std::vector<std::uint8_t> image,
                            int timeoutLimit, bool resendOnTimeout) {
  m_type = type;
  m_number = number;
  m_image = std::move(image);
  m_plan = blockPlan(m_image.size());
  // Without data there are no blocks to send, and current() goes straight to the apply request.
  if (m_image.empty()) m_plan.clear();
  m_step = 0;
  m_refusals = 5;
  m_timeouts = 0;
  m_timeoutLimit = timeoutLimit;
  m_resend = resendOnTimeout;
  m_checksum = 0;
  m_started = true;
  m_result = ZtExchange::Running;
  return current();
}

Frame ZtModuleWriter::current() const {
  // The apply request is the step after the last block, so m_step may equal the plan's size but
  // must not be used as an index then.
  if (m_step >= m_plan.size()) return moduleApplyRequest(m_type, m_number);
  const ZtBlock b = m_plan[m_step];
  return moduleWriteRequest(m_type, m_number, b.offset,
                            std::span<const std::uint8_t>(m_image.data() + b.offset, b.length));
}

// The five refusals are shared by the whole write and are not given back by an accepted block. No
// frame is returned with a refusal, so a repeat comes only from tick().
void ZtModuleWriter::refused() {
  if (--m_refusals <= 0) m_result = ZtExchange::WriteError;
}

std::optional<Frame> ZtModuleWriter::onReply(std::span<const std::uint8_t> r) {
  if (!running()) return std::nullopt;
  if (auto ack = decodeModuleWriteAck(r)) {
    // The step is compared first because the plan has no element for the apply step. A write reply
    // that arrives during that step therefore counts as a refusal.
    const bool match = m_step < m_plan.size() && ack->block.type == m_type && ack->block.number == m_number &&
                       ack->block.offset == m_plan[m_step].offset && ack->block.length == m_plan[m_step].length &&
                       ack->status == 1;
    if (!match) {
      refused();
      return std::nullopt;
    }
    ++m_step;
    m_timeouts = 0;
    return current();
  }
  if (auto sum = decodeModuleApply(r)) {
    if (m_step < m_plan.size()) return std::nullopt;  // not asked yet
    // A zero checksum is the module's refusal to apply; any other value is kept as the result.
    if (*sum == 0) {
      refused();
      return std::nullopt;
    }
    m_checksum = *sum;
    m_result = ZtExchange::Done;
  }
  return std::nullopt;
}

std::optional<Frame> ZtModuleWriter::tick() {
  if (!running()) return std::nullopt;
  // Counts since the last accepted block. With a limit of 3 the fourth tick ends the write, and a
  // refusal does not restart the count.
  if (++m_timeouts > m_timeoutLimit) {
    m_result = ZtExchange::NoAnswer;
    return std::nullopt;
  }
  // Without resending, tick() only measures the time and the caller just waits for the reply.
  if (!m_resend) return std::nullopt;
  return current();
}

}  // namespace devices::zt
