// Helpers every simulated device model uses: the request and reply areas of a device, its identity, the
// once-a-second step, keep-alive propagation, address acceptance and the routing-table lookup.
#pragma once

#include <array>
#include <ctime>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/sim_packets.h"
#include "sim/simulator.h"

namespace net::sim {

// The family's state of a device, made by its model's setup.
template <class T>
T& modelState(SimDevice& d) {
  return static_cast<T&>(*d.model);
}
template <class T>
const T& modelState(const SimDevice& d) {
  return static_cast<const T&>(*d.model);
}

// A setup that gives each device a fresh state of type T with its second counted from now.
template <class T>
std::function<void(SimDevice&)> setupState(Simulator& s) {
  return [&s](SimDevice& d) {
    d.model = std::make_unique<T>();
    d.model->lastSecond = s.clock();
  };
}

// The device's node name as the 64-byte field of a reply.
std::array<std::uint8_t, 64> name64(const SimDevice& d);

// The pending service request: its inner port, payload and payload length.
std::uint16_t reqPort(const SimDevice& d);
const std::uint8_t* reqPayload(const SimDevice& d);
std::size_t reqLen(const SimDevice& d);

// Answers the pending request with `payload` (at most kSimUserPayloadMax bytes).
void reply(Simulator& s, SimDevice& d, std::span<const std::uint8_t> payload);

// Sends `payload` unasked as the answer to an earlier request whose 16-byte header the device kept (a status a
// device sends on its own after a request, each second).
void sendKeptHeaderReply(Simulator& s, SimDevice& d, const std::array<std::uint8_t, 16>& header,
                         std::span<const std::uint8_t> payload);

// The Ethernet interface settings a device's network chip keeps besides its port's addresses.
struct SimEthernetExtras {
  std::uint16_t arpWait = 2000;  // ARP reply wait, 0.1 ms
  std::uint8_t arpRetries = 3;
};
// The settings read reply: the two command bytes, then the 22-byte block ([0] 0, MAC, IP, gateway, mask, ARP
// wait little-endian, ARP retries).
std::array<std::uint8_t, 24> ethernetSettingsReply(const SimPort& eth, const SimEthernetExtras& x, std::uint8_t c0,
                                                   std::uint8_t c1);
// A settings write's 22-byte block taken by the port (saved, and announced by a hello as a real chip does).
void takeEthernetSettings(Simulator& s, SimDevice& d, SimPort& eth, SimEthernetExtras& x, const std::uint8_t* block);
// A settings write (command, 4-byte guard low byte first, block): taken when the simulator has no guard
// configured or the write carries it; false (nothing changes) otherwise, as a chip ignores a bad write.
bool takeGuardedEthernetWrite(Simulator& s, SimDevice& d, SimPort& eth, SimEthernetExtras& x, const std::uint8_t* write);

// Type, hardware and software version, high byte first (the hello reply).
std::array<std::uint8_t, 6> identity(const SimDevice& d);

// A text field of a record: the text in Windows-1251, cut to room - 1 bytes, the rest of the field zeros.
void putCp1251Text(std::uint8_t* p, std::size_t room, std::string_view utf8);

// True once a second (the model's clock moves on); also counts the node session's idle seconds.
bool secondDue(Simulator& s, SimDevice& d);

// Keep-alive propagation: each port code remembers the keep-alive count it last passed on; a code behind the
// device's count passes on a copy of the kept keep-alive, except the code it came in by. `send` queues the copy
// with its code (a code without a port drops it).
template <class Send>
void propagateKeepAlive(SimDevice& d, std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> ranges,
                        Send&& send) {
  if (d.lastKeepAlive.empty() || d.lastKeepAliveIp.empty()) return;
  for (const auto& [first, last] : ranges)
    for (std::uint16_t c = first; c <= last; ++c) {
      if (d.keepAlive[c] == d.keepAliveCount) continue;
      d.keepAlive[c] = d.keepAliveCount;
      if (c == d.keepAliveFrom) continue;
      SimPacket p;
      p.kind = 1;
      p.code = c;
      p.ip = d.lastKeepAliveIp;
      send(std::move(p));
    }
}

// Whether a device of this type takes `a` as its new node address.
bool acceptAddress(const SimDevice& d, std::span<const std::uint8_t> a);

// Tables 0 and 1 hold 255 entries (0 to 254): a first or second byte of 255 has no entry and is not routed.
std::uint16_t tableEntry(std::span<const std::uint8_t> table, std::size_t index);
// The port code the routing tables give for `dst`; `entry` gets the whole table entry.
std::uint16_t tableRoute(const SimDevice& d, const Ip4& dst, std::uint16_t& entry);

// Everything a tick step does at once is done by now; what is left waits for the next second (or for a packet or
// keep-alive, which wakes the model earlier).
void restUntilNextSecond(Simulator& s, SimDevice& d);

// The block models (line terminal, channel block): one port list of line ports and the PC port, their routing,
// the hello reply; every other request of the device goes to `onRequest` (may be empty).
SimDeviceModel blockModel(Simulator& s, std::uint16_t type, std::function<void(Simulator&, SimDevice&)> onRequest);

// A line path of the SHDSL family as the rack envelope reports it (line terminal and channel block): a unit's
// 0x81 reply, bytes 4 to 49; `extra` is byte 24 (for a channel unit its line and stream presence).
struct SimRackUnit {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t type = 0, hardware = 0, software = 0;  // both versions as the device holds them (major low)
  std::uint8_t status = 0;
  std::array<std::uint8_t, 5> state{};  // bytes 19 to 23; byte 20 is the unit's interface mask
  std::uint8_t extra = 0;
};
// The 50-byte 0x81 reply after the four envelope bytes already in `out`.
void putRackUnitInfo(std::vector<std::uint8_t>& out, const SimRackUnit& u);
// The channel unit Э16 at the far end of a line terminal's path: the remote end with both pairs in data and E1
// stream 1 in service (its interface mask), every pair and both pairs' E1 present.
inline constexpr std::uint8_t kSimFarUnitMode = 0x16, kSimFarUnitPresence = 0x0F;
// The line terminal (type 14) heading the path whose far end is `d`: the device at the node just before it.
const SimDevice* simLineHeadOf(Simulator& s, const SimDevice& d);
// A device's address as the rack envelope reports it.
std::array<std::uint8_t, 4> simRackAddress(const SimDevice& d);

// The firmware upgrade service (firmware_service.cpp): answers the pending request as the device's upgrade
// port; false when its first byte is no upgrade request.
bool SimFirmwareRequest(Simulator& s, SimDevice& d);
// The site controller board's upgrade on its service port: false when the pending request is no 'p' request.
bool SimZtFirmwareRequest(Simulator& s, SimDevice& d);
// A device polled on its own behind a board's neighbour port (one port towards the board): hello and a norm
// status reply; every other request goes to `onRequest`, and `onSecond` runs once a second (both may be empty).
// The model's state is made by `setup`.
SimDeviceModel polledModel(Simulator& s, std::uint16_t type, std::function<void(Simulator&, SimDevice&)> onRequest,
                           std::function<void(Simulator&, SimDevice&)> onSecond,
                           std::function<void(SimDevice&)> setup);

// The configuration container a simulated ЯЧ-32 board holds (tests compare a read with it); null for another
// device.
const std::vector<std::uint8_t>* SimShdslE1BoardContainer(const SimDevice& d);
// The last clock command (0x60 0x01 ...) a simulated ЯЧ-32 board took, empty before one; null for another device.
const std::vector<std::uint8_t>* SimShdslE1BoardLastClock(const SimDevice& d);

// An optical path unit (type 19) stops answering and drops out of its device's unit list, or comes back.
void SimOpticalPathSilence(SimDevice& unit, bool silent);
// The 7-byte configuration an optical path unit keeps (null for another device).
const std::array<std::uint8_t, 7>* SimOpticalPathUnitConfig(const SimDevice& unit);

// A ring terminal (type 25) refuses the mode switch 'Q' with 0x51, or takes it again; its applied general
// record in wire order (null for another device).
void SimRingTerminalRefuseMode(SimDevice& d, bool refuse);
const std::array<std::uint8_t, 18>* SimRingTerminalRecord(SimDevice& d);

// The simulated voice block's main board (null for another device).
class SimVoiceBoard;
SimVoiceBoard* SimVoiceBlockBoard(SimDevice& d);
// A device clock kept as an offset from the computer's: its local time now, and the offset that makes it read the
// date/time block year (u16 BE), month, weekday, day, hour, minute, second at `block` (kept when invalid).
std::tm SimDeviceClock(long long offset);
void SimSetDeviceClock(long long& offset, const std::uint8_t* block);

// The families' registrations, one per model file.
void RegisterInterfaceBoardModel(Simulator& s);
void RegisterFeedBoardModels(Simulator& s);
void RegisterLineTerminalModel(Simulator& s);
void RegisterChannelBlockModel(Simulator& s);
void RegisterSiteControllerModel(Simulator& s);
// The configuration a new simulated site controller starts with: its 31 records as the controller sends them,
// then its configuration identifier (u16 little-endian).
std::vector<std::uint8_t> SimSiteControllerStartImage();
void RegisterShdslE1BoardModel(Simulator& s);
void RegisterE1BlockModel(Simulator& s);
void RegisterRingTerminalModel(Simulator& s);  // optical ring terminal ЯУ-21/22, type 25
void RegisterOpticalPathModel(Simulator& s);   // optical path device and its units, type 19
void RegisterE1BoardModel(Simulator& s);  // 2xE1 and 4xE1 multiplexer boards, types 5, 6, 8, 9
void RegisterVoiceBlockModel(Simulator& s);  // voice block Ф-57, type 17
void RegisterTdmGatewayModel(Simulator& s);  // ХН-45, ХН-47, ЯИ-08: types 36, 38, 39
void RegisterV5UnitModel(Simulator& s);  // V5 access unit Ш-305, type 12
void RegisterPowerSupplyModels(Simulator& s);  // ЮД-55 and УШ-36: types 23 and 20
void RegisterPollingControllerModel(Simulator& s);  // polling controller ЯА-09, type 13
void RegisterDtsUnitModel(Simulator& s);  // ФНУ-83М station and remote units, type 11
void RegisterConverterModel(Simulator& s);  // serial-to-Ethernet converter HV-04, type 28
void RegisterInterfaceUnitModel(Simulator& s);  // interface unit ЩЮ-007, type 1
void RegisterYd57Model(Simulator& s);  // power supply ЮД-56/57, type 27
void RegisterClockBoardModel(Simulator& s);  // clock/generator board ЖХ-42, type 3
// A handler for another service port of the simulated gateways (their own port is the model's).
void SimGatewayAddPortHandler(std::uint16_t port, void (*handler)(Simulator&, SimDevice&));
// The services of every device, whatever its family: the file transfer on 15430 over the device's folder
// Simulate/Files/<device name>, and the remote shell on 15429 (its account from simulate.ini).
void RegisterSimFileService(Simulator& s);
void RegisterSimShellService(Simulator& s);
void RegisterDsNetworkService(Simulator& s);  // the dispatcher network behind its gate, UDP 5170
void RegisterLineKitModel(Simulator& s);  // КЮ board with its line path kit, type 7
// A register block on 0x2702 to an interface board that is the node of a kit modem past its head (the КЮ board
// on one of its ports): served by that modem; false when the board has none.
bool SimLineKitFarDirect(Simulator& s, SimDevice& board);
// The simulated КЮ board's chain member `position` (sample chain: 0 the LT head, 1 the ЖОЛ-7, 2 the ЖОЛ of
// line B, 3 the NT far modem; single-pair chain: 0 LT, 1 NT): unplugged (no answers) or answering another
// version byte; and whether its loop is on. Other devices are left alone.
void SimLineKitSetModem(SimDevice& d, std::size_t position, bool present, std::uint8_t version);
bool SimLineKitLoop(const SimDevice& d, std::size_t position);
// The shorter chain of two single-pair modems on line A in place of the sample chain.
void SimLineKitSinglePairChain(SimDevice& d);
// The DIP byte a modem answers to the basic configuration query (0xFF: configuration in memory).
void SimLineKitSetDip(SimDevice& d, std::size_t unit, std::uint8_t dip);
// The regenerators report telecontrol mode; the ЖОЛ-7 stops answering over line A.
void SimLineKitSetTelecontrol(SimDevice& d, bool on);
void SimLineKitSilenceJol7LineA(SimDevice& d, bool silent);
// The guard value the restart command must carry (5A A5 3C unless set), and the restarts a member took.
void SimLineKitSetRestartGuard(SimDevice& d, const std::array<std::uint8_t, 3>& guard);
unsigned SimLineKitRestarts(SimDevice& d, std::size_t unit);
// A member's configuration registers (null for another device).
const std::array<std::uint8_t, 416>* SimLineKitImage(SimDevice& d, std::size_t unit);
void RegisterDsConsoleGatewayService(Simulator& s);  // the operator console's side of the gate, UDP 5175

}  // namespace net::sim
