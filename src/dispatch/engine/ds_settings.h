// The profile's dispatcher settings: ds.cfg (six blocks and the linked gate device), dsqueues.cfg, dstrace.cfg,
// dsmulticall.cfg, the model that reads and writes them and the engine-wide values taken from it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"
#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

class DsNet;

inline constexpr std::size_t kDsCfgSize = 373, kDsCfgLinkedSize = 446;
inline constexpr std::uint32_t kDsQueuesMagic = 0x01DEFC45;
inline constexpr std::size_t kDsQueueRecordSize = 24, kDsMultiCallSize = 8, kDsTraceSize = 10;
inline constexpr std::size_t kDsCodeSlot = 12;

struct DsQuickDial {
  std::uint32_t used = 0;
  phone_number_t number{};
  bool operator==(const DsQuickDial&) const = default;
};

struct ds_queue_config_t {
  phone_number_t number{};
  std::uint8_t strategy = 0;
  std::uint16_t max_wait_s = 0;
  std::uint16_t agent_tout_s = 0;
  std::uint8_t on_busy = 0;
  std::uint8_t on_timeout = 0;
  phone_number_t failover{};
  std::uint8_t call_kind = 0;
  std::string agents;  // agent numbers separated by commas
  bool operator==(const ds_queue_config_t&) const = default;
};

struct ds_multicall_cfg_t {
  phone_number_t number{};
  std::uint8_t call_kind = 0;
  std::uint8_t group = 0;
  bool operator==(const ds_multicall_cfg_t&) const = default;
};

struct DsSettings {
  // general block
  std::uint8_t num_digits = 0;
  std::array<DsQuickDial, 10> quick_dial{};
  // timing block
  std::uint8_t retries = 0;
  std::uint16_t scan_tout_ms = 0;
  std::uint16_t scan_tout_inc_ms = 0;
  std::uint8_t use_knet_tout = 0;
  // codes block
  std::uint8_t codes_enabled = 0, code_prefix = 0, code_len = 0, gs_off_group = 0;
  std::array<std::array<char, kDsCodeSlot>, 7> codes{};  // gs_on, gs_off, gs_off_grp, rt_off, multicall, ..._grp, notice_grp
  std::uint8_t code_perm_mask = 0;
  // stat_files block
  std::uint8_t stat_counts_set = 0, stat_err_files = 0, stat_sanity_files = 0, stat_trace1_files = 0,
               stat_trace2_files = 0;
  // radio block
  std::uint8_t rt_mode = 0;
  std::uint16_t keep_carrier_s = 0;
  std::uint8_t subs_rt_mode = 0;
  std::vector<ds_queue_config_t> queues;
  std::array<std::uint8_t, 11> options{};
  std::array<std::uint8_t, kDsTraceSize> trace{};
  std::vector<ds_multicall_cfg_t> multicalls;
  // The gate device (a copy of its device-table record); none: the engine chooses.
  std::optional<common::DeviceRecord> linked_device;

  bool easyTransfer() const { return (options[0] & 1) != 0; }
};

// The four files of a profile folder (empty folder: the names alone).
struct DsSettingsFiles {
  std::string dsCfg, queues, trace, multicall;
};
DsSettingsFiles dsSettingsFilesIn(const std::string& profileFolder);

// Zeroes the general, timing, codes, stat_files and radio blocks and empties the queues.
void DsSettingsReset(DsSettings& s);
// Reset, then the defaults (5 digits, 4 retries, 1500/350 ms, ...).
void DsSettingsDefaults(DsSettings& s);
// The device table is 1-based (slot 0 is not a device).
using DsDeviceTable = std::span<const common::DeviceRecord>;

// Over bytes (a null pointer: the file does not open).
void decodeDsCfg(std::span<const std::uint8_t> bytes, DsSettings& s, DsDeviceTable table);
void decodeDsQueues(std::span<const std::uint8_t> bytes, std::vector<ds_queue_config_t>& queues);
int decodeDsTrace(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, kDsTraceSize>& trace);
void decodeDsMultiCalls(std::span<const std::uint8_t> bytes, std::vector<ds_multicall_cfg_t>& list);
std::vector<std::uint8_t> encodeDsCfg(const DsSettings& s);
std::vector<std::uint8_t> encodeDsQueues(const std::vector<ds_queue_config_t>& queues);
std::vector<std::uint8_t> encodeDsMultiCalls(const std::vector<ds_multicall_cfg_t>& list);

// Defaults, then ds.cfg and dsqueues.cfg when they open (the digit count held to 2..11).
void DsSettingsLoad(DsSettings& s, const DsSettingsFiles& f, DsDeviceTable table);
// A new model: empty lists, no linked device, loaded.
void DsSettingsCreate(DsSettings& s, const DsSettingsFiles& f, DsDeviceTable table);
// ds.cfg and dsqueues.cfg through temporary files; a file that cannot be written is skipped.
void DsSettingsSave(const DsSettings& s, const DsSettingsFiles& f);
int DsSettingsLoadTrace(DsSettings& s, const DsSettingsFiles& f);
void DsSettingsSaveTrace(const DsSettings& s, const DsSettingsFiles& f);
void DsSettingsLoadMultiCalls(DsSettings& s, const DsSettingsFiles& f);
void DsSettingsSaveMultiCalls(const DsSettings& s, const DsSettingsFiles& f);

// The engine-wide values (their values before the first apply in parentheses).
struct DsGlobals {
  std::atomic<std::uint8_t> retries{5};
  std::atomic<std::uint16_t> scan_tout_ms{1500};
  std::atomic<std::uint16_t> scan_tout_inc_ms{1000};
  std::atomic<std::uint8_t> use_knet_tout{1};
};
DsGlobals& dsGlobals();
// Attempts held to 1..100.
std::uint8_t dsClampRetries(int n);
// The keep-alive unit of a keep-alive time and a retry count: time / retries, held to 1..255.
std::uint8_t dsTimeoutUnit(unsigned keepAliveSeconds, int retries);

// Load, then the digit count, retries, time-outs and the engine's gate from the model (a gate the engine holds
// stays when it is a record of the table named as the stored one).
void DsSettingsApply(DsSettings& s, const DsSettingsFiles& f, DsDeviceTable table, DsNet& engine);

}  // namespace dispatch::engine
