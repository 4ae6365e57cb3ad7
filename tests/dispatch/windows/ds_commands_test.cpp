// The DS command dialog's payloads and the pending command, and the commands a simulated node records.
#include <gtest/gtest.h>

#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/ds_commands.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;
using namespace dispatch::windows;

// Gives the expected BCD form of a number independently of the dialog's code. The 5 is the digit
// count, so callers pass five-digit values such as 10101.
phone_number_t dsCmdTestNumber(int n) {
  phone_number_t out{};
  ds_number_to_bcd(std::to_string(n), out, 5);
  return out;
}

// A conference frame is 12 bytes plus 6 for each member: 2 in byte 0, the caller's number from
// byte 3, the kind in byte 9, the last-frame flag in byte 10 and the member count in byte 11. With
// 23 members the frames carry 10, 10 and 3, and the last is 12 + 18 = 30 bytes long.
TEST(DsCommandPayloads, ConferenceFramesOfTenWithTheLastFlagOnTheLastFrame) {
  const phone_number_t a = dsCmdTestNumber(10101);
  const struct {
    std::size_t members;
    std::vector<std::size_t> perFrame;
    std::uint8_t kind;
  } cases[] = {{23, {10, 10, 3}, 6}, {1, {1}, 0}, {10, {10}, 6}, {2, {2}, 6}};
  // The kind is 0 for a single member and 6 from two on. Ten members fill one frame exactly and
  // must not bring an empty second one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    std::vector<phone_number_t> members;
    for (std::size_t i = 0; i < c.members; ++i) members.push_back(dsCmdTestNumber(int(20000 + i)));
    const auto frames = dsConferencePayloads(a, members);
    ASSERT_EQ(frames.size(), c.perFrame.size());
    // Runs on across the frames, so the check also proves that no member is lost, repeated or
    // moved at a frame border.
    std::size_t next = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const auto& p = frames[f];
      const std::size_t k = c.perFrame[f];
      ASSERT_EQ(p.size(), 12 + 6 * k);
      EXPECT_EQ(p[0], 2);
      EXPECT_TRUE(std::equal(a.begin(), a.end(), p.begin() + 3));
      EXPECT_EQ(p[9], c.kind);
      EXPECT_EQ(p[10], f + 1 == frames.size() ? 1 : 0);
      EXPECT_EQ(p[11], k);
      for (std::size_t i = 0; i < k; ++i, ++next)
        EXPECT_TRUE(std::equal(members[next].begin(), members[next].end(), p.begin() + 12 + 6 * i));
    }
  }
}

TEST(DsCommandPayloads, TableOfTheFourNodeCommands) {
  // dsCommandPayload gets its numbers as text without a digit count, so the setting must match the
  // 5 that dsCmdTestNumber passes.
  setDsNumDigits(5);
  const auto a = dsCmdTestNumber(10101), b = dsCmdTestNumber(20202);
  // The voice commands take 16 bytes: the code 1, a at bytes 3 to 8, b at 9 to 14 and on or off in
  // byte 15. The end command is 10 bytes with one number, and an answer is always 17.
  std::vector<std::uint8_t> voiceOn(16, 0), voiceOff, end(10, 0), answerTwo(17, 0), answerOne(17, 0);
  voiceOn[0] = 1;
  std::copy(a.begin(), a.end(), voiceOn.begin() + 3);
  std::copy(b.begin(), b.end(), voiceOn.begin() + 9);
  voiceOn[15] = 1;
  // Copied only once voiceOn is complete, so the two differ in nothing but byte 15.
  voiceOff = voiceOn;
  voiceOff[15] = 0;
  end[0] = 3;
  std::copy(a.begin(), a.end(), end.begin() + 3);
  answerOne[0] = 4;
  std::copy(a.begin(), a.end(), answerOne.begin() + 3);
  answerTwo = answerOne;
  // Byte 9 tells whether a second number follows from byte 10. With one number it stays 0 and the
  // field stays zero, without shortening the payload.
  answerTwo[9] = 1;
  std::copy(b.begin(), b.end(), answerTwo.begin() + 10);
  const std::vector<std::string> one{"10101"}, two{"10101", "20202"};
  const struct {
    int item;
    std::vector<std::string> lines;
    // Empty braces stand for no payload at all, not for an empty one. That is expected when
    // numbers are missing, for an unknown item such as 7, and for a conference, whose frames come
    // from dsConferencePayloads.
    std::optional<std::vector<std::uint8_t>> payload;
  } cases[] = {
      {kDsCmdItemGiveVoice, two, voiceOn},   {kDsCmdItemTakeVoice, two, voiceOff}, {kDsCmdItemGiveVoice, one, {}},
      {kDsCmdItemEnd, one, end},             {kDsCmdItemEnd, {}, {}},              {kDsCmdItemAnswer, one, answerOne},
      {kDsCmdItemAnswer, two, answerTwo},    {kDsCmdItemConference, two, {}},      {7, two, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(dsCommandPayload(c.item, c.lines), c.payload);
  }
}

// The command reaches the simulated node holding the number through operation 9.
TEST(DsCommandPayloads, PendingCommandReachesTheNodeAndReplacesEveryOther) {
  // The peer is declared before the engine, which is built on its ports, so it is also destroyed
  // after it.
  dstest::DsEnginePeer peer;
  peer.network = dstest::dsSimSampleNetwork();
  DsNet engine(peer.ports());
  engine.dsnet_set_retries(2);
  engine.setGate(peer.gate);
  engine.dsnet_scan();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  // The scan finds the nodes and this step fills in their phones; without it the search for 30302
  // below would have nothing to match.
  engine.dsnet_read_phones();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  setDsNumDigits(5);
  phone_number_t a = dsCmdTestNumber(30302);
  std::uint8_t index = 0;
  const std::uint16_t id = dsnet_find_phone(engine.nodes(), a, &index);
  ASSERT_NE(id, 0);
  // Plants a command on node 1 to show that storing one for another node clears it, so at most one
  // command is pending.
  dsnet_find_node(engine.nodes(), 1)->pending_command = std::vector<std::uint8_t>{9};
  const auto payload = dsCommandPayload(kDsCmdItemEnd, {"30302"});
  ASSERT_TRUE(payload);
  // An unknown node id is refused with -1.
  EXPECT_EQ(dsCmdStorePending(engine.nodes(), 999, *payload), -1);
  ASSERT_EQ(dsCmdStorePending(engine.nodes(), id, *payload), 0);
  EXPECT_FALSE(dsnet_find_node(engine.nodes(), 1)->pending_command);
  engine.dsnet_send_commands();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(peer.network->find("IB3-QY516")->commands, (std::vector<std::vector<std::uint8_t>>{*payload}));
  EXPECT_TRUE(peer.network->find("IB2-KB5")->commands.empty());
}

}  // namespace

#include "dispatch/engine/ds_console_frame.h"
#include "sim/models/ds_console_gateway.h"

namespace {

// The gate's console port accepts each conference batch with a call frame of its own and keeps the batch.
TEST(DsCommandConferenceSim, EachBatchAcceptedWithItsKindFlagCountAndFirstNumber) {
  net::sim::DsConsoleGatewaySim g;
  const phone_number_t a = dsCmdTestNumber(10101);
  std::vector<phone_number_t> members;
  // Twelve members make two batches, of 10 and 2, so both values of the last-frame flag occur.
  for (int i = 0; i < 12; ++i) members.push_back(dsCmdTestNumber(20000 + i));
  const auto frames = dsConferencePayloads(a, members);
  ASSERT_EQ(frames.size(), 2u);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const auto r = g.handle(buildDsConsoleFrame(a, 0, frames[k]), 0);
    ASSERT_TRUE(r);
    const auto f = parseDsConsoleFrame(*r);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 0);
    EXPECT_EQ(f->number, a);
    // The reply is 7 bytes plus one number. Bytes 4, 5 and 6 repeat the kind, last flag and count
    // of the batch, and the number is its first member: members[0] for the first batch,
    // members[10] for the second.
    ASSERT_EQ(f->payload.size(), 13u);
    EXPECT_EQ(f->payload[0], 2);
    EXPECT_EQ(f->payload[1], 0);
    EXPECT_EQ(f->payload[4], 6);
    EXPECT_EQ(f->payload[5], k == 1 ? 1 : 0);
    EXPECT_EQ(f->payload[6], k == 0 ? 10 : 2);
    EXPECT_TRUE(std::equal(f->payload.begin() + 7, f->payload.end(), members[k * 10].begin()));
  }
  EXPECT_EQ(g.batches.size(), 2u);
  // A batch announcing more members than it carries, or another sub-code, is not answered.
  auto cut = frames[1];
  // The frame carries two members in 24 bytes, while a count of 3 would need 30.
  cut[11] = 3;
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(a, 0, cut), 0));
  auto other = frames[1];
  other[0] = 5;
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(a, 0, other), 0));
  // Refused batches must not be stored either, so the count stays at the two accepted ones.
  EXPECT_EQ(g.batches.size(), 2u);
}

}  // namespace
