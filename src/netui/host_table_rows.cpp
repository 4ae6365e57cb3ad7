// Rows and texts of the host, ARP, ping and host test windows.
#include "netui/host_table_rows.h"

#include <cstdio>

#include "app/profile/device_table.h"
#include "common/typed_values.h"
#include "common/c_numbers.h"
#include "common/device_names.h"

namespace netui {
namespace {

// Builds the text cells of the remote host, local host and ARP grids, formats loss percentages,
// and checks the address typed for a host test. Each row builder walks its table's slots, skips
// the free ones, stops at the table's count and looks the entry up in the device table for a model
// and name. Cells are pushed in the order of the column headings in host_table_windows.cpp, so the
// two must change together. No state is kept between calls.
std::string rowIp4(const char* fmt, const std::array<std::uint8_t, 4>& a) {
  char b[40];
  std::snprintf(b, sizeof b, fmt, a[0], a[1], a[2], a[3]);
  return b;
}

std::string mac6(const char* fmt, const std::array<std::uint8_t, 6>& m) {
  char b[48];
  std::snprintf(b, sizeof b, fmt, m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

// Model name and name of the device at `index` ("  " twice when there is none).
void deviceCells(std::vector<std::string>& row, const app::DeviceTables& devices, std::int32_t index) {
  // Both branches add two cells, so the columns after them keep their place when no device is
  // found.
  if (const auto* d = devices.device(index)) {
    row.push_back("  " + common::GetDeviceModelName(*d));
    row.push_back("  " + d->nameText());
  } else {
    row.push_back("  ");
    row.push_back("  ");
  }
}

// The device whose network address is the first three bytes of `internal` with board 1.
std::int32_t boardOf(const app::DeviceTables& devices, const std::array<std::uint8_t, 4>& internal) {
  return devices.FindDeviceIndexByAddress({internal[0], internal[1], internal[2], 1});
}

}  // namespace

GridRows RemoteHostRows(const net::HostTables& hosts, const app::DeviceTables& devices) {
  GridRows rows;
  std::size_t n = 0;
  for (const auto& h : hosts.remote) {
    // `n` counts used entries, not slots: with slots used, free, used and a count of 2, the third
    // slot still gets its row.
    if (n >= hosts.remoteCount) break;
    if (!h.used) continue;
    ++n;
    std::vector<std::string> row{"  " + std::to_string(n)};
    deviceCells(row, devices, boardOf(devices, h.internal));
    row.push_back(rowIp4("  %d.%d.%d.%d", h.ip));
    row.push_back(rowIp4("  %d.%d.%d.%d", h.internal));
    row.push_back(" " + std::to_string(h.askCount));
    row.push_back(" " + std::to_string(h.answerCount));
    rows.push_back(std::move(row));
  }
  return rows;
}

GridRows LocalHostRows(const net::HostTables& hosts, const app::DeviceTables& devices) {
  GridRows rows;
  std::size_t n = 0;
  for (const auto& h : hosts.local) {
    if (n >= hosts.localCount) break;
    if (!h.used) continue;
    ++n;
    std::vector<std::string> row{"  " + std::to_string(n)};
    const std::int32_t index = h.announcedInternal[0] != 0 ? boardOf(devices, h.learnedInternal)
                                                            : devices.FindDeviceIndexByAddress(h.announcedInternal);
    deviceCells(row, devices, index);
    row.push_back(mac6("  %02X:%02X:%02X:%02X:%02X:%02X", h.mac));
    row.push_back(rowIp4("  %d.%d.%d.%d", h.ip));
    // The address shown is the learned one; the announced one serves only the device lookup above.
    row.push_back(rowIp4("  %d.%d.%d.%d", h.learnedInternal));
    row.push_back(" " + std::to_string(h.askCount));
    row.push_back(" " + std::to_string(h.answerCount));
    rows.push_back(std::move(row));
  }
  return rows;
}

GridRows ArpRows(const net::ArpTable& arp, const app::DeviceTables& devices) {
  GridRows rows;
  std::size_t n = 0;
  for (const auto& e : arp.entries()) {
    if (n >= arp.count()) break;
    if (!e.used) continue;
    ++n;
    // The three empty cells hold the places of model, name and network address; they stay empty
    // when no device has the IP.
    std::vector<std::string> row{std::to_string(n), "", "", ""};
    // The last device of the table with this IP names the entry.
    for (std::int64_t i = 1; i <= devices.DeviceCount; ++i) {
      const auto* d = devices.device(i);
      if (!d || d->ip != e.ip) continue;
      row[1] = "  " + common::GetDeviceModelName(*d);
      row[2] = "  " + d->nameText();
      row[3] = rowIp4(" %d.%d.%d.%d ", d->net_address);
    }
    row.push_back(rowIp4(" %d.%d.%d.%d ", e.ip));
    row.push_back(mac6(" %02X:%02X:%02X:%02X:%02X:%02X ", e.mac));
    row.push_back(" " + std::to_string(e.asks));
    row.push_back(" " + std::to_string(e.answers));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string PingLossText(std::uint32_t sent, std::uint32_t received) {
  // The subtraction is done in double because an unsigned one would wrap when `received` exceeds
  // `sent`. 4 sent and 3 received give 25.0.
  const double loss = sent ? (double(sent) - double(received)) * 100.0 / double(sent) : 0.0;
  return common::formatC("%5.1f", loss);
}

std::string HostTestLossText(std::uint32_t sent, std::uint32_t received) {
  if (sent == 0) return {};
  // 8 sent and 7 received give 12.500; the clamp keeps extra answers from showing as a negative
  // loss.
  const double loss = received > sent ? 0.0 : (double(sent) - double(received)) * 100.0 / double(sent);
  return common::formatC("%8.3f", loss);
}

std::optional<std::array<std::uint8_t, 4>> ParseHostTestAddress(const std::string& text) {
  const auto a = common::readTypedIp4(text);
  if (!a || (*a)[0] == 0 || (*a)[3] == 0) return std::nullopt;
  return a;
}

}  // namespace netui
