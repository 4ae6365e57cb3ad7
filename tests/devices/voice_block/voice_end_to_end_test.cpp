// The voice block end to end against the simulator: the protocol object reads the simulated block, a changed
// cross-connect is written and applied, and a second read gets the change back; the error counters come once
// a second while their reception runs.
#include <gtest/gtest.h>

#include "devices/voice_block/Top.h"
#include "devices/voice_block/voice_crossconnect.h"
#include "sim/models/voice_block_board.h"
#include "voice_sim_support.h"

namespace {

using namespace devices::voice;

const net::Ip4& kVoiceAddr = voice_test::kVoiceSimAddr;

struct SimVoiceBoardAccess {
  std::array<std::array<std::uint8_t, 64>, 4> mappers{};
  int appliesAccepted = 0;
};

struct VoiceEndToEnd : ::testing::Test {
  simtest::SimProgram program;
  std::unique_ptr<Top> top;
  void SetUp() override {
    ASSERT_TRUE(voice_test::startVoiceSim(program));
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      program.send(node, port, d);
    });
    top = std::make_unique<Top>();
    top->setDeviceAddress(kVoiceAddr);
    top->DeviceName = "Ф-57";
  }
  void TearDown() override { devices::setDeviceSender({}); }
  // Ticks the simulator (10 ms each) and hands the replies to Top; its one-second and three-second timers run
  // at their periods of simulator time. Bounded.
  void pump(const std::function<bool()>& done, int rounds = 6000) {
    for (int i = 0; i < rounds && !done(); ++i) {
      voice_test::tickVoiceSim(program, *top);
      if (i % 100 == 99 && top->exchange.tmr1On) top->exchange.Tmr1Timer();
      if (i % 300 == 299 && top->exchange.timer1On) top->exchange.Timer1Timer();
    }
  }
  SimVoiceBoardAccess board() {
    SimVoiceBoardAccess a;
    program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
      if (net::sim::SimVoiceBoard* b = net::sim::SimVoiceBlockBoard(ds[1])) a = {b->mappers, b->appliesAccepted};
    });
    return a;
  }
};

TEST_F(VoiceEndToEnd, ReadChangeWriteAndReadBack) {
  int reads = 0, writes = 0;
  top->on.readDone = [&] { ++reads; };
  top->on.writeDone = [&] { ++writes; };
  top->OpenVoiceBlockWindow(0x24, 0x0F04);
  EXPECT_EQ(top->FirmwareVersion, 1039);
  EXPECT_TRUE(top->DsControlsEnabled);
  pump([&] { return reads == 1; });
  ASSERT_EQ(reads, 1);
  EXPECT_EQ(top->exchange.statusText, kReadDoneText);
  EXPECT_EQ(top->caption, "Конфигурирование платы ЖХ-44 [Ф-57], адрес: [1.1.2.2], версия 4.15");
  EXPECT_EQ(top->image.subTypes[3], kMz06);
  EXPECT_EQ(top->image.e1[0][1].peer, 0);

  CompleteCrossConnectDrop(top->image, {true, 0, 20}, {false, 1, 7});
  ASSERT_EQ(CheckInvariant(top->image), "");
  top->StartConfigWrite();
  pump([&] { return writes == 1; });
  ASSERT_EQ(writes, 1);
  EXPECT_EQ(top->exchange.statusText, kWriteDoneText);
  EXPECT_EQ(top->exchange.writeResult, 0);
  EXPECT_EQ(board().appliesAccepted, 1);
  EXPECT_EQ(board().mappers[0][20], 0x80 + 1 * 8 + 7);

  // Reopened: a fresh image reads the change back.
  top->OpenVoiceBlockWindow(0x24, 0x0F04);
  EXPECT_EQ(top->image.e1[0][20].peer, 2);  // the default map again, before the read
  pump([&] { return reads == 2; });
  ASSERT_EQ(reads, 2);
  EXPECT_EQ(top->image.e1[0][20].kind, 1);
  EXPECT_EQ(top->image.e1[0][20].peer, 1);
  EXPECT_EQ(top->image.e1[0][20].peerSlot, 7);
  EXPECT_EQ(top->image.ch[1][7].peerSlot, 20);
}

TEST_F(VoiceEndToEnd, ErrorCountersAndChecksum) {
  std::vector<E1Errors> got;
  std::string sum;
  top->on.errors = [&](const E1Errors& e) { got.push_back(e); };
  top->on.checksum = [&](const std::string& s) { sum = s; };
  top->OpenErrorReception();
  pump([&] { return got.size() >= 2; });
  ASSERT_GE(got.size(), 2u);
  EXPECT_TRUE(got[0].los[3]);
  EXPECT_FALSE(top->exchange.errorStartPending);
  top->RequestChecksum();
  pump([&] { return !sum.empty(); });
  EXPECT_EQ(sum, "3A5C7E");
  top->StopErrorReception();
  pump([&] { return !top->exchange.errorStopPending; });
  EXPECT_EQ(top->exchange.errorStatusText, "Прием ошибок остановлен");
}

}  // namespace
