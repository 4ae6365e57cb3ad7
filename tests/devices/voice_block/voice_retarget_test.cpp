// The voice block's window opened from the tree for a second block while an exchange with the first runs: the
// write, the read or the error reception of block A ends on A (a cancelled write said in a box), nothing of it
// reaches block B, and B's own read then completes. The first block opened afresh during its write ends the
// write too (the fresh image must not follow it).
#include <gtest/gtest.h>

#include <cstring>

#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/voice_block/Top.h"
#include "devices/voice_block/voice_block_windows.h"
#include "devices/voice_block/voice_crossconnect.h"
#include "devices/voice_block/voice_stat_dialogs.h"
#include "sim/models/voice_block_board.h"
#include "voice_sim_support.h"

namespace {

using namespace devices::voice;

const net::Ip4& kBlockA = voice_test::kVoiceSimAddr;
const net::Ip4& kBlockB = voice_test::kVoiceSimAddrB;

struct VoiceSent {
  common::Addr4 to;
  std::uint16_t port;
  std::vector<std::uint8_t> data;
};

enum class VoiceRunning { Write, Read, ErrorReception };

struct VoiceRetargetCase {
  const char* name;
  VoiceRunning running;
  bool sameBlockAfresh = false;  // the window closed and the first block opened again (else the second block)
};

class VoiceRetarget : public ::testing::TestWithParam<VoiceRetargetCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(voice_test::startVoiceSimPair(program));
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({node, port, {d.begin(), d.end()}});
      program.send(node, port, d);
    });
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString& t) { boxes << c + ": " + t; },
                            [](const QString&, const QString&) { return true; }});
    top = std::make_unique<Top>();
    window = std::make_unique<TF57_conf>(*top);
  }
  void TearDown() override {
    window.reset();
    top.reset();
    devices::setDialogSink({});
    devices::setDeviceSender({});
  }
  static common::DeviceRecord block(const net::Ip4& a, const char* name) {
    common::DeviceRecord r;
    r.type_code = 17;
    r.hw_version = 0x24;
    r.sw_version = 0x0F04;
    r.net_address = a;
    r.setName(name);
    return r;
  }
  // Simulator ticks of 10 ms with the replies handed to Top; the one- and three-second timers at their periods.
  void pump(const std::function<bool()>& done, int rounds = 6000) {
    for (int i = 0; i < rounds && !done(); ++i) {
      voice_test::tickVoiceSim(program, *top);
      if (i % 100 == 99 && top->exchange.tmr1On) top->exchange.Tmr1Timer();
      if (i % 300 == 299 && top->exchange.timer1On) top->exchange.Timer1Timer();
    }
  }
  net::sim::SimVoiceBoard boardOf(int device) {
    net::sim::SimVoiceBoard copy;
    program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
      if (net::sim::SimVoiceBoard* b = net::sim::SimVoiceBlockBoard(ds[std::size_t(device)])) copy = *b;
    });
    return copy;
  }
  std::size_t sentTo(const net::Ip4& a, std::size_t from, const std::function<bool(const VoiceSent&)>& what) const {
    std::size_t n = 0;
    for (std::size_t i = from; i < sent.size(); ++i)
      if (sent[i].to == a && what(sent[i])) ++n;
    return n;
  }
  static bool isWrite(const VoiceSent& s) {
    switch (s.port) {
      case 0x1400: case 0x1401: case 0x1402: case 0x1403: case 0x1408: case 0x1410: case 0x1413: case 0x1415:
      case 0x141E: case 0x141F: case 0x1427: case 0x143C: case 0x143E: return true;
      default: return false;
    }
  }

  simtest::SimProgram program;
  std::vector<VoiceSent> sent;
  QStringList boxes;
  std::unique_ptr<Top> top;
  std::unique_ptr<TF57_conf> window;
};

TEST_P(VoiceRetarget, TheFirstBlocksExchangeEndsOnItAndNothingOfItReachesTheSecond) {
  int reads = 0;
  top->on.readDone = [&, inner = top->on.readDone] {
    ++reads;
    if (inner) inner();
  };
  window->openFromTree(block(kBlockA, "A"));
  pump([&] { return reads == 1; });
  ASSERT_EQ(reads, 1);
  const auto mappersB = boardOf(2).mappers;

  switch (GetParam().running) {
    case VoiceRunning::Write:
      // A changed cross-connect goes out; stopped once the mapper writes are under way.
      CompleteCrossConnectDrop(top->image, {true, 0, 20}, {false, 1, 7});
      top->StartConfigWrite();
      pump([&] { return sentTo(kBlockA, 0, [](const VoiceSent& s) { return s.port == 0x1400; }) > 0; });
      ASSERT_TRUE(top->exchange.wrFlags != 0 || top->exchange.wrWack != 0);
      break;
    case VoiceRunning::Read:
      top->StartConfigRead();
      pump([&] { return top->exchange.progressPos >= 2; });
      ASSERT_NE(top->exchange.rdFlags, 0);
      break;
    case VoiceRunning::ErrorReception:
      top->OpenErrorReception();
      pump([&] { return boardOf(1).receivingErrors; });
      ASSERT_TRUE(boardOf(1).receivingErrors);
      break;
  }
  const std::size_t mark = sent.size();
  boxes.clear();
  if (GetParam().sameBlockAfresh) {
    window->close();
    window->openFromTree(block(kBlockA, "A"));
  } else {
    window->openFromTree(block(kBlockB, "B"));
  }
  pump([&] { return reads == 2; });
  ASSERT_EQ(reads, 2);
  // Let the retry timers run on.
  pump([] { return false; }, 1000);
  // The first block's write went no further there either (the fresh default image would have followed it).
  EXPECT_EQ(sentTo(kBlockA, mark, isWrite), 0u);
  if (GetParam().sameBlockAfresh) {
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "Ошибка: Запись конфигурации в блок [A], адрес: [1.1.2.2] прервана: окно блока открыто "
                        "заново. Конфигурация блока могла быть записана не полностью.");
    return;
  }

  // Block B got none of A's exchange: no write, no stop of an error reception it never had; its map stays.
  EXPECT_EQ(sentTo(kBlockB, mark, isWrite), 0u);
  EXPECT_EQ(sentTo(kBlockB, mark, [](const VoiceSent& s) { return s.port == 0x140A; }), 0u);
  EXPECT_EQ(boardOf(2).appliesAccepted, 0);
  EXPECT_EQ(boardOf(2).mappers, mappersB);
  // Block A: nothing of its exchange was sent again but the one stop of its error reception.
  EXPECT_EQ(sentTo(kBlockA, mark, [](const VoiceSent& s) { return s.port != 0x140A; }), 0u);
  EXPECT_EQ(top->DeviceAddress(), kBlockB);
  switch (GetParam().running) {
    case VoiceRunning::Write:
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_EQ(boxes[0],
                "Ошибка: Запись конфигурации в блок [A], адрес: [1.1.2.2] прервана: окно открыто для другого блока. "
                "Конфигурация блока могла быть записана не полностью.");
      break;
    case VoiceRunning::Read: EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString(); break;
    case VoiceRunning::ErrorReception:
      EXPECT_FALSE(boardOf(1).receivingErrors);
      EXPECT_FALSE(top->exchange.errorWindowActive);
      break;
  }
  EXPECT_EQ(top->exchange.statusText, kReadDoneText);
}

// The statistics dialogs, the radio path and the DTMF window ask the block the window shows: when the tree
// opens the window for another block they close (B is never polled under A's caption nor its counters
// cleared), and so they do when the profile's session closes, which also ends a write under way on A, said.
class VoiceDialogsFollow : public VoiceRetarget {};

TEST_F(VoiceDialogsFollow, TheBlocksDialogsCloseWhenAnotherBlockOrNoneIsTaken) {
  VoiceStatDialogs* dialogs = InstallVoiceStatDialogs(*window);
  int reads = 0;
  top->on.readDone = [&, inner = top->on.readDone] {
    ++reads;
    if (inner) inner();
  };
  const std::vector<QWidget*> shown{dialogs->rs485, dialogs->ppp, dialogs->eth, dialogs->radio, dialogs->dtmf};
  const std::vector<std::uint16_t> asks{0x1417, 0x1419, 0x1435, 0x1433, 0x1434};
  auto openAll = [&] {
    window->hooks.openRs485Stat(window.get());
    window->hooks.openPppStat(window.get());
    window->hooks.openEthStat(window.get());
    window->hooks.openRadioPath(window.get());
    window->hooks.openDtmf(window.get());
    for (QWidget* d : shown) ASSERT_TRUE(d->isVisible()) << d->objectName().toStdString();
  };
  for (const bool profile : {false, true}) {
    SCOPED_TRACE(profile ? "profile closed" : "block B opened");
    window->openFromTree(block(kBlockA, "A"));
    pump([&] { return reads > 0; });
    ASSERT_GT(reads, 0);
    reads = 0;
    openAll();
    if (profile) {
      CompleteCrossConnectDrop(top->image, {true, 0, 20}, {false, 1, 7});
      top->StartConfigWrite();
      pump([&] { return sentTo(kBlockA, 0, [](const VoiceSent& s) { return s.port == 0x1400; }) > 0; });
    }
    boxes.clear();
    const std::size_t mark = sent.size();
    if (profile) top->leaveForProfile();
    else window->openFromTree(block(kBlockB, "B"));
    for (QWidget* d : shown) EXPECT_FALSE(d->isVisible()) << d->objectName().toStdString();
    pump([] { return false; }, 1000);
    const net::Ip4& next = profile ? kBlockA : kBlockB;
    for (std::uint16_t port : asks)
      EXPECT_EQ(sentTo(next, mark, [port](const VoiceSent& s) { return s.port == port; }), 0u) << port;
    if (profile) {
      EXPECT_EQ(sentTo(kBlockA, mark, isWrite), 0u);
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_EQ(boxes[0], "Ошибка: Запись конфигурации в блок [A], адрес: [1.1.2.2] прервана: профиль закрыт. "
                          "Конфигурация блока могла быть записана не полностью.");
    } else {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ByExchange, VoiceRetarget,
                         ::testing::Values(VoiceRetargetCase{"Write", VoiceRunning::Write},
                                           VoiceRetargetCase{"WriteThenSameBlockAfresh", VoiceRunning::Write, true},
                                           VoiceRetargetCase{"Read", VoiceRunning::Read},
                                           VoiceRetargetCase{"ErrorReception", VoiceRunning::ErrorReception}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
