// The session's reply handling and packet routing: records of queue A from any source port and address into
// SessionModule::handleReply, over a small device table, with a sink standing in for every routed window
// (shown or hidden as the input says), the forward list, and the firmware and remote shell ports.
// Input: the windows' shown bits and two ports, then records (source byte, port, payload part).
#include <cstdint>
#include <set>
#include <vector>

#include "app/profile/device_table.h"
#include "app/session/packet_routing.h"
#include "app/session/session.h"
#include "support/fuzz_support.h"

namespace {

constexpr int kDevices = 3;
constexpr int kMaxRecords = 32;
const std::uint16_t kPorts[] = {0x2001, 0x2002, 0x2003, 0x2701, 5170, 5175, 0x2C01, 0x2C04, 0x2C05, 0x3001};

// A window that reads every byte it is given, so a length longer than the data shows up.
class ReadingSink final : public app::PacketSink {
 public:
  bool shown = false;
  app::Addr4 address{};
  bool sinkShown() const override { return shown; }
  app::Addr4 sinkAddress() const override { return address; }
  void sinkPut(std::uint16_t, const app::Addr4&, std::uint16_t length, const std::uint8_t* data) override {
    unsigned sum = 0;
    for (std::uint16_t i = 0; i < length; ++i) sum += data[i];
    m_sum += sum;
  }

 private:
  unsigned m_sum = 0;
};

struct Rig {
  app::DeviceTables tables;
  app::WindowRegistry windows;
  app::PacketRouter router{windows};
  std::vector<std::unique_ptr<ReadingSink>> sinks;
  std::unique_ptr<app::SessionModule> session;
  ReadingSink forwardOwner;
  app::PacketForwardNode forward;

  Rig() {
    std::set<std::string> names;
    for (const auto& row : router.rows())
      for (const auto& t : row.targets) {
        names.insert(t.window);
        if (!t.gate.empty()) names.insert(t.gate);
      }
    for (const char* board : {"TLYS_Config_Form", "TLYS62_Form", "Tfrm_YH_25"}) names.insert(board);
    for (const auto& n : names) {
      sinks.push_back(std::make_unique<ReadingSink>());
      windows.add(n, sinks.back().get());
    }
    forward.owner = &forwardOwner;
    forward.port = 0x3001;
    router.RegisterPacketForwardList(&forward);
    app::SessionHooks h;
    h.pushQueueC = [](net::RxPacketPtr) {};
    h.pushQueueD = [](net::RxPacketPtr) {};
    h.findByIp = [](const net::rx_packet_t&) { return 0; };
    h.statusUpdate = [](int, std::span<const std::uint8_t>) {};
    h.alarmDetailReply = [](int, std::span<const std::uint8_t>) {};
    h.journal = [](const common::DeviceRecord*, std::string_view) {};
    h.nowSeconds = [] { return 5000u; };
    h.v5StatusReply = [](int, std::uint8_t, std::uint8_t) {};
    session = std::make_unique<app::SessionModule>(tables, router, h);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig* rig = new Rig();
  fuzz::Input in(data, size);
  {
    std::lock_guard<std::mutex> g(rig->tables.PollLock);
    rig->tables.allocate(kDevices);
    for (int i = 1; i <= kDevices; ++i) {
      auto* d = rig->tables.device(i);
      d->net_address = {1, 1, 0, static_cast<std::uint8_t>(i)};
      d->node_id = static_cast<std::uint16_t>(100 + i);
      d->state = 6;
      d->type_code = in.u8();
    }
  }
  std::uint8_t shownBits = 0;
  for (std::size_t i = 0; i < rig->sinks.size(); ++i) {
    if (i % 8 == 0) shownBits = in.u8();
    rig->sinks[i]->shown = (shownBits >> (i % 8)) & 1;
    rig->sinks[i]->address = {1, 1, 0, static_cast<std::uint8_t>(1 + i % kDevices)};
  }
  rig->forwardOwner.shown = true;
  rig->forwardOwner.address = {1, 1, 0, 1};
  rig->router.FirmwarePort = in.u16();
  rig->router.RemoteShellPort = in.u16();

  for (int r = 0; r < kMaxRecords && in.left(); ++r) {
    const std::uint8_t src = in.u8();
    const std::uint8_t portPick = in.u8();
    auto rec = net::MakeRxPacket();
    rec->innerSrc = {1, 1, 0, static_cast<std::uint8_t>(src % (kDevices + 2))};
    rec->innerSrcPort = portPick < 200 ? kPorts[portPick % std::size(kPorts)] : in.u16();
    rec->innerDstPort = 5121;
    rec->data = fuzz::toVector(in.part());
    if (src & 0x80) rec->data.resize(rec->data.size() + 65536, 0xA5);  // longer than any capture makes
    rig->session->handleReply(std::move(rec));
  }
  return 0;
}
