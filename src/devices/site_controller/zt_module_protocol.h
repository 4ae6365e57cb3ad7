// The expansion module frames on port 11269 (scan '!', registered table ' ', table write '#' / '$',
// presence '&', module configuration read ')' / write ''' / apply '(', output switching '4' and the '3'
// pass-through sub-frames), the module display names, and the three exchanges as machines over their
// timer's ticks: the table write, the plan transfer and the module configuration write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

inline constexpr std::size_t kModuleBlocks = 16;  // table blocks of two entries
inline constexpr std::size_t kModuleConfigBlock = 90;

// ---- entries and names ------------------------------------------------------------------------------------

ZtModuleEntry decodeModuleEntry(std::span<const std::uint8_t, kModuleEntrySize> b);
void encodeModuleEntry(const ZtModuleEntry& e, std::span<std::uint8_t, kModuleEntrySize> out);
using ZtModuleList = std::array<ZtModuleEntry, kModuleEntries>;

// True when version `a` is newer than `b` (major in the low byte first, then the minor byte).
bool moduleVersionNewer(std::uint16_t a, std::uint16_t b);
// ZtModuleTypeName: "ЦТ-086", "ЦТ-086-1", "ЦТ-086-2", "ЦТ-086-?", "ЦТ-087", "ЦТ-089", "ЦТ-091", "ЦТ<type>".
std::string moduleTypeName(std::uint8_t type, std::uint16_t hardware, std::uint16_t software);
// " Аппаратная версия модуля: %d.%02d, программная версия: %d.%02d".
std::string moduleVersionText(const ZtModuleEntry& e);
// The label as UTF-8 (up to its zero, at most 19 characters).
std::string moduleLabelText(const ZtModuleEntry& e);
// " Модуль %s  №%05d  [%s] " and "Настройка модуля %s  №%05d  [%s]".
std::string moduleFrameCaption(const ZtModuleEntry& e);
std::string moduleWindowCaption(const ZtModuleEntry& e);
// "Датчики температуры модуля %s  №%05d  [%s]": the caption the module's sensor list is given.
std::string moduleSensorListCaption(const ZtModuleEntry& e);

// ---- requests ---------------------------------------------------------------------------------------------

Frame scanRequest(std::uint8_t block);             // 00 '!' i 00 00 (unregistered list)
Frame registeredRequest(std::uint8_t block);       // 00 ' ' i 00 00 (registered table)
Frame tableBlockRequest(std::uint8_t block, const ZtModuleTable& table);  // 00 '#' i + entries 2i, 2i+1
Frame tableCommitRequest();                        // 00 '$' C0
Frame moduleReadRequest(std::uint8_t type, std::uint16_t number, std::uint16_t offset, std::uint16_t length);
Frame moduleWriteRequest(std::uint8_t type, std::uint16_t number, std::uint16_t offset,
                         std::span<const std::uint8_t> data);
Frame moduleApplyRequest(std::uint8_t type, std::uint16_t number);
Frame switchOutputRequest(std::uint16_t number, std::uint8_t outputCode, bool on);  // 00 '4' 23 n 1 code 0F/F0
Frame moduleCommand(std::uint8_t type, std::uint16_t number, std::uint8_t subOp,
                    std::span<const std::uint8_t> data = {});
// [00 '3' 22 n 16 kind rom(8) index crc]: the CRC-16 over the 10 bytes from byte 6.
Frame sensorValueRequest(std::uint16_t number, std::uint8_t kind, const std::array<std::uint8_t, 8>& rom,
                         std::uint8_t index);
// [00 '3' 22 n 1 meter step f32].
Frame calibrationRequest(std::uint16_t number, std::uint8_t meter, std::uint8_t step, float reference);
Frame currentCheckRequest(std::uint16_t number);  // [00 '3' 22 n 17]

// ---- replies ----------------------------------------------------------------------------------------------

// '!' and ' ': the block index and its two entries (65 bytes at least).
struct ZtEntryPair {
  std::uint8_t block = 0;
  std::array<ZtModuleEntry, 2> entries{};
};
std::optional<ZtEntryPair> decodeEntryPair(std::span<const std::uint8_t> r);
std::optional<std::uint8_t> decodeTableAck(std::span<const std::uint8_t> r);  // '#' i
struct ZtCommitReply {
  std::uint8_t marker = 0;
  std::uint8_t status = 0;
};
std::optional<ZtCommitReply> decodeTableCommit(std::span<const std::uint8_t> r);  // '$' C0 status
std::optional<std::array<std::uint8_t, kModuleEntries>> decodePresence(std::span<const std::uint8_t> r);  // '&'

struct ZtBlockHeader {
  std::uint8_t type = 0;
  std::uint16_t number = 0, offset = 0, length = 0;
};
struct ZtWriteAck {
  ZtBlockHeader block;
  std::uint8_t status = 0;
};
std::optional<ZtWriteAck> decodeModuleWriteAck(std::span<const std::uint8_t> r);     // ''' (11 bytes)
std::optional<std::uint16_t> decodeModuleApply(std::span<const std::uint8_t> r);     // '(' checksum at 10
struct ZtReadBlock {
  ZtBlockHeader block;
  std::span<const std::uint8_t> data;  // the `length` bytes, or fewer when the datagram is shorter
};
std::optional<ZtReadBlock> decodeModuleRead(std::span<const std::uint8_t> r);  // ')'

// A '3' reply: type, module number, sub-op and what follows.
struct ZtModuleReply {
  std::uint8_t type = 0;
  std::uint16_t number = 0;
  std::uint8_t subOp = 0;
  std::span<const std::uint8_t> data;  // from byte 6
};
std::optional<ZtModuleReply> decodeModuleReply(std::span<const std::uint8_t> r);
struct ZtSensorValue {
  std::uint16_t number = 0;
  float value = 0;
  std::uint8_t index = 0;
};
std::optional<ZtSensorValue> decodeSensorValue(std::span<const std::uint8_t> r);  // 22 / 16, index < 20
std::optional<std::uint16_t> decodeCurrentCheck(std::span<const std::uint8_t> r);  // 22 / 17, u16 at 6

// ---- block plans ------------------------------------------------------------------------------------------

struct ZtBlock {
  std::uint16_t offset = 0, length = 0;
};
// Blocks of at most 90 bytes over `size` bytes (one empty block of 90 for size 0, as the read of an unknown
// module type asks).
std::vector<ZtBlock> blockPlan(std::size_t size, std::size_t block = kModuleConfigBlock);

// ---- the exchanges ----------------------------------------------------------------------------------------

enum class ZtExchange { Running, Done, WriteError, NoAnswer, FileError };

// Writing the registered table: 16 '#' blocks, then the '$' commit; TIME1 / 10 ticks per attempt, 5 retries,
// 5 refused commits.
class ZtTableWriter {
 public:
  static constexpr std::uint8_t kCommitStep = 255;
  // Starts with block 0; returns the first request.
  Frame start(const ZtModuleTable& table, std::uint32_t time1);
  // A '#' or '$' reply: the request to send now (none after the end).
  std::optional<Frame> onReply(std::span<const std::uint8_t> r);
  std::optional<Frame> tick();
  ZtExchange result() const { return m_result; }
  bool running() const { return m_result == ZtExchange::Running && m_started; }
  std::uint8_t block() const { return m_block; }
  int progress() const { return m_progress; }  // 0..17

 private:
  Frame current() const;
  ZtModuleTable m_table;
  std::uint8_t m_block = 0;
  std::uint32_t m_ticks = 0, m_tickLimit = 30;
  int m_retries = 0, m_commitCountdown = 5, m_progress = 0;
  bool m_started = false;
  ZtExchange m_result = ZtExchange::Running;
};

// The plan transfer: the registered table, then the unregistered list, then every module configuration that
// is missing locally or out of date. Blocks are kept by index: a duplicate reply after a resend changes
// nothing, and the table is saved only when all 16 blocks arrived.
struct ZtPlanPeer {
  std::function<std::optional<std::uint16_t>(const ZtModuleEntry&)> fileChecksum;  // nothing: no file
  std::function<void(const ZtModuleEntry&)> removeFile;
  std::function<bool(const ZtModuleEntry&, const std::vector<std::uint8_t>&)> writeFile;
  std::function<bool(ZtModuleTable&)> saveTable;
  std::function<void(std::size_t position, const ZtModuleEntry&)> storeUnregistered;
};

class ZtPlanTransfer {
 public:
  enum class Phase : std::uint8_t { Registered = 255, Unregistered = 170, Configs = 238 };
  // `reportedId`: the table identifier the controller reported; `tickLimit` ticks without progress end it.
  void start(std::uint16_t reportedId, std::uint32_t tickLimit, ZtPlanPeer peer);
  std::optional<Frame> tick();
  std::optional<Frame> onReply(std::span<const std::uint8_t> r);
  ZtExchange result() const { return m_result; }
  Phase phase() const { return m_phase; }
  std::uint32_t intervalMs() const { return m_interval; }
  std::size_t module() const { return m_module; }
  const ZtModuleTable& table() const { return m_table; }
  // Progress of the current phase (blocks or module blocks) and its maximum.
  std::size_t progress() const { return m_progress; }
  std::size_t progressMax() const { return m_progressMax; }

 private:
  std::optional<Frame> nextModule();
  std::optional<std::uint8_t> missing(const std::array<bool, kModuleBlocks>& got) const;
  ZtPlanPeer m_peer;
  ZtModuleTable m_table;
  Phase m_phase = Phase::Registered;
  std::array<bool, kModuleBlocks> m_gotRegistered{}, m_gotUnregistered{};
  std::uint16_t m_reportedId = 0;
  std::uint32_t m_ticks = 0, m_tickLimit = 1, m_interval = 2000;
  std::size_t m_module = 0, m_progress = 0, m_progressMax = 16;
  std::vector<ZtBlock> m_plan;
  std::size_t m_planStep = 0, m_size = 0;
  bool m_reading = false;
  std::vector<std::uint8_t> m_config;
  ZtExchange m_result = ZtExchange::Running;
};

// Writing one module's configuration: the image in blocks of 90 (''') and the apply request ('('). Five
// refusals end it with WriteError. A time-out tick either resends (limit 5) or only counts (limit 3, the
// serial module).
class ZtModuleWriter {
 public:
  Frame start(std::uint8_t type, std::uint16_t number, std::vector<std::uint8_t> image, int timeoutLimit,
              bool resendOnTimeout);
  std::optional<Frame> onReply(std::span<const std::uint8_t> r);
  std::optional<Frame> tick();
  ZtExchange result() const { return m_result; }
  bool running() const { return m_started && m_result == ZtExchange::Running; }
  std::uint16_t checksum() const { return m_checksum; }  // of the apply reply
  std::size_t step() const { return m_step; }            // blocks accepted; plan size = the apply step
  std::size_t steps() const { return m_plan.size() + 1; }

 private:
  Frame current() const;
  void refused();
  std::uint8_t m_type = 0;
  std::uint16_t m_number = 0, m_checksum = 0;
  std::vector<std::uint8_t> m_image;
  std::vector<ZtBlock> m_plan;
  std::size_t m_step = 0;
  int m_refusals = 5, m_timeouts = 0, m_timeoutLimit = 5;
  bool m_resend = true, m_started = false;
  ZtExchange m_result = ZtExchange::Running;
};

}  // namespace devices::zt
