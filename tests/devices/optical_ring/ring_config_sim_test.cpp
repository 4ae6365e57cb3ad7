// The configuration read and write exchanges against the simulated ring terminals: the sample layouts read,
// an edited configuration written, applied and read back equal, the identification following it, and the
// mode switch with its restart and its refusal.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "devices/optical_ring/ring_codec.h"
#include "devices/optical_ring/ring_map_model.h"
#include "devices/optical_ring/ring_transfer.h"
#include "sim/models/model_common.h"
#include "ring_sim_setup.h"
#include "support/sim_fixture.h"

using namespace devices::ring;
using devices::OpticalTransferResult;
using simtest::Ip4;
using simtest::SimProgram;

namespace {

const Ip4 kRingLineAddr = ringtest::kLineTerminal, kRingRingAddr = ringtest::kRingTerminal;

class RingConfigOverSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no exchange runs against
    // terminals that did not start.
    ASSERT_TRUE(ringtest::startRingTerminals(program));
  }
  // Runs an exchange: each 100 ms tick sends what it asks, then ten simulator ticks hand the replies back.
  template <class T>
  void run(T& t, const Ip4& unit, bool apply = true) {
    // The bound stops a stuck exchange from hanging the test. At 100 ms a round it allows 200 s,
    // well beyond the 67.1 s after which an unanswered read aborts.
    for (int i = 0; i < 2000 && t.result() == OpticalTransferResult::Running; ++i) {
      std::optional<std::vector<std::uint8_t>> q = t.tick();
      // RingReadTransfer has no apply question, so this must be a compile-time branch. For a
      // write, tick() sends nothing while the question is open, and the answer's request, if there
      // is one, goes out in the same round.
      if constexpr (std::is_same_v<T, RingWriteTransfer>)
        if (t.askingApply()) q = t.answerApply(apply, RingDateTime{2026, 12, 16, 14, 0, 0});
      if (q) {
        program.send(unit, kRingPort, *q);
        // Counts over the whole test and is not reset between exchanges.
        ++sends;
      }
      for (int k = 0; k < 10; ++k) {
        program.tick();
        // Taking the queue out and leaving it empty hands each reply to the exchange once, even
        // though the loop polls ten times a round.
        for (auto& r : std::exchange(program.received, {}))
          if (r.src == unit && r.srcPort == kRingPort) t.take(r.payload);
      }
    }
  }
  RingConfig read(const Ip4& unit) {
    RingReadTransfer t;
    t.start();
    run(t, unit);
    // ASSERT_EQ cannot be used in a function that returns a value, so after a failed read the
    // caller still gets the exchange's config.
    EXPECT_EQ(t.result(), OpticalTransferResult::Ok);
    return t.config();
  }
  RingIdent ident(const Ip4& unit) {
    RingState s;
    // Tries up to five times and returns a default identification if nothing was decoded.
    for (int i = 0; i < 5 && !s.identified; ++i)
      if (auto r = program.request(unit, kRingPort, ringRequest(0x60))) takeRingReply(s, *r);
    return s.ident;
  }
  SimProgram program;
  int sends = 0;
};

}  // namespace

TEST_F(RingConfigOverSim, EditWriteApplyAndReadBack) {
  RingConfig working = read(kRingLineAddr);
  // One send each for the record and the two maps, so nothing had to be repeated.
  EXPECT_EQ(sends, 3);
  EXPECT_EQ(working.record.mode, kModeLine);
  // 0x42 is the E1 base 0x40 plus 2, the entry for stream 3. The drag below places the same stream
  // on port 2.
  EXPECT_EQ(working.maps[0][2], 0x42);
  ASSERT_EQ(working.maps[0][16], 0x80);

  // The model edits working.maps in place: those maps are what gets written below, without being
  // fetched back from the model. The record is different and has to be built with
  // BuildConfigRecord().
  RingMapModel model(working, false);
  model.opened(false);
  const RingUnitFacts unit{2, 4, 2, 0x010C};
  model.ShowConfiguration(unit);
  ASSERT_TRUE(model.drop(RingDragSource{RingDragSource::Stream, 2, 0}, 1, 40));  // stream 3 to port 2
  model.selectMode(1, RingPortMode::Transit);
  ASSERT_TRUE(model.drop(RingDragSource{RingDragSource::Mapper, 70, 0}, 1, 70));  // a transit pair
  model.disableChannel(1, 26);  // Ethernet 2 down to 10 channels
  const RingConfigRecord outgoing = model.BuildConfigRecord();
  EXPECT_EQ(outgoing.modes, 0x22);

  RingWriteTransfer declined;
  declined.start(outgoing, working.maps);
  // Declining still ends in Ok, because the blocks were delivered. Reading back the old entry
  // shows that the terminal uses them only after the apply request.
  run(declined, kRingLineAddr, false);
  EXPECT_EQ(declined.result(), OpticalTransferResult::Ok);
  EXPECT_EQ(read(kRingLineAddr).maps[1][40], 0) << "not applied";

  RingWriteTransfer write;
  write.start(outgoing, working.maps);
  run(write, kRingLineAddr);
  ASSERT_EQ(write.result(), OpticalTransferResult::Ok);
  const RingConfig back = read(kRingLineAddr);
  EXPECT_EQ(back.maps, working.maps);
  EXPECT_EQ(back.record, outgoing);
  EXPECT_EQ(back.maps[1][40], 0x42);
  // The transit drop named port 2, yet channel 70 of the first map holds 0x20 as well: the pair
  // takes the same channel on both ports.
  EXPECT_EQ(back.maps[0][70], 0x20);
  const RingIdent id = ident(kRingLineAddr);
  EXPECT_EQ(id.portModes(), 0x22);
  // The identification carries just the low 16 bits of the interface mask, one per stream; the
  // optical port bits sit above them.
  EXPECT_EQ(id.e1Enabled(), std::uint16_t(outgoing.interfaces));
}

TEST_F(RingConfigOverSim, RingTerminalLayoutAndModeSwitch) {
  const RingConfig ring = read(kRingRingAddr);
  EXPECT_EQ(ring.record.mode, kModeRing);
  // A ring layout repeats its reserved (0xC5) and transit (0x20) entries at the same channel of
  // both maps.
  EXPECT_EQ(ring.maps[0][5], 0xC5);
  EXPECT_EQ(ring.maps[1][5], 0xC5);
  EXPECT_EQ(ring.maps[0][45], 0x20);
  EXPECT_EQ(ring.maps[1][45], 0x20);
  ASSERT_TRUE(ident(kRingRingAddr).ringMode());

  // Makes the terminal turn down a mode change, to check that a refusal still brings a reply, with
  // code 0x51, rather than silence.
  program.sim.withDevices([](std::vector<net::sim::SimDevice>& ds) {
    for (auto& d : ds)
      if (d.name == "jr") net::sim::SimRingTerminalRefuseMode(d, true);
  });
  auto refused = program.request(kRingRingAddr, kRingPort, ringModeRequest(kModeLine));
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[1], 0x51);
  program.sim.withDevices([](std::vector<net::sim::SimDevice>& ds) {
    for (auto& d : ds)
      if (d.name == "jr") net::sim::SimRingTerminalRefuseMode(d, false);
  });
  // Sent without waiting for replies, since an accepted switch restarts the terminal and it stops
  // answering for a while.
  for (int i = 0; i < 3; ++i) program.send(kRingRingAddr, kRingPort, ringModeRequest(kModeLine));
  program.tick(5);
  EXPECT_FALSE(program.request(kRingRingAddr, kRingPort, ringRequest(0x60))) << "restarting";
  program.runSeconds(10);
  // Drops whatever arrived around the restart, so that the checks below see only fresh replies.
  program.received.clear();
  EXPECT_FALSE(ident(kRingRingAddr).ringMode());
  EXPECT_EQ(read(kRingRingAddr).record.mode, kModeLine);
}
