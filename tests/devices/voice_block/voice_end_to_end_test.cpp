// The voice block end to end against the simulator: the protocol object reads the simulated block, a changed
// cross-connect is written and applied, and a second read gets the change back; the error counters come once
// a second while their reception runs; telephone sets edited in the dispatcher's dialog go to the block and
// come back in the record size its firmware takes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>
#include <span>

#include "devices/common/ds_phone_set_dialog.h"
#include "dispatch/windows/TfrmSetPhone.h"
#include "dispatch/windows/TwndSetPhone.h"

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
  std::vector<std::uint8_t> phones;
};

struct VoiceEndToEnd : ::testing::Test {
  simtest::SimProgram program;
  std::unique_ptr<Top> top;
  // The block's software word as it sends it (0x0F04: firmware 1039).
  virtual std::uint16_t softWord() const { return 0x0F04; }
  void SetUp() override {
    ASSERT_TRUE(voice_test::startVoiceSim(program, softWord()));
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
      if (net::sim::SimVoiceBoard* b = net::sim::SimVoiceBlockBoard(ds[1])) a = {b->mappers, b->appliesAccepted, b->phones};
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
  for (const E1Errors& e : got)  // the block reports the norm state: no stream in alarm, none unavailable
    for (std::size_t n = 0; n < 4; ++n) {
      EXPECT_FALSE(e.los[n] || e.lof[n] || e.crcFar[n] || e.frameFar[n] || e.multiFrameLoss[n]) << n;
      EXPECT_EQ(e.us[n], 0) << n;
    }
  EXPECT_FALSE(top->exchange.errorStartPending);
  top->RequestChecksum();
  pump([&] { return !sum.empty(); });
  EXPECT_EQ(sum, "3A5C7E");
  top->StopErrorReception();
  pump([&] { return !top->exchange.errorStopPending; });
  EXPECT_EQ(top->exchange.errorStatusText, "Прием ошибок остановлен");
}

// The sets through the program's dialog "Свойства ТА", for a firmware that takes the 43-byte records and one
// below 1027 that takes the dispatcher's 22-byte wire form.
struct VoicePhoneCase {
  std::uint16_t soft, firmware;
  std::size_t recordSize;
  std::uint8_t fullFlag;
  int applies;  // the apply comes with firmware 1038
};

struct VoicePhonesEndToEnd : VoiceEndToEnd, ::testing::WithParamInterface<VoicePhoneCase> {
  std::uint16_t softWord() const override { return GetParam().soft; }
  void SetUp() override {
    VoiceEndToEnd::SetUp();
    devices::InstallDsPhoneSetDialog();
  }
  void TearDown() override {
    dispatch::TwndSetPhone::setAnswerForTests({});
    devices::setPhoneSetEditor(nullptr);
    VoiceEndToEnd::TearDown();
  }
};

TEST_P(VoicePhonesEndToEnd, AFifthSetIsRefusedAndTheKeptSetsGoToTheBlockAndReadBack) {
  const VoicePhoneCase c = GetParam();
  int reads = 0, writes = 0;
  top->on.readDone = [&] { ++reads; };
  top->on.writeDone = [&] { ++writes; };
  top->OpenVoiceBlockWindow(0x24, c.soft);
  ASSERT_EQ(top->FirmwareVersion, c.firmware);
  ASSERT_TRUE(top->DsControlsEnabled);
  pump([&] { return reads == 1; });
  ASSERT_EQ(reads, 1);

  // Four sets on stream 2, each given its number in the dialog; a fifth does not reach the dialog.
  const unsigned phoneSlots[] = {3, 5, 9, 30};
  int dialogs = 0;
  dispatch::TwndSetPhone::setAnswerForTests([&](dispatch::TwndSetPhone& d) {
    d.frame()->edNumber->setText(QString::number(20300 + dialogs++));
    d.btnSetAddrClick();
  });
  for (unsigned t : phoneSlots) {
    ASSERT_EQ(AssignE1Phone(top->image, 1, t, devices::phoneSetEditor(), top->FirmwareVersion), PhoneResult::Done)
        << t;
    ASSERT_EQ(CheckInvariant(top->image), "") << t;
  }
  EXPECT_EQ(AssignE1Phone(top->image, 1, 12, devices::phoneSetEditor(), top->FirmwareVersion), PhoneResult::Full);
  EXPECT_EQ(dialogs, 4);
  EXPECT_NE(top->image.e1[1][12].state, kTsPhone);
  std::array<devices::PhoneRecord, 4> written;
  for (std::size_t i = 0; i < 4; ++i) written[i] = top->image.e1Phones[1][phoneSlots[i]].rec;
  EXPECT_NE(written[0], written[1]);  // the numbers differ

  // All four go to the block in one write, and come back on their timeslots in the record size of the
  // firmware.
  const auto writeAndReadBack = [&](std::span<const unsigned> onSlots) {
    const int w = writes, r = reads;
    top->StartConfigWrite();
    pump([&] { return writes == w + 1; });
    ASSERT_EQ(writes, w + 1) << top->exchange.statusText;
    EXPECT_EQ(top->exchange.writeResult, 0) << top->exchange.statusText;
    const std::vector<std::uint8_t> onBoard = board().phones;
    ASSERT_EQ(onBoard.size(), 2 + onSlots.size() * c.recordSize);
    EXPECT_EQ(onBoard[0], onSlots.size());
    EXPECT_EQ(onBoard[1], c.fullFlag);
    top->OpenVoiceBlockWindow(0x24, c.soft);
    EXPECT_EQ(top->image.dsPhonesNum, 0);
    pump([&] { return reads == r + 1; });
    ASSERT_EQ(reads, r + 1);
    EXPECT_EQ(top->image.dsPhonesNum, onSlots.size());
    ASSERT_EQ(CheckInvariant(top->image), "");
    const devices::PhoneSetEditor& wire = devices::phoneSetEditor();
    for (unsigned t : onSlots) {
      const std::size_t i = std::size_t(std::find(std::begin(phoneSlots), std::end(phoneSlots), t) - phoneSlots);
      EXPECT_EQ(top->image.e1[1][t].state, kTsPhone) << t;
      devices::PhoneRecord expected = written[i];
      if (c.recordSize == devices::kPhoneWireSize) {
        std::array<std::uint8_t, devices::kPhoneWireSize> wr{};
        wire.toWire(written[i], wr.data());
        expected = wire.fromWire(wr.data());
      }
      EXPECT_EQ(top->image.e1Phones[1][t].rec, expected) << t;
    }
  };
  writeAndReadBack(phoneSlots);
  EXPECT_EQ(board().appliesAccepted, c.applies);

  // Two of them give way to connections: their sets are dropped, and the block keeps the other two.
  CompleteCrossConnectDrop(top->image, {true, 0, 20}, {true, 1, 9});
  CompleteCrossConnectDrop(top->image, {true, 0, 21}, {true, 1, 30});
  ASSERT_EQ(CheckInvariant(top->image), "");
  ASSERT_EQ(top->image.dsPhonesNum, 2);
  const unsigned kept[] = {3, 5};
  writeAndReadBack(kept);
  EXPECT_EQ(top->image.e1[1][9].peerSlot, 20);
}

INSTANTIATE_TEST_SUITE_P(ByFirmware, VoicePhonesEndToEnd,
                         ::testing::Values(VoicePhoneCase{0x0F04, 1039, devices::kPhoneRecordSize, 1, 1},
                                           VoicePhoneCase{0x0204, 1026, devices::kPhoneWireSize, 0, 0}));

}  // namespace
