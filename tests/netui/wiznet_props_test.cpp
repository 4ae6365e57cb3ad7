// The device Ethernet properties exchange on a fake tick (read retries, reply acceptance, the six writes and the
// read-back that confirms them), the field checks, and the dialog against a simulated interface board.
#include "netui/wiznet_props.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "netui/TwndWiznetProp.h"
#include "support/sim_fixture.h"

using namespace netui;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The wait is held in tenths of a millisecond: 2000 here is shown as "200" ms.
const WiznetSettings kSettings{{2, 0, 0, 0, 0, 0x10}, {192, 168, 77, 10}, {192, 168, 77, 254}, {255, 255, 255, 0},
                               2000, 3};

// Builds a reply as the exchange expects it: the two bytes of the read command, then the encoded
// settings block.
Bytes replyFor(const WiznetTarget& t, const WiznetSettings& s) {
  Bytes r{t.readCommand[0], t.readCommand[1]};
  const auto b = EncodeWiznetBlock(s);
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// Counts the datagrams the steps send, per port.
struct Sent {
  std::vector<WiznetExchange::Datagram> all;
  int statusChanges = 0;
  std::string status;
  bool box = false;
  // Datagrams add up over the steps, the status changes only when a step carries one, and the box
  // flag stays set once raised.
  void take(const WiznetExchange::Step& s) {
    all.insert(all.end(), s.send.begin(), s.send.end());
    if (s.status) status = *s.status;
    box = box || s.noAnswerBox;
  }
  int on(std::uint16_t port) const {
    int n = 0;
    for (const auto& d : all) n += d.port == port;
    return n;
  }
};

}  // namespace

// Plays the whole silent read without a clock by calling tick() until the exchange turns its timer
// off.
TEST(WiznetExchange, ASilentDeviceIsAskedThirtyTimesASecondApartThenTheBox) {
  const WiznetTarget t = InterfaceBoardWiznetTarget();
  WiznetExchange x(t, 0x11223344u);
  Sent s;
  s.take(x.start());
  EXPECT_EQ(s.status, kWiznetReading);
  EXPECT_EQ(s.on(0x2220), 1) << "the read leaves at once";
  int ticks = 0;
  // The limit of 1000 ends the loop if the timer were never turned off, so the test fails instead
  // of hanging.
  while (x.timerOn() && ticks < 1000) {
    s.take(x.tick());
    ++ticks;
  }
  // With 100 ms per tick, 300 ticks for 30 requests make ten ticks per request; the first one left
  // in start(), before any tick.
  EXPECT_EQ(ticks, 300) << "about 30 seconds";
  EXPECT_EQ(s.on(0x2220), 30);
  EXPECT_TRUE(s.box);
  EXPECT_EQ(s.status, kWiznetNoAnswer);
  EXPECT_EQ(x.readRequest(), (Bytes{0, 0}));
}

TEST(WiznetExchange, OnlyAMatchingReplyIsTakenAndOnlyOnce) {
  const WiznetTarget t = SiteControllerWiznetTarget();
  // No write guard is given: reading does not need one.
  WiznetExchange x(t, std::nullopt);
  x.start();
  Bytes good = replyFor(t, kSettings);
  Bytes wrongCommand = good;
  // Only the first command byte differs, so port and length are right and the command alone must
  // cause the refusal.
  wrongCommand[0] = 's';
  struct Case { std::uint16_t port; Bytes data; const char* why; };
  const Case ignored[] = {{0x2C05, wrongCommand, "another command"},
                          {0x2C06, good, "another port"},
                          {0x2C05, Bytes(good.begin(), good.begin() + 23), "shorter than 24 bytes"}};
  for (const auto& c : ignored) EXPECT_FALSE(x.reply(c.port, c.data).showBlock) << c.why;
  // The ignored datagrams must not end the read, or the proper reply that follows would be lost.
  EXPECT_EQ(x.state(), WiznetExchange::State::Reading);
  auto step = x.reply(0x2C05, good);
  EXPECT_TRUE(step.showBlock);
  EXPECT_EQ(*step.status, kWiznetReceived);
  EXPECT_FALSE(x.timerOn());
  // A late reply with other contents must not overwrite the block already shown, so the address
  // below is still the one from the first reply.
  Bytes other = replyFor(t, WiznetSettings{});
  EXPECT_FALSE(x.reply(0x2C05, other).showBlock) << "a second reply";
  EXPECT_EQ(DecodeWiznetBlock(x.block()).ip, kSettings.ip);
  const WiznetTexts shown = WiznetShow(DecodeWiznetBlock(x.block()));
  EXPECT_EQ(shown.mac, "02:00:00:00:00:10");
  EXPECT_EQ(shown.arpWaitMs, "200");
}

// Runs the same write twice: once the device reports what was written, once another address. Only
// the comparison at the read-back separates success from failure.
TEST(WiznetExchange, SixWritesThenTheReadBackConfirmsOrNot) {
  const WiznetTarget t = SiteControllerWiznetTarget();
  for (bool same : {true, false}) {
    WiznetExchange x(t, 0xA1B2C3D4u);
    x.start();
    // The first read is completed before the write, with default settings that differ from those
    // to be written.
    x.reply(0x2C05, replyFor(t, WiznetSettings{}));
    Sent s;
    WiznetExchange::Step first;
    ASSERT_TRUE(x.write(kSettings, first));
    s.take(first);
    EXPECT_EQ(s.status, kWiznetWriting);
    // write() itself hands out the first datagram and each of five ticks one more, 1 + 5 = 6. The
    // next tick sends the read request, on the same port for this device, hence 7.
    for (int i = 0; i < 5; ++i) s.take(x.tick());
    EXPECT_EQ(s.on(0x2C05), 6) << "the first write and five more, 100 ms apart";
    s.take(x.tick());
    EXPECT_EQ(s.on(0x2C05), 7) << "six writes, then the read-back request";
    const Bytes& w = s.all[0].bytes;
    // Two command bytes, four guard bytes and 22 bytes of settings make 28.
    ASSERT_EQ(w.size(), 28u);
    EXPECT_EQ((Bytes(w.begin(), w.begin() + 6)), (Bytes{'r', 0, 0xD4, 0xC3, 0xB2, 0xA1})) << "guard low byte first";
    const auto block = EncodeWiznetBlock(kSettings);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), w.begin() + 6));
    EXPECT_EQ(s.all[6].bytes, (Bytes{'q', 0}));
    WiznetSettings reported = kSettings;
    // Only the address differs, and that is enough for the write to count as not confirmed.
    if (!same) reported.ip = {10, 9, 9, 9};
    auto step = x.reply(0x2C05, replyFor(t, reported));
    // The write ends in both cases; the status text alone tells whether it was confirmed.
    EXPECT_TRUE(step.writeDone);
    EXPECT_TRUE(step.showBlock) << "the edits show what the device reports";
    EXPECT_EQ(*step.status, same ? kWiznetWritten : kWiznetNotConfirmed);
  }
}

// With no guard value, write() returns false and leaves the step empty, so the caller has nothing
// to send by mistake.
TEST(WiznetExchange, WithoutTheWriteGuardNothingIsSent) {
  WiznetExchange x(InterfaceBoardWiznetTarget(), std::nullopt);
  x.start();
  WiznetExchange::Step step;
  EXPECT_FALSE(x.write(kSettings, step));
  EXPECT_TRUE(step.send.empty());
}

TEST(WiznetExchange, FieldChecksInTheirOrder) {
  // Starts from texts made out of valid settings, so each case has exactly one wrong field and its
  // error can come from nowhere else.
  auto base = [] { return WiznetShow(kSettings); };
  struct Case { const char* field; const char* value; FieldError err; };
  // Text that is no number and a number out of range give different errors: "x" is ArpWait, "0" is
  // ArpWaitRange. A wait of 6554 ms would be 65540 tenths, past the 65535 that 16 bits hold, and
  // 256 retries do not fit a byte.
  const Case cases[] = {
      {"mac", "02-00-00-00-00-10", FieldError::Mac}, {"wait", "x", FieldError::ArpWait},
      {"wait", "0", FieldError::ArpWaitRange},       {"wait", "6554", FieldError::ArpWaitRange},
      {"wait", "-5", FieldError::ArpWaitRange},      {"retries", "", FieldError::ArpRetries},
      {"retries", "256", FieldError::ArpRetriesRange}, {"retries", "0", FieldError::ArpRetriesRange},
      {"ip", "1.2.3", FieldError::Ip},
      // A part outside 0..255 would reach the device as another address (300 as 44, -1 as 255).
      {"ip", "300.1.1.1", FieldError::Ip},             {"ip", "10.0.0.-1", FieldError::Ip},
      {"gateway", "192.168.77.256", FieldError::Gateway}, {"mask", "255.255.300.0", FieldError::Mask},
      {"mask", "255.-1.255.0", FieldError::Mask},
      // A number past 32 bits is no smaller number (4294967297 is not 1), whatever its low bits.
      {"ip", "4294967297.168.1.1", FieldError::Ip},     {"mask", "4294967551.255.255.0", FieldError::Mask},
      {"wait", "4294967306", FieldError::ArpWait},      {"retries", "4294967297", FieldError::ArpRetries},
      {"wait", "10ms", FieldError::ArpWait},            {"ip", "10.0.0.1x", FieldError::Ip},
  };
  for (const auto& c : cases) {
    // Fresh texts for each case, so a bad value does not carry over to the next one.
    WiznetTexts t = base();
    std::string f = c.field;
    (f == "mac" ? t.mac : f == "wait" ? t.arpWaitMs : f == "retries" ? t.arpRetries : f == "gateway" ? t.gateway
     : f == "mask" ? t.mask : t.ip) = c.value;
    WiznetSettings out;
    EXPECT_EQ(WiznetParse(t, out), c.err) << c.field << "=" << c.value;
  }
  WiznetTexts t = base();
  // The largest accepted wait: 6553 ms is stored as 65530. The other values show that 0 and 255
  // are valid address parts and that spaces around an address are ignored.
  t.arpWaitMs = "6553";
  t.ip = "0.255.1.1";
  t.mask = "255.255.255.255";
  t.gateway = " 10.20.3.6 ";
  WiznetSettings out;
  ASSERT_EQ(WiznetParse(t, out), FieldError::None);
  EXPECT_EQ(out.arpWait, 65530);
  EXPECT_EQ(out.ip, (net::Ip4{0, 255, 1, 1}));
  EXPECT_EQ(out.mask, (net::Ip4{255, 255, 255, 255}));
  EXPECT_EQ(out.gateway, (net::Ip4{10, 20, 3, 6}));
}

namespace {

// The guard in this configuration is the value the dialog must send for the simulated device to
// take a write. The PORT line holds the settings the first read is expected to show.
const char* kWiznetPropsIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
ETHERNET_WRITE_GUARD 0x5A5A5A5A
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
)";
// A site controller alone on the segment: its settings go over its service port with 'q' and 'r'.
const char* kSiteControllerIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
ETHERNET_WRITE_GUARD 0x5A5A5A5A
DEVICE zt ID 0x12 HARD 0x202 SOFT 0x1c02
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
)";
const net::Ip4 kWiznetPropsHost{1, 1, 2, 1};

// The dialog reads the device's settings, writes changed ones that the read-back confirms, refuses an address
// part outside 0..255, finds a wrong guard refused by the device, and refuses to write without the guard.
void wiznetDialogReadsAndWrites(const char* ini, const WiznetTarget& target) {
  simtest::SimProgram net;
  ASSERT_TRUE(net.start(ini));
  net.helloAndAsk();
  netui::TwndWiznetProp w;
  w.writeGuard = [] { return std::optional<std::uint32_t>(0x5A5A5A5Au); };
  w.send = [&](std::uint16_t port, std::span<const std::uint8_t> b) { net.send(kWiznetPropsHost, port, b); };
  QStringList boxes;
  // Both kinds of box go into one list, so an empty list means that neither appeared.
  w.noAnswerBox = w.errorBox = [&](const QString& t) { boxes << t; };
  // Address, target and callbacks are set before show(), because showing the dialog starts the
  // read.
  w.setDeviceAddress(kWiznetPropsHost);
  w.target = target;
  w.show();
  // 10 simulator ticks per 100 ms window tick; the board's replies go to the window.
  auto pump = [&](int windowTicks) {
    for (int i = 0; i < windowTicks * 10; ++i) {
      net.tick();
      // The packets are taken out before they are handed over, and the explicit clear leaves the
      // list certainly empty after the move, so none is delivered twice.
      auto got = std::move(net.received);
      net.received.clear();
      for (const auto& d : got) {
        // HandlePacket gets no length argument, so the length has to be set in the window before
        // each call.
        w.LastPacketLength = std::uint32_t(d.payload.size());
        w.HandlePacket(d.payload.data(), d.srcPort, d.src.data());
      }
      // The window's tick comes last in each group of ten, after the replies of those ten have
      // been delivered.
      if (i % 10 == 9) w.Timer1Timer();
    }
  };
  pump(5);
  EXPECT_EQ(w.StatusBar1->currentMessage(), QString::fromUtf8(kWiznetReceived));
  EXPECT_EQ(w.edMac->text(), QStringLiteral("02:00:00:00:00:10"));
  EXPECT_EQ(w.edIp->text(), QStringLiteral("192.168.77.10"));
  EXPECT_EQ(w.edArpWait->text(), QStringLiteral("200"));
  EXPECT_TRUE(w.BitBtn1->isEnabled());

  w.edGateway->setText(QStringLiteral("192.168.77.1"));
  w.edArpWait->setText(QStringLiteral("35"));
  w.edArpRetries->setText(QStringLiteral("7"));
  w.BitBtn1->click();
  // The button stays disabled while the exchange runs, so a second write cannot start over the
  // first.
  EXPECT_FALSE(w.BitBtn1->isEnabled());
  // Five ticks finish the six writes and the sixth asks for the read-back; the rest leave time for
  // the reply.
  pump(15);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
  EXPECT_EQ(w.StatusBar1->currentMessage(), QString::fromUtf8(kWiznetWritten));
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  // Looks into the simulated device itself, so the new gateway is confirmed there and not only by
  // the dialog's status.
  net.sim.withDevices([](std::vector<net::sim::SimDevice>& ds) {
    EXPECT_EQ(ds[0].ports[0].gateway, (net::Ip4{192, 168, 77, 1}));
  });
  EXPECT_EQ(w.edArpRetries->text(), QStringLiteral("7"));

  // A typo in an address part: the dialog's text, and nothing leaves.
  int writes = 0;
  w.send = [&](std::uint16_t port, std::span<const std::uint8_t> b) {
    // Only 28-byte datagrams to the write port count as writes. The site controller is read over
    // that same port, and its two-byte requests must not be counted.
    writes += port == target.writePort && b.size() == 28;
    net.send(kWiznetPropsHost, port, b);
  };
  // Cut to one byte these would pass as 44, 255, 0 and 1, so each must be refused as text before
  // anything is sent.
  for (const char* part : {"300", "-1", "256", "4294967297"}) {
    w.edGateway->setText(QStringLiteral("192.168.77.") + QString::fromLatin1(part));
    w.BitBtn1->click();
    // Gives a wrongly started write time to leave, so that the zero below means something.
    pump(10);
    ASSERT_EQ(boxes.size(), 1) << part;
    EXPECT_EQ(boxes[0], QStringLiteral("Неправильно задан IP адрес шлюза !")) << part;
    EXPECT_EQ(writes, 0) << part;
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    boxes.clear();
  }
  // A wait past 32 bits is no 10 ms (4294967306 kept its low bits).
  w.edGateway->setText(QStringLiteral(" 192.168.77.1 "));
  // 4294967306 is 2^32 + 10. The gateway is valid again, spaces included, so only the wait can be
  // refused.
  w.edArpWait->setText(QStringLiteral("4294967306"));
  w.BitBtn1->click();
  pump(10);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], QStringLiteral("Неправильно задано время ожидания ARP-ответа !"));
  EXPECT_EQ(writes, 0);
  boxes.clear();
  w.edArpWait->setText(QStringLiteral("35"));

  // A guard other than the devices' own: the writes go, the device keeps its settings, the read-back says so.
  w.writeGuard = [] { return std::optional<std::uint32_t>(0x5A5A5A5Bu); };
  w.hide();
  w.show();  // the guard is read at the show
  // Showing the dialog reads the device again; the read has to finish before the edit below, or
  // the reply would overwrite it.
  pump(5);
  writes = 0;
  w.edGateway->setText(QStringLiteral("192.168.77.2"));
  w.BitBtn1->click();
  pump(15);
  // The dialog cannot tell that the guard is wrong, so it sends all six writes; only the read-back
  // reveals the old settings.
  EXPECT_EQ(writes, 6);
  EXPECT_EQ(w.StatusBar1->currentMessage(), QString::fromUtf8(kWiznetNotConfirmed));
  net.sim.withDevices([](std::vector<net::sim::SimDevice>& ds) {
    EXPECT_EQ(ds[0].ports[0].gateway, (net::Ip4{192, 168, 77, 1}));
  });
  boxes.clear();

  // Without the guard: the text, and nothing leaves.
  w.writeGuard = [] { return std::optional<std::uint32_t>(); };
  w.hide();
  w.show();
  pump(5);
  w.BitBtn1->click();
  // The text appears at the click itself, with no ticks needed.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], QString::fromUtf8(kWiznetNoGuard));
}

}  // namespace

TEST(WiznetPropSim, ReadsAndWritesASimulatedBoard) { wiznetDialogReadsAndWrites(kWiznetPropsIni, InterfaceBoardWiznetTarget()); }

// The same scenario with the other target, so the dialog must take ports and commands from the
// target and not assume those of the interface board.
TEST(WiznetPropSim, ReadsAndWritesASimulatedSiteController) {
  wiznetDialogReadsAndWrites(kSiteControllerIni, SiteControllerWiznetTarget());
}

// Closed by its frame while it still waits for a silent device, the modal dialog returns to its opener.
TEST(WiznetPropSim, ClosingByTheFrameEndsTheModalRun) {
  netui::TwndWiznetProp w;
  w.send = [](std::uint16_t, std::span<const std::uint8_t>) {};
  w.noAnswerBox = w.errorBox = [](const QString&) {};
  // The timer fires inside the event loop of runModal below, long before the roughly 30 seconds of
  // read attempts are over.
  QTimer::singleShot(300, &w, [&] {
    ASSERT_NE(w.windowHandle(), nullptr);
    QCloseEvent e;
    QApplication::sendEvent(w.windowHandle(), &e);  // what the frame's close button sends
  });
  // Blocks until the dialog closes, so reaching the next line already shows that the close ended
  // the modal run. The timer must be stopped too, or the hidden dialog would go on asking the
  // device.
  w.runModal(kWiznetPropsHost, SiteControllerWiznetTarget());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.Timer1->isActive());
}
