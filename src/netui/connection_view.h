// What the settings window shows of the connection table and the local devices, as plain rules: the kind
// labels, the status image and the buttons per link state, the link candidates offered by the link selection
// dialog, the page tree with its levels and preconditions, and the model texts of the local device grid.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "net/ConnectionRecord.h"

namespace netui {

// 2, 4, 6, 7 and 10 count as up (the COM link's further up states count like 2).
bool linkStateUp(std::uint8_t state);

// Column 0 of the connection grid for each connection, in table order: "PPP #n", "Ethernet #n", "SOCKS5 #n",
// "COMM #n" (n counts that kind so far, from 1), "Ethernet (sim)"; empty for any other kind.
std::vector<std::string> connectionKindLabels(std::span<const std::uint8_t> kinds);

// Status image of column 2 (images 0..4 of ilConStat), or -1 for none.
int connectionStatusImage(std::uint8_t enabled, std::uint8_t state);

struct LinkButtons {
  bool linkDel = false;
  bool connect = false;
  bool disconnect = false;
  bool operator==(const LinkButtons&) const = default;
};
// `LinkDel`, `btnConnect`, `btnDisconnect` from the connection count and the selected connection's state.
LinkButtons linkButtonsFor(std::size_t connectionCount, std::uint8_t selectedState);

// The fixed candidates besides the adapters and phone-book entries.
inline constexpr const char* kSocks5CandidateName = "SOCKS5";
inline constexpr const char* kComCandidateName = "COMM";
inline constexpr const char* kSimCandidateName = "ETH_SIMULATE";

struct CandidateOptions {
  bool offerSocks5 = false;  // the SOCKS5 link is built
  bool offerCom = false;     // the COM link is built
  bool comExists = false;    // a connection of kind 4 exists
  bool simExists = false;    // a connection of kind 5 exists
};
// The candidate table of the link selection dialog: the adapters and phone-book entries whose link name is not
// a connection yet, in their order, then the SOCKS5, COM and simulated candidates as `options` allow; at most
// 255 (the rest is left out, `dropped` tells how many).
std::vector<net::ConnectionRecord> linkCandidates(std::span<const net::ConnectionRecord> found,
                                                  const std::function<bool(const std::string&)>& isConnection,
                                                  const CandidateOptions& options, std::size_t* dropped = nullptr);

// ---- the page tree ----

// What a page needs before it is shown.
enum class PageNeed { None, OpenFrameLink, EthernetLink, Socks5Link, ComLink };

struct PageRow {
  int index;          // absolute node index, depth first
  int parent;         // -1 for a top node
  const char* text;   // UTF-8
  const char* panel;  // objectName of the panel brought to the front
  int level;          // access level the click needs, -1 none
  PageNeed need;
};
inline constexpr int kPageCount = 16;
const std::array<PageRow, kPageCount>& pageRows();

// The texts of the information boxes when a page's link is missing.
const char* missingLinkText(PageNeed need);

// ---- local devices ----

// The model text of a local device grid row (UTF-8, with its leading blank). `inSearch` is the fill of the
// search; the refill from the window's own list differs for types 18 and 28.
std::string localDeviceModelText(std::uint16_t typeCode, std::uint16_t hwVersion, std::uint16_t swVersion,
                                 bool inSearch);

}  // namespace netui
