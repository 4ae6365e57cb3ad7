// Routing of device replies to windows by service port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session/packet_routing.h"

using app::Addr4;
using app::PacketRouter;
using app::RouteResult;
using app::WindowRegistry;

namespace {

// A window stand-in that records what reaches it.
struct FakeSink : app::PacketSink {
  bool shown = true;
  Addr4 address{};
  std::vector<std::uint16_t> ports;
  bool sinkShown() const override { return shown; }
  Addr4 sinkAddress() const override { return address; }
  void sinkPut(std::uint16_t port, const Addr4&, std::uint16_t, const std::uint8_t*) override {
    if (shown) ports.push_back(port);  // a ring drops packets while hidden
  }
  int count() const { return int(ports.size()); }
};

class Routing : public ::testing::Test {
 protected:
  WindowRegistry windows;
  PacketRouter router{windows};
  std::map<std::string, FakeSink> sinks;
  const Addr4 src{1, 1, 5, 7};

  FakeSink& window(const std::string& name, bool shown = true) {
    FakeSink& s = sinks[name];
    s.shown = shown;
    s.address = src;
    windows.add(name, &s);
    return s;
  }
  RouteResult send(std::uint16_t port, std::vector<std::uint8_t> payload = {}) {
    return router.route(port, src, payload.data(), std::uint16_t(payload.size()));
  }
};

}  // namespace

TEST_F(Routing, EachFamilyPortReachesItsWindow) {
  struct Case {
    std::uint16_t port;
    const char* window;
  } cases[] = {
      {0x2100, "TWY007_wndStat"}, {0x21FE, "TWY007_wndStat"}, {0x2201, "Tfrm_YH_25"},   {0x2410, "TZG72_FORM"},
      {0x2300, "TJX42_FORM"},     {0x2705, "TGEZ_Form"},      {0x2B00, "TFNU83M_wndMain"}, {0x2C02, "TYQ47_MainForm"},
      {0x2C06, "Tfrm_JU_MAIN"},   {0x2C07, "Tfrm_UW36"},      {0x2C08, "Tfrm_ZG77"},     {0x2C09, "Tfrm_OY55"},
      {0x2C0B, "Tfrm_JU21"},      {0x2C0D, "Tfrm_OY_56_57_main"}, {0x2C0F, "Tfrm_QY51"}, {0x2C10, "Tfrm_ZG78_main"},
      {0x2C14, "Tfrm_ZG79"},      {0x2C16, "TwndHN45_main"},  {0x2C19, "TwndHN45_main"}, {0x2C1A, "TwndHN45_main"},
      {0x2C0E, "Tfrm_HV_Main"},   {0x2C17, "TZT74_MainForm"},
  };
  for (const Case& c : cases) {
    sinks.clear();
    windows.clear();
    FakeSink& w = window(c.window);
    EXPECT_EQ(send(c.port, {1}), RouteResult::Done);
    EXPECT_EQ(w.count(), 1) << std::hex << c.port << " -> " << c.window;
  }
}

TEST_F(Routing, RowsWithTwoFamilies) {
  FakeSink& rack = window("TYQ47_MainForm");
  FakeSink& channel = window("TYW_wndMain");
  // 0x2C04: the rack only for byte 0 = 4 or bytes 00 80; the channel block always.
  send(0x2C04, {4, 1});
  send(0x2C04, {0, 0x80});
  send(0x2C04, {0, 0x81});
  send(0x2C04, {});  // a payload too short for the test never matches it
  EXPECT_EQ(rack.count(), 2);
  EXPECT_EQ(channel.count(), 4);
  // 0x2C15: the rack when shown, then always the SHDSL/E1 board.
  FakeSink& board = window("Tfrm_YQ32");
  send(0x2C15, {1});
  rack.shown = false;
  send(0x2C15, {1});
  EXPECT_EQ(rack.count(), 3);
  EXPECT_EQ(board.count(), 2);
}

TEST_F(Routing, PayloadAndShownConditions) {
  // 0x2C01 only while TwndJAtune is shown: "1" goes to the journal view, anything else to the tuning window.
  FakeSink& tune = window("TwndJAtune");
  FakeSink& log = window("Tfrm_JA_Show_log");
  send(0x2C01, {0x31});
  send(0x2C01, {0x32});
  EXPECT_EQ(log.count(), 1);
  EXPECT_EQ(tune.count(), 1);
  tune.shown = false;
  send(0x2C01, {0x31});
  EXPECT_EQ(log.count(), 1) << "no delivery while the tuning window is hidden";

  // 0x2C05: the site controller when shown; the TR window for its five byte pairs.
  FakeSink& zt = window("TZT73_MainForm");
  FakeSink& tr = window("TZTwndTR");
  for (auto p : std::vector<std::vector<std::uint8_t>>{{0, 6}, {0, 8}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {0}}) send(0x2C05, p);
  EXPECT_EQ(zt.count(), 7);
  EXPECT_EQ(tr.count(), 5);

  // 0x2C00: both V5 windows, each when shown.
  FakeSink& cfg = window("TW305_wndConfig");
  FakeSink& test = window("TW305_wndTest", false);
  send(0x2C00, {1});
  EXPECT_EQ(cfg.count(), 1);
  EXPECT_EQ(test.count(), 0);
}

TEST_F(Routing, BoardPortsQueuesAndVoiceBlock) {
  FakeSink& e1x4 = window("TLYS_Config_Form");
  FakeSink& e1x2 = window("TLYS62_Form");
  FakeSink& top = window("Top");
  FakeSink& f57 = window("TF57_conf");
  // The 4xE1 editor wins over the 2xE1 editor; Top only while the voice block window is shown.
  EXPECT_EQ(send(0x1400, {1}), RouteResult::Done);
  EXPECT_EQ(e1x4.count(), 1);
  EXPECT_EQ(e1x2.count(), 0);
  EXPECT_EQ(top.count(), 1);
  e1x4.shown = false;
  f57.shown = false;
  send(0x1401, {1});
  EXPECT_EQ(e1x2.count(), 1);
  EXPECT_EQ(top.count(), 1);
  // 5170 and 5175 are delivered like any board port and then handed on to queue C or D.
  f57.shown = true;
  EXPECT_EQ(send(5170, {1}), RouteResult::QueueC);
  EXPECT_EQ(send(5175, {1}), RouteResult::QueueD);
  EXPECT_EQ(e1x2.count(), 3);
  EXPECT_EQ(top.count(), 3);
  // Without any window the queues still get their records.
  windows.clear();
  EXPECT_EQ(send(5170), RouteResult::QueueC);
}

TEST_F(Routing, FirmwareRemoteShellAndMissingWindows) {
  // No window registered: nothing is delivered and nothing breaks.
  EXPECT_EQ(send(0x2C04, {4}), RouteResult::Done);

  FakeSink& channel = window("TYW_wndMain");
  FakeSink& fw = window("TwndFirmware");
  FakeSink& rsh = window("Twnd_rsh");
  send(11268, {4});  // 11268 is 0x2C04, the channel block's port; no firmware port set yet
  EXPECT_EQ(channel.count(), 1);
  EXPECT_EQ(fw.count(), 0);
  router.FirmwarePort = 11268;
  send(11268, {4});  // both the channel block and the firmware window get it
  send(0x2C05, {4});
  EXPECT_EQ(channel.count(), 2);
  EXPECT_EQ(fw.count(), 1);
  router.FirmwarePort = 15428;  // a port no row names: the forward list first, then the firmware window
  send(15428);
  EXPECT_EQ(fw.count(), 2);
  windows.remove("TwndFirmware", &fw);
  send(15428);
  EXPECT_EQ(fw.count(), 2) << "a window that is gone gets nothing";

  send(15429);
  EXPECT_EQ(rsh.count(), 0) << "the shell row matches only once its port is set";
  router.RemoteShellPort = 15429;
  send(15429);
  EXPECT_EQ(rsh.count(), 1);
}

TEST_F(Routing, UnknownPortGoesToTheForwardListByPortAndAddress) {
  FakeSink owner, other;
  owner.address = src;
  other.address = {9, 9, 9, 9};
  app::PacketForwardNode second{nullptr, &other, 15430};
  app::PacketForwardNode first{&second, &owner, 15430};
  EXPECT_EQ(router.RegisterPacketForwardList(&first), 0);
  EXPECT_EQ(router.RegisterPacketForwardList(&second), -1) << "one list at a time";
  send(15430);
  send(15431);
  EXPECT_EQ(owner.count(), 1);
  EXPECT_EQ(other.count(), 0) << "another device's engine";
  EXPECT_EQ(router.UnregisterPacketForwardList(&second), -1);
  EXPECT_EQ(router.UnregisterPacketForwardList(&first), 0);
  send(15430);
  EXPECT_EQ(owner.count(), 1);
}

TEST_F(Routing, BoardStatusGoesToTheFirstShownBoardWindowAtThatAddress) {
  FakeSink& e1x4 = window("TLYS_Config_Form");
  FakeSink& e1x2 = window("TLYS62_Form");
  FakeSink& yh = window("Tfrm_YH_25");
  e1x4.address = {7, 7, 7, 7};  // shown, but for another device
  std::uint8_t p[1] = {0};
  EXPECT_TRUE(router.deliverBoardStatus(src, p, 1));
  EXPECT_EQ(e1x4.count(), 0);
  EXPECT_EQ(e1x2.count(), 1);
  EXPECT_EQ(yh.count(), 0);
  e1x2.shown = false;
  EXPECT_TRUE(router.deliverBoardStatus(src, p, 1));
  EXPECT_EQ(yh.count(), 1);
  yh.shown = false;
  EXPECT_FALSE(router.deliverBoardStatus(src, p, 1));
  // Last the voice block's protocol object, while the voice block's main window is shown.
  FakeSink& top = window("Top");
  FakeSink& main = window("TF57_conf");
  main.shown = false;
  EXPECT_FALSE(router.deliverBoardStatus(src, p, 1));
  main.shown = true;
  EXPECT_TRUE(router.deliverBoardStatus(src, p, 1));
  EXPECT_EQ(top.count(), 1);
}
