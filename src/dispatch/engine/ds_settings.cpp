/*
 * Converts the dispatcher settings to and from their configuration files and puts them into
 * effect. Loading starts from defaults and lays over them whatever the files hold, so missing
 * files or cut-off blocks of ds.cfg leave defaults standing; the trace and multi-call files have
 * loaders of their own. The encode and decode functions come in pairs that share fixed offsets and
 * must be changed together. DsSettingsApply() ties it together: it loads, copies the scan values
 * into the process-wide globals and hands the linked device to the engine as its gate.
 */
#include "dispatch/engine/ds_settings.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::engine {

namespace {

// Sizes of the ds.cfg blocks; the 128 reserved bytes lie between the options and the linked-device
// flag.
constexpr std::size_t kGeneralSize = 124, kTimingSize = 8, kCodesSize = 89, kStatFilesSize = 5, kRadioSize = 4,
                      kOptionsSize = 11, kDsCfgReserved = 128;
constexpr std::size_t kGeneralAt = 0, kTimingAt = 124, kCodesAt = 132, kStatFilesAt = 221, kRadioAt = 226,
                      kOptionsAt = 230, kPresentAt = 369;
// These checks tie the offsets to the sizes, so a resized block fails to compile instead of
// shifting its neighbours. For example, the codes start at 132 and take 89 bytes, which puts the
// file counts at 221.
static_assert(kTimingAt == kGeneralAt + kGeneralSize && kCodesAt == kTimingAt + kTimingSize);
static_assert(kStatFilesAt == kCodesAt + kCodesSize && kRadioAt == kStatFilesAt + kStatFilesSize);
static_assert(kOptionsAt == kRadioAt + kRadioSize && kPresentAt == kOptionsAt + kOptionsSize + kDsCfgReserved);
// The linked-device part is 73 bytes: node id 2, type 2, address 4, name length 1, name 64.
static_assert(kDsCfgSize == kPresentAt + 4 && kDsCfgLinkedSize == kDsCfgSize + 2 + 2 + 4 + 1 + 64);

const char* const kDsDefaultCodes[7] = {"80", "81", "82", "83", "84", "85", "86"};

void putNumber(std::uint8_t* p, const phone_number_t& n) { std::copy(n.begin(), n.end(), p); }
phone_number_t getNumber(const std::uint8_t* p) {
  phone_number_t n;
  std::copy_n(p, 6, n.begin());
  return n;
}

void encodeGeneral(const DsSettings& s, std::uint8_t* p) {
  p[0] = s.num_digits;
  for (std::size_t i = 0; i < 10; ++i) {
    // Each slot is 12 bytes: a 4-byte used flag, a 6-byte number and 2 bytes left zero. Slot 9
    // starts at 112 and ends at 124, the size of the block.
    std::uint8_t* q = p + 4 + 12 * i;
    common::storeU32Le(q, s.quick_dial[i].used);
    putNumber(q + 4, s.quick_dial[i].number);
  }
}
void decodeGeneral(DsSettings& s, const std::uint8_t* p) {
  // The digit count is clamped on reading; the other fields of this block are taken as stored.
  s.num_digits = dsClampDigits(p[0]);
  for (std::size_t i = 0; i < 10; ++i) {
    const std::uint8_t* q = p + 4 + 12 * i;
    s.quick_dial[i].used = common::loadU32Le(q);
    s.quick_dial[i].number = getNumber(q + 4);
  }
}
void encodeTiming(const DsSettings& s, std::uint8_t* p) {
  p[0] = s.retries;
  // Byte 1 is left out, which keeps the two 16-bit values at even offsets; the radio block has no
  // such gap and stores its value from byte 1.
  common::storeU16Le(p + 2, s.scan_tout_ms);
  common::storeU16Le(p + 4, s.scan_tout_inc_ms);
  p[6] = s.use_knet_tout;
}
void decodeTiming(DsSettings& s, const std::uint8_t* p) {
  s.retries = p[0];
  s.scan_tout_ms = common::loadU16Le(p + 2);
  s.scan_tout_inc_ms = common::loadU16Le(p + 4);
  s.use_knet_tout = p[6];
}
void encodeCodes(const DsSettings& s, std::uint8_t* p) {
  p[0] = s.codes_enabled;
  p[1] = s.code_prefix;
  p[2] = s.code_len;
  p[3] = s.gs_off_group;
  for (std::size_t i = 0; i < 7; ++i) std::memcpy(p + 4 + kDsCodeSlot * i, s.codes[i].data(), kDsCodeSlot);
  p[88] = s.code_perm_mask;
}
void decodeCodes(DsSettings& s, const std::uint8_t* p) {
  s.codes_enabled = p[0];
  s.code_prefix = p[1];
  s.code_len = p[2];
  s.gs_off_group = p[3];
  for (std::size_t i = 0; i < 7; ++i) std::memcpy(s.codes[i].data(), p + 4 + kDsCodeSlot * i, kDsCodeSlot);
  s.code_perm_mask = p[88];
}
void encodeStatFiles(const DsSettings& s, std::uint8_t* p) {
  p[0] = s.stat_counts_set;
  p[1] = s.stat_err_files;
  p[2] = s.stat_sanity_files;
  p[3] = s.stat_trace1_files;
  p[4] = s.stat_trace2_files;
}
void decodeStatFiles(DsSettings& s, const std::uint8_t* p) {
  s.stat_counts_set = p[0];
  s.stat_err_files = p[1];
  s.stat_sanity_files = p[2];
  s.stat_trace1_files = p[3];
  s.stat_trace2_files = p[4];
}
void encodeRadio(const DsSettings& s, std::uint8_t* p) {
  p[0] = s.rt_mode;
  common::storeU16Le(p + 1, s.keep_carrier_s);
  p[3] = s.subs_rt_mode;
}
void decodeRadio(DsSettings& s, const std::uint8_t* p) {
  s.rt_mode = p[0];
  s.keep_carrier_s = common::loadU16Le(p + 1);
  s.subs_rt_mode = p[3];
}

// All 64 bytes count, including those behind the name's end, so records whose padding differs are
// not the same name.
bool sameName(const std::array<std::uint8_t, 64>& a, const std::uint8_t* b) { return std::memcmp(a.data(), b, 64) == 0; }

// The fields by which ds.cfg names its linked device.
bool sameDsIdentity(const common::DeviceRecord& a, const common::DeviceRecord& b) {
  // node_id is not compared, so several records of the device table can share one identity;
  // DsSettingsApply() deals with that case.
  return a.type_code == b.type_code && a.reported_address == b.reported_address && sameName(a.name, b.name.data());
}

std::optional<std::vector<std::uint8_t>> readDsFile(const std::string& path) { return common::readWholeFile(path); }

}  // namespace

DsSettingsFiles dsSettingsFilesIn(const std::string& folder) {
  return {common::joinPath(folder, "ds.cfg"), common::joinPath(folder, "dsqueues.cfg"),
          common::joinPath(folder, "dstrace.cfg"), common::joinPath(folder, "dsmulticall.cfg")};
}

// Leaves options, linked_device, trace and multicalls as they are; a caller that needs them empty
// has to clear them itself.
void DsSettingsReset(DsSettings& s) {
  s.num_digits = 0;
  s.quick_dial = {};
  s.retries = 0;
  s.scan_tout_ms = s.scan_tout_inc_ms = 0;
  s.use_knet_tout = 0;
  s.codes_enabled = s.code_prefix = s.code_len = s.gs_off_group = 0;
  s.codes = {};
  s.code_perm_mask = 0;
  s.stat_counts_set = s.stat_err_files = s.stat_sanity_files = s.stat_trace1_files = s.stat_trace2_files = 0;
  s.rt_mode = 0;
  s.keep_carrier_s = 0;
  s.subs_rt_mode = 0;
  s.queues.clear();
}

void DsSettingsDefaults(DsSettings& s) {
  DsSettingsReset(s);
  s.num_digits = kDsDigitsDefault;
  s.retries = 4;
  s.scan_tout_ms = 1500;
  s.scan_tout_inc_ms = 350;
  s.use_knet_tout = 1;
  s.code_prefix = 7;
  s.code_len = 2;
  // Copies two characters without a terminator, matching code_len 2; the rest of each slot is zero
  // from the reset.
  for (std::size_t i = 0; i < 7; ++i) std::memcpy(s.codes[i].data(), kDsDefaultCodes[i], 2);
  s.rt_mode = 255;
  s.keep_carrier_s = 300;
  s.subs_rt_mode = 255;
  s.options = {};
}

// Reads each block only if the file holds all of it, and otherwise keeps what `s` had. A file of
// 200 bytes yields the general and timing blocks, but the codes need 221 bytes and keep their
// earlier values.
void decodeDsCfg(std::span<const std::uint8_t> b, DsSettings& s, DsDeviceTable table) {
  const std::uint8_t* p = b.data();
  auto whole = [&](std::size_t at, std::size_t n) { return b.size() >= at + n; };
  if (whole(kGeneralAt, kGeneralSize)) decodeGeneral(s, p + kGeneralAt);
  if (whole(kTimingAt, kTimingSize)) decodeTiming(s, p + kTimingAt);
  if (whole(kCodesAt, kCodesSize)) decodeCodes(s, p + kCodesAt);
  if (whole(kStatFilesAt, kStatFilesSize)) decodeStatFiles(s, p + kStatFilesAt);
  if (whole(kRadioAt, kRadioSize)) decodeRadio(s, p + kRadioAt);
  if (whole(kOptionsAt, kOptionsSize)) std::memcpy(s.options.data(), p + kOptionsAt, kOptionsSize);
  // Cleared before the early return, so a file without a linked device, or one that no longer
  // matches the table, leaves none set.
  s.linked_device.reset();
  // The flag alone is not enough: the 73 bytes behind the fixed 373 must be there too, 446 in all.
  if (!whole(kPresentAt, 4) || common::loadU32Le(p + kPresentAt) == 0 || !whole(kDsCfgSize, 73)) return;
  const std::uint8_t* d = p + kDsCfgSize;
  // The node id stored in the first two bytes is not used for matching; type, address and name
  // decide.
  const std::uint16_t type = common::loadU16Le(d + 2);
  const std::uint8_t* addr = d + 4;
  const std::uint8_t* name = d + 9;
  for (std::size_t i = 1; i < table.size(); ++i) {
    const common::DeviceRecord& r = table[i];
    if (r.type_code == type && std::equal(r.reported_address.begin(), r.reported_address.end(), addr) &&
        sameName(r.name, name))
      s.linked_device = r;  // the last match wins
  }
}

std::vector<std::uint8_t> encodeDsCfg(const DsSettings& s) {
  // The file is longer only when a device is linked. The zero fill matters, since the encoders
  // skip gaps and reserved bytes and the flag stays 0 without a linked device.
  std::vector<std::uint8_t> out(s.linked_device ? kDsCfgLinkedSize : kDsCfgSize, 0);
  std::uint8_t* p = out.data();
  encodeGeneral(s, p + kGeneralAt);
  encodeTiming(s, p + kTimingAt);
  encodeCodes(s, p + kCodesAt);
  encodeStatFiles(s, p + kStatFilesAt);
  encodeRadio(s, p + kRadioAt);
  std::memcpy(p + kOptionsAt, s.options.data(), kOptionsSize);
  if (s.linked_device) {
    const common::DeviceRecord& r = *s.linked_device;
    common::storeU32Le(p + kPresentAt, 1);
    std::uint8_t* d = p + kDsCfgSize;
    common::storeU16Le(d, r.node_id);
    common::storeU16Le(d + 2, r.type_code);
    std::copy(r.reported_address.begin(), r.reported_address.end(), d + 4);
    d[8] = r.name_size;
    std::copy(r.name.begin(), r.name.end(), d + 9);
  }
  return out;
}

// Appends to `queues` without clearing it; DsSettingsLoad() empties the list beforehand through
// the defaults. A wrong magic adds nothing, and a file cut off midway keeps the complete records
// before the cut.
void decodeDsQueues(std::span<const std::uint8_t> bytes, std::vector<ds_queue_config_t>& queues) {
  common::ByteReader r(bytes);
  const auto magic = r.readU32Le();
  if (!magic || *magic != kDsQueuesMagic) return;
  const auto version = r.readU32Le();
  const auto count = r.readU32Le();
  if (!version || !count) return;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto rec = r.readBytes(kDsQueueRecordSize);
    const auto len = r.readU32Le();
    // Checking the text length here is what allows the read of the agents text below to be used
    // without a test of its own.
    if (!rec || !len || !r.has(*len)) return;
    const std::uint8_t* p = rec->data();
    ds_queue_config_t q;
    q.number = getNumber(p);
    q.strategy = p[6];
    q.max_wait_s = common::loadU16Le(p + 8);
    q.agent_tout_s = common::loadU16Le(p + 10);
    q.on_busy = p[12];
    q.on_timeout = p[13];
    q.failover = getNumber(p + 14);
    q.call_kind = p[20];
    const auto text = r.readBytes(*len);
    q.agents.assign(text->begin(), text->end());
    queues.push_back(std::move(q));
  }
}

std::vector<std::uint8_t> encodeDsQueues(const std::vector<ds_queue_config_t>& queues) {
  std::vector<std::uint8_t> out(12);
  common::storeU32Le(out.data(), kDsQueuesMagic);
  // The second header word is the version. The decoder needs it to be present but does not compare
  // its value.
  common::storeU32Le(out.data() + 4, 1);
  common::storeU32Le(out.data() + 8, std::uint32_t(queues.size()));
  for (const auto& q : queues) {
    // Fixed record and text length are built in one zeroed buffer, so the unused bytes of the
    // record are written as 0.
    std::uint8_t rec[kDsQueueRecordSize + 4] = {};
    putNumber(rec, q.number);
    rec[6] = q.strategy;
    common::storeU16Le(rec + 8, q.max_wait_s);
    common::storeU16Le(rec + 10, q.agent_tout_s);
    rec[12] = q.on_busy;
    rec[13] = q.on_timeout;
    putNumber(rec + 14, q.failover);
    rec[20] = q.call_kind;
    common::storeU32Le(rec + kDsQueueRecordSize, std::uint32_t(q.agents.size()));
    out.insert(out.end(), rec, rec + sizeof rec);
    out.insert(out.end(), q.agents.begin(), q.agents.end());
  }
  return out;
}

// The trace is zeroed before the size check, so a short file returns -1 with an empty trace and
// not the previous one. Bytes beyond kDsTraceSize are ignored.
int decodeDsTrace(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, kDsTraceSize>& trace) {
  trace = {};
  if (bytes.size() < kDsTraceSize) return -1;
  std::copy_n(bytes.begin(), kDsTraceSize, trace.begin());
  return 0;
}

void decodeDsMultiCalls(std::span<const std::uint8_t> bytes, std::vector<ds_multicall_cfg_t>& list) {
  list.clear();
  common::ByteReader r(bytes);
  const auto count = r.readU32Le();
  if (!count) return;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto e = r.readBytes(kDsMultiCallSize);
    // Unlike the queues, this list is all or nothing: a count of 5 with only 4 whole records gives
    // an empty list.
    if (!e) {
      list.clear();
      return;
    }
    list.push_back({getNumber(e->data()), (*e)[6], (*e)[7]});
  }
}

std::vector<std::uint8_t> encodeDsMultiCalls(const std::vector<ds_multicall_cfg_t>& list) {
  std::vector<std::uint8_t> out(4);
  common::storeU32Le(out.data(), std::uint32_t(list.size()));
  for (const auto& m : list) {
    out.insert(out.end(), m.number.begin(), m.number.end());
    out.push_back(m.call_kind);
    out.push_back(m.group);
  }
  return out;
}

// The defaults must come first, because the decoders change only what the files contain. Trace and
// multi-call settings are not touched here.
void DsSettingsLoad(DsSettings& s, const DsSettingsFiles& f, DsDeviceTable table) {
  DsSettingsDefaults(s);
  if (const auto b = readDsFile(f.dsCfg)) decodeDsCfg(*b, s, table);
  if (const auto b = readDsFile(f.queues)) decodeDsQueues(*b, s.queues);
}

void DsSettingsCreate(DsSettings& s, const DsSettingsFiles& f, DsDeviceTable table) {
  // Starting from a fresh object also drops an earlier linked device, which DsSettingsLoad() alone
  // would keep if ds.cfg cannot be read.
  s = DsSettings{};
  DsSettingsLoad(s, f, table);
}

// The two files are written one after the other, so an interruption between them can leave a new
// ds.cfg beside the old queue file.
void DsSettingsSave(const DsSettings& s, const DsSettingsFiles& f) {
  common::writeFileAtomic(f.dsCfg, encodeDsCfg(s));
  common::writeFileAtomic(f.queues, encodeDsQueues(s.queues));
}

// Returns -1 for a missing file as well as for a short one; in both cases the trace is all zero.
int DsSettingsLoadTrace(DsSettings& s, const DsSettingsFiles& f) {
  s.trace = {};
  const auto b = readDsFile(f.trace);
  return b ? decodeDsTrace(*b, s.trace) : -1;
}

void DsSettingsSaveTrace(const DsSettings& s, const DsSettingsFiles& f) {
  common::writeFileAtomic(f.trace, std::span<const std::uint8_t>(s.trace));
}

void DsSettingsLoadMultiCalls(DsSettings& s, const DsSettingsFiles& f) {
  // Clearing first means that an unreadable file gives an empty list, not the one loaded before.
  s.multicalls.clear();
  if (const auto b = readDsFile(f.multicall)) decodeDsMultiCalls(*b, s.multicalls);
}

void DsSettingsSaveMultiCalls(const DsSettings& s, const DsSettingsFiles& f) {
  common::writeFileAtomic(f.multicall, encodeDsMultiCalls(s.multicalls));
}

// Created on the first call and shared by the whole process; the scan reads its timeouts from here
// and not from a DsSettings object.
DsGlobals& dsGlobals() {
  static DsGlobals g;
  return g;
}

std::uint8_t dsClampRetries(int n) { return std::uint8_t(std::clamp(n, 1, 100)); }

std::uint8_t dsTimeoutUnit(unsigned keepAliveSeconds, int retries) {
  // The clamp on retries rules out a division by zero, and the outer one keeps the result in a
  // byte and above 0. With 4 retries, 60 seconds give 15, 2 seconds give 1 and 3000 seconds give
  // 255.
  return std::uint8_t(std::clamp<unsigned>(keepAliveSeconds / dsClampRetries(retries), 1, 255));
}

// Reloads `s` from the files, so unsaved changes to the fields they cover are lost. Only the
// global copy of retries is clamped to 1..100; `s` keeps the stored value.
void DsSettingsApply(DsSettings& s, const DsSettingsFiles& f, DsDeviceTable table, DsNet& engine) {
  DsSettingsLoad(s, f, table);
  DsGlobals& g = dsGlobals();
  setDsNumDigits(s.num_digits);
  g.retries = dsClampRetries(s.retries);
  g.use_knet_tout = s.use_knet_tout;
  g.scan_tout_ms = s.scan_tout_ms;
  g.scan_tout_inc_ms = s.scan_tout_inc_ms;
  // ds.cfg names its gate by address, type and name, and the load links the last record so named. When the
  // engine's gate is another record of the table so named (the one the operator chose), that one stays.
  if (const auto gate = engine.gate(); gate && s.linked_device && sameDsIdentity(*gate, *s.linked_device)) {
    // Suppose records 2 and 5 of the table share address, type and name. The load links 5, but if
    // the engine's gate has the node id of record 2, the link is moved back to 2. If no record
    // matches, the loaded link stays.
    for (std::size_t i = 1; i < table.size(); ++i)
      if (table[i].node_id == gate->node_id && sameDsIdentity(table[i], *gate)) {
        s.linked_device = table[i];
        break;
      }
  }
  // Also called when no device is linked, in which case the engine is handed an empty gate.
  engine.setGate(s.linked_device);
}

}  // namespace dispatch::engine
