// Local Ethernet device settings: model texts, the fields as scanf reads them, the datagrams, and the dialog
// against simulated boards on the simulated Ethernet segment (new addresses taken, kept in simulate.cfg and
// announced in the board's next hello).
#include "netui/local_device_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/host_discovery.h"
#include "net/net_system.h"
#include "netui/TfrmTuneEthDev.h"
#include "sim/simulator.h"

using namespace netui;
using net::Ip4;
using net::Mac;
namespace fs = std::filesystem;

TEST(LocalDeviceSettings, ModelTextsByTypeAndVariant) {
  struct Case { std::uint16_t type, hw; const char* text; };
  // Rows 80, 96 and 97 fix both ends of a range for type 2: 80 and 96 share one name and 97 starts
  // the next. 0x6301 is far above 97 as a whole number but has 1 in its low byte, and must read
  // like 79, so comparing the full 16 bits would fail that row.
  const Case cases[] = {{2, 79, "ЯХ-24"},   {2, 80, "ЯХ-25"},  {2, 96, "ЯХ-25"},  {2, 97, "ЯХ-32"},
                        {2, 0x6301, "ЯХ-24"}, {25, 3, "ЯУ-21"}, {25, 4, "ЯУ-22"}, {25, 5, "ЯУ-???"},
                        {26, 3, "ЖХ-47"},  {29, 4, "ЧЮ-51"},  {29, 5, "ЧЮ-???"}, {35, 2, "ЯЧ-32"},
                        {39, 0, "ЯИ-08"},  {40, 0, "Неизвестное устройство"}, {28, 0, "Неизвестное устройство"}};
  for (const auto& c : cases) EXPECT_EQ(GetLocalDeviceTypeName(c.type, c.hw, 0), c.text) << c.type << "/" << c.hw;
  // Whether the MAC may be edited also depends on both numbers: within type 2 the answer flips
  // between variants 96 and 97.
  EXPECT_FALSE(LocalDeviceMacEditable(25, 1));
  EXPECT_FALSE(LocalDeviceMacEditable(2, 97));
  EXPECT_TRUE(LocalDeviceMacEditable(2, 96));
  EXPECT_TRUE(LocalDeviceMacEditable(18, 1));
}

TEST(LocalDeviceSettings, FieldsReadAsTheOperatorTypesThem) {
  struct Case { const char* mac; const char* ip; FieldError err; Ip4 ipOut; const char* why; };
  const Case cases[] = {
      {"00:11:22:33:44:55", "10.0.0.1", FieldError::None, {10, 0, 0, 1}, "plain"},
      {"00-11-22-33-44-55", "10.0.0.1", FieldError::Mac, {}, "dashes are refused"},
      {"00:11:22:33:44", "10.0.0.1", FieldError::Mac, {}, "five numbers are too few"},
      {"  0a:0B:c:d:e:f tail", "10.1.2.3", FieldError::None, {10, 1, 2, 3}, "MAC: blanks, case, tail"},
      // An address part is digits 0..255: a part past it is refused, never taken as its low 8 bits.
      {"00:11:22:33:44:55", "300.1.2.3", FieldError::Ip, {}, "300 is no part (it was written as 44)"},
      {"00:11:22:33:44:55", "10.0.0.256", FieldError::Ip, {}, "256 is no part"},
      {"00:11:22:33:44:55", " -1.+2.3.4x", FieldError::Ip, {}, "no signs, no text after it"},
      {"00:11:22:33:44:55", "4294967297.168.1.1", FieldError::Ip, {}, "past 32 bits"},
      {"00:11:22:33:44:55", " 10.20.3.6 ", FieldError::None, {10, 20, 3, 6}, "blanks around it"},
      {"00:11:22:33:44:55", "10.0.0", FieldError::Ip, {}, "three numbers"},
  };
  for (const auto& c : cases) {
    // A fresh struct for each row, so an address parsed by an earlier row cannot satisfy the
    // comparison below.
    LocalDeviceSettings s;
    // Gateway and mask are valid in all rows, so an error can only come from the MAC or the IP
    // under test.
    EXPECT_EQ(ParseLocalDeviceSettings(c.mac, c.ip, "1.2.3.4", "255.255.255.0", s), c.err) << c.why;
    // The parsed address is compared only on success; what a refused parse leaves in the struct is
    // not part of the contract checked here.
    if (c.err == FieldError::None) EXPECT_EQ(s.ip, c.ipOut) << c.why;
  }
  LocalDeviceSettings s;
  // One-digit MAC parts are accepted, which lets the parse get as far as the gateway. The next
  // line spoils the mask alone in the same way, so each error code is tied to its own field.
  EXPECT_EQ(ParseLocalDeviceSettings("0:1:2:3:4:5", "1.2.3.4", "x", "1.2.3.4", s), FieldError::Gateway);
  EXPECT_EQ(ParseLocalDeviceSettings("0:1:2:3:4:5", "1.2.3.4", "1.2.3.4", "", s), FieldError::Mask);
  EXPECT_STREQ(FieldErrorText(FieldError::Mac), "Неправильно задан MAC адрес !");
  EXPECT_STREQ(FieldErrorText(FieldError::Mask), "Неправильно задана маска подсети !");
}

// The 19 bytes are one leading byte of 2, six of MAC, then four each for address, gateway and
// mask: 1 + 6 + 4 + 4 + 4. The greeting differs from it by its first byte, 0xFF, with zeros after
// it.
TEST(LocalDeviceSettings, PayloadsAreNineteenBytesInWrittenOrder) {
  // Address and gateway differ only in their last byte, 7 against 1, so swapping the two fields in
  // the payload would show.
  LocalDeviceSettings s{{1, 2, 3, 4, 5, 6}, {10, 0, 0, 7}, {10, 0, 0, 1}, {255, 255, 0, 0}};
  const auto p = LocalDeviceSettingsPayload(s);
  const std::array<std::uint8_t, 19> want{2, 1, 2, 3, 4, 5, 6, 10, 0, 0, 7, 10, 0, 0, 1, 255, 255, 0, 0};
  EXPECT_EQ(p, want);
  const auto g = LocalDeviceGreetingPayload();
  EXPECT_EQ(g[0], 0xFF);
  EXPECT_TRUE(std::all_of(g.begin() + 1, g.end(), [](std::uint8_t b) { return b == 0; }));
}

namespace {

// Wiring with two boards, chosen for the MAC rule: the dialog lets the MAC of "board" be edited
// and locks that of "fixed". The same text is written to disk by SetUp and parsed again by the
// test that checks simulate.cfg, so a changed address here must be changed in the tests too.
const char* kIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE board ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
DEVICE fixed ID 25 HARD 0x1 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-20 192.168.77.20 192.168.77.254 255.255.255.0 SIM
)";

// Polls f about every 10 ms, so the default 5000 gives up to 500 sleeps. The time f itself takes
// comes on top of that.
template <class F>
bool waitUntil(F f, int ms = 5000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep, so a condition met during that sleep still counts. With ms
  // below 10 this is the only check.
  return f();
}

// Runs the network layer on one simulated link, with the boards of kIni behind it. Tests wait for
// a board's hello with findHost, act through the dialog, then read the board's own state with
// port.
class TuneEthDevSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("lk_tune_" + std::to_string(::getpid()));
    // A simulate.cfg left in a folder of the same name would replace the addresses of kIni, so the
    // folder starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir / "Simulate");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // simulator is pointed at the folder.
    std::ofstream(dir / "Simulate" / "simulate.ini") << kIni;
    // Discovery, the simulated link kind and the profile folder are all set before NetStart and
    // OpenConnection, which rely on them.
    net::InstallHostDiscovery();
    net::sim::InstallSimulatedLinkKind();
    net::sim::simulator().setProfileFolder(dir.string());
    net::ConnectionRecord& r = ct.records[0];
    r.kind = net::kLinkSimulated;
    r.linkName = r.text = net::sim::kSimLinkName;
    r.enabled = 1;
    ct.count = 1;
    net::NetStartOptions o;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    // A fatal failure in SetUp skips the test body, but TearDown still runs.
    ASSERT_EQ(net::NetStart(ct, o), 0);
    ASSERT_EQ(net::OpenConnection(ct.records[0]), 0);
  }
  // The network stops first, then the simulator, and the folder goes last, when neither works with
  // its files any more.
  void TearDown() override {
    net::NetStop();
    net::sim::simulator().stop();
    fs::remove_all(dir);
  }
  // The local host entry of the device with this MAC, once its hello came.
  bool findHost(const Mac& mac, net::local_host_t& out) {
    // The entry is copied out under the lock, because hellos may change the table while a test
    // looks at it. The loop has no early return, since the unlock is a plain call that a return
    // would skip. Without a match, out keeps its old value.
    net::LockLocalHosts();
    bool found = false;
    for (const auto& h : net::hostTables().local)
      if (h.used && h.mac == mac) {
        out = h;
        found = true;
      }
    net::UnlockLocalHosts();
    return found;
  }
  // Returns a copy of the board's first port, taken inside the simulator's callback, so later
  // changes need a new call. An unknown name gives a default port.
  net::sim::SimPort port(const std::string& device) {
    net::sim::SimPort p;
    net::sim::simulator().withDevices([&](std::vector<net::sim::SimDevice>& ds) {
      for (auto& d : ds)
        if (d.name == device) p = d.ports[0];
    });
    return p;
  }

  fs::path dir;
  // Handed to NetStart and kept as a member, so it is still alive when TearDown stops the network.
  net::ConnectionTable ct;
};

}  // namespace

TEST_F(TuneEthDevSim, NewAddressesAreTakenKeptAndAnnounced) {
  net::local_host_t entry;
  ASSERT_TRUE(waitUntil([&] { return findHost({2, 0, 0, 0, 0, 0x10}, entry); })) << "no hello from the board";
  TfrmTuneEthDev dlg;
  int fills = 0;
  dlg.fillLocalDeviceGrid = [&] { ++fills; };
  std::vector<QString> errors;
  dlg.errorBox = [&](const QString& t) { errors.push_back(t); };
  int waits = 0;
  // Adds up the pauses instead of sleeping. The total also serves as a send counter, as a pause
  // follows each send.
  dlg.wait = [&](int ms) { waits += ms; };
  // The dialog gets a pointer to this local copy and writes accepted values into it, so entry must
  // outlive the dialog's use of it.
  dlg.setEntry(&entry);
  dlg.FormShow();
  EXPECT_EQ(dlg.infDevice->text(), QStringLiteral("ЯХ-24"));
  EXPECT_EQ(dlg.infHardware->text(), QStringLiteral("3.0"));
  EXPECT_EQ(dlg.edMac->text(), QStringLiteral("02:00:00:00:00:10"));
  EXPECT_TRUE(dlg.edMac->isEnabled());
  EXPECT_EQ(dlg.edIpExt->text(), QStringLiteral("192.168.77.10"));

  // A malformed field: its text, nothing sent, the dialog stays.
  dlg.edGateWay->setText(QStringLiteral("192.168.77"));
  dlg.BitBtn1->click();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], QStringLiteral("Неправильно задан IP адрес шлюза !"));
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(port("board").ip, (Ip4{192, 168, 77, 10}));
  // An address part past 255, below 0 or past 32 bits: refused with the field's text, nothing sent (300 was
  // sent as 44).
  dlg.edGateWay->setText(QStringLiteral("192.168.77.254"));
  for (const char* part : {"300", "-1", "256", "4294967297"}) {
    errors.clear();
    dlg.edIpExt->setText(QStringLiteral("192.168.77.") + QString::fromLatin1(part));
    dlg.BitBtn1->click();
    ASSERT_EQ(errors.size(), 1u) << part;
    EXPECT_EQ(errors[0], QStringLiteral("Неправильно задан IP адрес !")) << part;
    EXPECT_EQ(waits, 0) << part;
    EXPECT_EQ(entry.ip, (Ip4{192, 168, 77, 10})) << part;
  }
  errors.clear();

  dlg.edMac->setText(QStringLiteral("02:00:00:00:00:11"));
  dlg.edIpExt->setText(QStringLiteral("192.168.77.111"));
  dlg.edGateWay->setText(QStringLiteral("192.168.77.253"));
  dlg.edNetMask->setText(QStringLiteral(" 255.255.0.0 "));  // blanks around an address are no fault
  // Empties the table so that a hello found below must have come after the click. The dialog's
  // entry is a separate copy and is not affected.
  net::ClearLocalHosts();
  dlg.BitBtn1->click();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(waits, 250) << "five sends, 50 ms after each";
  EXPECT_EQ(entry.ip, (Ip4{192, 168, 77, 111})) << "the list entry takes the new values at once";
  EXPECT_EQ(entry.mac, (Mac{2, 0, 0, 0, 0, 0x11}));
  EXPECT_GE(fills, 2) << "the grid is rebuilt by the click and by the close";

  const auto p = port("board");
  EXPECT_EQ(p.mac, (Mac{2, 0, 0, 0, 0, 0x11}));
  EXPECT_EQ(p.ip, (Ip4{192, 168, 77, 111}));
  EXPECT_EQ(p.gateway, (Ip4{192, 168, 77, 253}));
  EXPECT_EQ(p.mask, (Ip4{255, 255, 0, 0}));
  net::local_host_t announced;
  // Searching by the new MAC proves that the board itself announces it, not just that the dialog
  // updated its entry.
  ASSERT_TRUE(waitUntil([&] { return findHost({2, 0, 0, 0, 0, 0x11}, announced); })) << "no hello at the new MAC";
  EXPECT_EQ(announced.ip, (Ip4{192, 168, 77, 111}));

  // simulate.cfg keeps them: a fresh load of the same wiring comes up with the new addresses.
  std::vector<std::string> errs;
  // Parsing kIni gives the original addresses; loading simulate.cfg over them must bring back the
  // changed ones.
  auto cfg = net::sim::ParseSimulateIni(kIni, "simulate.ini", errs);
  ASSERT_EQ(net::sim::LoadSimulateCfg((dir / "Simulate" / "simulate.cfg").string(), cfg.devices, errs), 2);
  EXPECT_EQ(cfg.devices[0].ports[0].ip, (Ip4{192, 168, 77, 111}));
  EXPECT_EQ(cfg.devices[0].ports[0].mac, (Mac{2, 0, 0, 0, 0, 0x11}));
  // The second board was not touched and must keep its address from the wiring.
  EXPECT_EQ(cfg.devices[1].ports[0].ip, (Ip4{192, 168, 77, 20}));
}

TEST_F(TuneEthDevSim, FixedMacIsSentUnchangedAndCancelSendsNothing) {
  net::local_host_t entry;
  ASSERT_TRUE(waitUntil([&] { return findHost({2, 0, 0, 0, 0, 0x20}, entry); }));
  TfrmTuneEthDev dlg;
  dlg.wait = [](int) {};
  dlg.setEntry(&entry);
  dlg.FormShow();
  EXPECT_FALSE(dlg.edMac->isEnabled()) << "type 25 keeps its MAC";
  dlg.edIpExt->setText(QStringLiteral("192.168.77.99"));
  dlg.Button1->click();
  EXPECT_EQ(port("fixed").ip, (Ip4{192, 168, 77, 20})) << "cancel sends nothing";
  // Fills the fields afresh, as on a second opening, before the same edit is confirmed instead of
  // cancelled.
  dlg.FormShow();
  dlg.edIpExt->setText(QStringLiteral("192.168.77.99"));
  dlg.BitBtn1->click();
  ASSERT_TRUE(waitUntil([&] { return port("fixed").ip == Ip4{192, 168, 77, 99}; }));
  EXPECT_EQ(port("fixed").mac, (Mac{2, 0, 0, 0, 0, 0x20}));
}

TEST_F(TuneEthDevSim, GreetingIsAnsweredByAHelloAndAGoneLinkSendsNothing) {
  net::local_host_t entry;
  ASSERT_TRUE(waitUntil([&] { return findHost({2, 0, 0, 0, 0, 0x10}, entry); }));
  // With the table emptied, the board can only be found again through a new hello, here the reply
  // to the greeting.
  net::ClearLocalHosts();
  TfrmTuneEthDev dlg;
  dlg.setEntry(&entry);
  dlg.Button2->click();
  net::local_host_t again;
  EXPECT_TRUE(waitUntil([&] { return findHost({2, 0, 0, 0, 0, 0x10}, again); })) << "the greeting is answered";

  // No open connection has this link name, so the click finds nowhere to send. The grid is still
  // rebuilt, while the entry and the board keep their address.
  entry.linkName = "gone";
  int fills = 0;
  dlg.fillLocalDeviceGrid = [&] { ++fills; };
  dlg.FormShow();
  dlg.edIpExt->setText(QStringLiteral("192.168.77.50"));
  dlg.BitBtn1->click();
  EXPECT_GE(fills, 1);
  EXPECT_EQ(entry.ip, (Ip4{192, 168, 77, 10})) << "a gone link changes nothing";
  EXPECT_EQ(port("board").ip, (Ip4{192, 168, 77, 10}));
}
