// The simulated interface board as the board window's peer: a clock set shows in the next state reply, the
// statistics blocks parse, and the flash checksum comes back; the simulated unit ЩЮ-007 behind it answers
// each group by the unit's rules and its resets clear the counters.
#include <gtest/gtest.h>

#include "devices/interface_board/board_codec.h"
#include "support/sim_fixture.h"

using namespace devices::yh;
using simtest::Ip4;
using simtest::SimProgram;

namespace {

// The board is reached over Ethernet, and the unit hangs on the board's port 64, so requests to
// the unit depend on both PORT lines naming each other.
const char* kYhIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE board ID 0x2 HARD 0x60 SOFT 0xA01
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 unit
DEVICE unit ID 0x1 HARD 0x50 SOFT 0x100
  PORT 1 board
)";
const Ip4 kYhBoard{1, 1, 2, 1}, kWyUnit{1, 1, 2, 2};

class YhBoardSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unit is the second device in the text, hence index 1; it gets its address here because
    // the text gives none. If the start fails, the ASSERT ends SetUp and gtest skips the test
    // body.
    ASSERT_TRUE(program.start(kYhIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kWyUnit; }));
    program.helloAndAsk();
    program.tick(5);
    // Packets from the start-up exchange are dropped, so a test begins with nothing received.
    program.received.clear();
  }
  SimProgram program;
};

TEST_F(YhBoardSim, ClockSetShowsInTheNextState) {
  // Setting 15 seconds leaves 45 before the minute changes, which keeps the exact check of the
  // minutes below stable.
  const auto block = yhClockBlock(2031, 7, 4, 13, 14, 15);
  EXPECT_EQ(block[3], 6);  // 4 July 2031 is a Friday
  // The block holds an absolute time, so repeating it gives the same result as sending it once.
  for (int i = 0; i < 3; ++i) program.send(kYhBoard, kYhClockPort, block);
  const auto r = program.request(kYhBoard, kYhStatePort, {'1'});
  ASSERT_TRUE(r);
  const auto s = yhParseState(*r);
  ASSERT_TRUE(s);
  EXPECT_EQ(yhDateText(*s), "04.07.2031");
  EXPECT_EQ(s->hours, 13);
  EXPECT_EQ(s->minutes, 14);  // the seconds may have moved on
  // The text must be present exactly when the sensor flag is set, whichever the simulator reports.
  EXPECT_TRUE(s->sensor ? !yhTemperatureText(*s).empty() : yhTemperatureText(*s).empty());
}

TEST_F(YhBoardSim, StatisticsBlocksAndChecksum) {
  const auto eth = program.request(kYhBoard, kYhEthPort, {'1'});
  ASSERT_TRUE(eth);
  EXPECT_TRUE(yhParseEth(*eth));
  const auto rs = program.request(kYhBoard, kYhRs485Port, {'1'});
  ASSERT_TRUE(rs);
  const auto r485 = yhParseRs485(*rs);
  ASSERT_TRUE(r485);
  EXPECT_EQ(yhStationStatusText(r485->status), "Ведомая станция (Slave)");
  const auto ppp = program.request(kYhBoard, kYhPppPort, {'1'});
  ASSERT_TRUE(ppp);
  const auto p = yhParsePpp(*ppp);
  ASSERT_TRUE(p);
  EXPECT_EQ(yhPppStateText(p->state), "Активно");
  const auto again = yhParsePpp(*program.request(kYhBoard, kYhPppPort, {'1'}));
  // The count must rise between two requests, which a fixed canned reply would not pass.
  EXPECT_GT(again->received, p->received);
  const auto ram = program.request(kYhBoard, kYhRamPort, {'1'});
  ASSERT_TRUE(ram);
  const auto m = yhParseRam(*ram);
  ASSERT_TRUE(m);
  const auto v = yhRamView(*m, true);
  EXPECT_GT(v.total, 0u);
  // The present use can equal the peak but not exceed it.
  EXPECT_LE(v.usedPercent, v.peakPercent);
  const auto sum = program.request(kYhBoard, kYhChecksumPort, {'1'});
  ASSERT_TRUE(sum);
  const auto text = yhChecksumText(*sum);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 8u);
}

TEST_F(YhBoardSim, UnitAnswersEachGroupAndResets) {
  const auto rs = program.request(kWyUnit, kWyRs485Port, {'1'});
  ASSERT_TRUE(rs);
  const auto a = wyParseReply(kWyRs485Port, *rs);
  ASSERT_TRUE(a.rs485);
  // A number instead of XX also shows that the status is one under which the mask is counted.
  EXPECT_EQ(yhActiveStationsText(*a.rs485), "3");
  const auto ram = program.request(kWyUnit, kWyRamPort, {'1'});
  ASSERT_TRUE(ram);
  const auto b = wyParseReply(kWyRamPort, *ram);
  ASSERT_TRUE(b.ram);
  // The total is 25600 after the one block is left out.
  EXPECT_EQ(yhRamView(*b.ram, true).total, 64u * 400u);
  program.runSeconds(3);  // the counters grow with the seconds
  auto ppp = program.request(kWyUnit, kWyPppPort, {'1'});
  ASSERT_TRUE(ppp);
  const auto c = wyParseReply(kWyPppPort, *ppp);
  ASSERT_TRUE(c.ppp);
  EXPECT_EQ(yhPppStateText(c.ppp->state), "Активно");
  // A count of zero could not drop any further, so the comparison after the reset needs a positive
  // start.
  ASSERT_GT(c.ppp->received, 0u);
  // The reset goes to the port one above the group's own.
  for (int i = 0; i < 3; ++i) program.send(kWyUnit, kWyPppPort + 1, {'1'});
  ppp = program.request(kWyUnit, kWyPppPort, {'1'});
  ASSERT_TRUE(ppp);
  // The check asks for less than before rather than zero, since the counter may grow again between
  // the reset and this reply.
  EXPECT_LT(wyParseReply(kWyPppPort, *ppp).ppp->received, c.ppp->received);
}

}  // namespace
