// The rows the host table, local host table and ARP table windows show, the ping window's loss text and the
// host test's address check and loss texts: plain code over the transport's tables and the device table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/arp_table.h"
#include "net/host_tables.h"

namespace app {
class DeviceTables;
}

namespace netui {

using GridRows = std::vector<std::vector<std::string>>;  // Windows-1251 cells, one vector a row

// The caller holds the table's lock. Rows of the used entries, up to the table's count.
GridRows RemoteHostRows(const net::HostTables& hosts, const app::DeviceTables& devices);
GridRows LocalHostRows(const net::HostTables& hosts, const app::DeviceTables& devices);
GridRows ArpRows(const net::ArpTable& arp, const app::DeviceTables& devices);

// "%5.1f" of (sent - received) * 100 / sent; 0 when nothing was sent.
std::string PingLossText(std::uint32_t sent, std::uint32_t received);

// The host test's loss of one row: empty when nothing was sent, "%8.3f" otherwise (0 when more came back).
std::string HostTestLossText(std::uint32_t sent, std::uint32_t received);

// A typed address (four parts of digits 0..255, blanks around it) whose first and last parts are not 0;
// empty otherwise.
std::optional<std::array<std::uint8_t, 4>> ParseHostTestAddress(const std::string& text);

}  // namespace netui
