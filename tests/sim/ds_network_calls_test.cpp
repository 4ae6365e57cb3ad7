// The simulated DS network's call history: a call the console places is recorded at the program's current
// time, after the simulated history before it.
#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "common/ByteReader.h"
#include "sim/models/ds_network.h"

namespace {

TEST(DsSimCallHistory, ATakenCallIsRecordedAtTheCurrentTime) {
  net::sim::DsSimNode n;
  n.version = 0x0310;  // history records of 24 bytes, with their time
  n.calls = 12;        // the simulated history
  n.recordCount = 12;
  const std::array<std::uint8_t, 6> from{0, 0, 0, 0x01, 0x01, 0x01}, to{0, 0, 0, 0x02, 0x02, 0x01};
  const auto before = std::uint32_t(std::time(nullptr));
  net::sim::DsSimNodeTakeCall(n, from, to);
  const auto after = std::uint32_t(std::time(nullptr));
  ASSERT_EQ(n.calls, 13u);
  const auto call = net::sim::DsSimHistoryRecord(n, 12);
  ASSERT_EQ(call.size(), 24u);
  EXPECT_EQ(call[1], 2);  // outgoing
  EXPECT_EQ(call[9], 0x01);
  EXPECT_EQ(call[15], 0x01);
  const std::uint32_t at = common::loadU32Be(call.data() + 20);
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  // The simulated record before it keeps its own time, before the call's.
  const auto previous = net::sim::DsSimHistoryRecord(n, 11);
  EXPECT_EQ(common::loadU32Be(previous.data() + 20), net::sim::kDsSimCallsEpoch + 11u * 600u);
  EXPECT_LT(common::loadU32Be(previous.data() + 20), at);
}

}  // namespace
