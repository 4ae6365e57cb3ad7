// The board link on a fake clock: the send cycle with its retries and give-ups, the endless identity, the
// error reception and its watchdog, the no-link supervision, the length checks of every reply, and the
// receive ring.
#include <gtest/gtest.h>

#include <thread>

#include "devices/e1_board/board_packet_ring.h"
#include "devices/e1_board/lys_link.h"
#include "devices/e1_board/lys_mapper_codec.h"

using namespace devices::lys;

namespace {

// Drives the link by hand: packets it sends are collected as port and payload, replies are passed
// straight to handleReply, and time moves only when a test adds to the clock and polls. What the
// link reports goes to a recording view. A start call runs one send cycle at once, and later
// cycles come from poll, so send counts are the start calls plus the ticks. The ring tests at the
// end use no link and check record storage by itself, first in one thread and then in two.
struct Sent {
  std::uint16_t port;
  std::vector<std::uint8_t> data;
};

// Stands in for the editor window. It keeps the status texts as a history, so a test can check
// both the latest text and that no new one was added; address, variant and visibility are plain
// fields a test may change midway.
struct FakeView : LysLinkView {
  common::Addr4 addr{10, 20, 1, 5};
  std::uint16_t variant = 22;
  bool shown = true;
  std::vector<std::string> statuses, errorStatuses;
  bool noLink = false;
  int identities = 0, applied = 0;
  std::vector<LysErrorCounters> counters;
  std::uint32_t checksum = 0;
  common::Addr4 boardAddress() const override { return addr; }
  std::uint16_t variantCode() const override { return variant; }
  bool editorShown() const override { return shown; }
  void setStatus(const std::string& t) override { statuses.push_back(t); }
  void setNoLinkShown(bool s) override { noLink = s; }
  void identityReceived() override { ++identities; }
  void settingsApplied() override { ++applied; }
  void setErrorStatus(const std::string& t) override { errorStatuses.push_back(t); }
  void errorCounters(const LysErrorCounters& c) override { counters.push_back(c); }
  void checksumReceived(std::uint32_t v) override { checksum = v; }
};

struct LinkFixture : ::testing::Test {
  std::uint64_t now = 0;
  std::vector<Sent> sent;
  FakeView view;
  // Declared last because its callbacks use the clock, the sent list and the view: these are built
  // before the link and destroyed after it.
  LysLink link{Family::FourE1, [this] { return now; },
               [this](const common::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> d) {
                 EXPECT_EQ(a, view.addr);
                 sent.push_back({port, {d.begin(), d.end()}});
               }};
  void SetUp() override { link.setView(&view); }
  // One tick: the clock is in milliseconds, and the link acts on the new time only when polled.
  void second() {
    now += 1000;
    link.poll();
  }
  // Counts sends since the list was last cleared, whatever their payload.
  std::size_t count(std::uint16_t port) const {
    std::size_t n = 0;
    for (const Sent& s : sent) n += s.port == port;
    return n;
  }
  void reply(std::uint16_t port, std::vector<std::uint8_t> d) { link.handleReply(port, d); }
  // Supplies a complete read: four mapper replies of 32 bytes on consecutive ports, then the eight
  // settings bytes.
  void answerRead() {
    for (std::uint16_t m = 0; m < 4; ++m) reply(kPortRead + m, std::vector<std::uint8_t>(32, 0));
    reply(kPortSettingsRead, {0, 0, 0xF0, 0, 0, 0, 0, 0});
  }
};

TEST_F(LinkFixture, SilentBoardReadGivesUpAfterThirtySendsIdentityNever) {
  link.RequestBoardInfo();
  link.StartConfigRead();
  // The start has already sent once, so 29 ticks bring the total to 30, the last send allowed.
  for (int i = 0; i < 29; ++i) second();
  EXPECT_EQ(count(kPortRead + 2), 30u);
  EXPECT_EQ(count(kPortSettingsRead), 30u);
  EXPECT_TRUE(link.readPending());
  second();  // the 31st tick
  EXPECT_EQ(count(kPortRead + 2), 30u);
  EXPECT_FALSE(link.readPending());
  EXPECT_EQ(view.statuses.back(), "Невозожно прочитать конфигурацию с платы");
  // The identity is still pending after the read has given up, which keeps the send timer running.
  for (int i = 0; i < 100; ++i) second();
  EXPECT_EQ(count(kPortIdentity), 132u);  // two immediate sends and 130 ticks, without a limit
  EXPECT_TRUE(link.sendTimerOn());
}

TEST_F(LinkFixture, WriteFailsWhenTheSettingsAreNeverAcknowledged) {
  link.StartConfigWrite();
  // With all four mappers acknowledged, the settings alone stay pending; the single send on the
  // first mapper port below shows that an acknowledged part is not repeated.
  for (std::uint16_t m = 0; m < 4; ++m) reply(kPortWrite + m, {1});
  // The send at the start and 29 ticks make 30 settings packets; the last tick sends nothing and
  // reports the failure.
  for (int i = 0; i < 30; ++i) second();
  EXPECT_EQ(count(kPortSettingsWrite), 30u);
  EXPECT_EQ(count(kPortWrite), 1u);
  EXPECT_EQ(view.statuses.back(), "Невозможно записать конфигурацию в плату");
  // A late acknowledgement after the give-up does not report success.
  reply(kPortSettingsWrite, {1});
  EXPECT_EQ(view.statuses.back(), "Невозможно записать конфигурацию в плату");
  // With nothing left pending, the timer must switch itself off within a few ticks.
  for (int i = 0; i < 3; ++i) second();
  EXPECT_FALSE(link.sendTimerOn());
}

TEST_F(LinkFixture, WriteSendsGroupMappersAndCompletes) {
  // Variant 10 has group conferences, which make the first three mapper packets 72 bytes long
  // while the fourth stays at 32.
  view.variant = 10;
  link.StartConfigWrite();
  for (const Sent& s : sent) {
    if (s.port < kPortWrite || s.port >= kPortWrite + 4) continue;
    EXPECT_EQ(s.data.size(), s.port == kPortWrite + 3 ? 32u : 72u);
  }
  // The settings packet follows the mappers and has eight bytes in the four-stream family.
  EXPECT_EQ(sent.back().port, kPortSettingsWrite);
  EXPECT_EQ(sent.back().data.size(), 8u);
  reply(kPortWrite + 0, {0});  // refused: resent on the next tick
  for (std::uint16_t m = 1; m < 4; ++m) reply(kPortWrite + m, {1});
  reply(kPortSettingsWrite, {1});
  EXPECT_TRUE(link.writePending());
  // Emptying the list isolates the next tick, so exactly one packet proves that just the refused
  // mapper is repeated.
  sent.clear();
  second();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].port, kPortWrite);
  reply(kPortWrite, {});  // too short: dropped, stays pending
  EXPECT_TRUE(link.writePending());
  reply(kPortWrite, {1});
  EXPECT_FALSE(link.writePending());
  EXPECT_EQ(view.statuses.back(), "Конфигурация записана в плату");
}

TEST_F(LinkFixture, ReadCompletesOnlyWithAllFivePartsOfThisRead) {
  link.StartConfigRead();
  // Short replies are dropped and stay pending.
  reply(kPortRead, std::vector<std::uint8_t>(31, 0));
  reply(kPortSettingsRead, std::vector<std::uint8_t>(7, 0));
  EXPECT_TRUE(link.readPending());
  // The full-length replies still complete the read, because the short ones before them left their
  // parts pending.
  answerRead();
  EXPECT_EQ(view.statuses.back(), "Конфигурация прочитана с платы");
  EXPECT_EQ(view.applied, 1);
  // A reply that no read asked for changes nothing and reports nothing.
  link.model().image.at(0, 5).kind = kEthernet1;
  // The cell set by hand acts as a marker: if this unrequested reply were loaded, its zeros would
  // replace it.
  reply(kPortRead, std::vector<std::uint8_t>(32, 0));
  EXPECT_EQ(link.model().image.at(0, 5).kind, kEthernet1);
  EXPECT_EQ(view.applied, 1);
  // A read that failed is not completed by late replies.
  link.StartConfigRead();
  for (int i = 0; i < 30; ++i) second();
  // Taken after the failure text was added, so the late replies below must leave the history at
  // this length.
  const auto before = view.statuses.size();
  answerRead();
  EXPECT_EQ(view.statuses.size(), before);
}

// When an identity request is open, five complete parts are not enough: applying the settings
// waits for the identity, whose reply must have four bytes. The two-byte one is dropped and the
// request stays open.
TEST_F(LinkFixture, ReadWaitsForTheIdentityToApplyTheSettings) {
  link.RequestBoardInfo();
  link.StartConfigRead();
  answerRead();
  EXPECT_EQ(view.applied, 0);
  reply(kPortIdentity, {22, 1});  // short: dropped
  EXPECT_TRUE(link.identityPending());
  reply(kPortIdentity, {22, 1, 0, 5});
  EXPECT_EQ(view.identities, 1);
  EXPECT_EQ(view.applied, 1);
  EXPECT_EQ(view.statuses.back(), "Конфигурация прочитана с платы");
  EXPECT_EQ(link.model().identity[0], 22);
}

// A board that sends all five parts of a read but never its identity: the read ends as a failed one on the
// 31st tick, its settings are not applied, and a late identity does not complete it; both families alike.
TEST(LysLinkIdentity, ReadFailsWhenTheIdentityNeverComes) {
  for (const Family family : {Family::FourE1, Family::TwoE1}) {
    SCOPED_TRACE(family == Family::FourE1 ? "4xE1" : "2xE1");
    std::uint64_t now = 0;
    FakeView view;
    LysLink link(family, [&] { return now; }, [](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
    link.setView(&view);
    link.RequestBoardInfo();
    link.StartConfigRead();
    for (std::uint16_t m = 0; m < 4; ++m) link.handleReply(kPortRead + m, std::vector<std::uint8_t>(32, 0));
    link.handleReply(kPortSettingsRead, std::vector<std::uint8_t>(8, 0));
    // All five parts have arrived, so nothing of the read is pending, yet the status still says
    // reading because the identity is missing.
    EXPECT_FALSE(link.readPending());
    EXPECT_EQ(view.statuses.back(), "Идет чтение конфигурации устройства...");
    // Stops at the first change of status; the limit of 40 ticks keeps the test finite if none
    // comes.
    for (int i = 0; i < 40 && view.statuses.back() == "Идет чтение конфигурации устройства..."; ++i) {
      now += 1000;
      link.poll();
    }
    EXPECT_EQ(view.statuses.back(), "Невозожно прочитать конфигурацию с платы");
    EXPECT_EQ(view.applied, 0);
    link.handleReply(kPortIdentity, std::vector<std::uint8_t>{22, 1, 0, 5});
    // The late identity is still accepted and reported to the view, but the failed read stays
    // failed and its settings stay unapplied.
    EXPECT_EQ(view.identities, 1);
    EXPECT_EQ(view.applied, 0);
    EXPECT_EQ(view.statuses.back(), "Невозожно прочитать конфигурацию с платы");
  }
}

TEST_F(LinkFixture, ErrorReceptionWatchdogAndStop) {
  link.StartErrorReception();
  EXPECT_EQ(count(kPortErrors), 1u);
  second();
  EXPECT_EQ(count(kPortErrors), 2u);  // the start is resent until counters come
  LysErrorCounters c;
  c.es[0] = 3;
  // 10 minutes and 40 seconds are 640 s of observation. With 3 errored seconds the ratio is 3 /
  // 640 = 0.0047, which the text below rounds to 5E-3.
  c.seconds = 40;
  c.minutes = 10;
  c.state = 2;
  c.hasMapperValues = true;
  c.mapper0 = 7;
  auto p = encodeErrorReply(c);
  reply(kPortErrors, std::vector<std::uint8_t>(p.begin(), p.begin() + 65));  // 65 of 66: dropped
  EXPECT_TRUE(view.counters.empty());
  reply(kPortErrors, p);
  ASSERT_EQ(view.counters.size(), 1u);
  EXPECT_EQ(view.counters[0].mapper0, 7);
  EXPECT_EQ(view.errorStatuses.back(), "Идет прием ошибок...");
  EXPECT_EQ(esrText(view.counters[0].es[0], view.counters[0].observation() - view.counters[0].us[0]), "5E-3");
  // Thirty seconds of silence are still tolerated; the next tick exceeds the limit and changes the
  // status.
  for (int i = 0; i < 30; ++i) second();
  EXPECT_EQ(view.errorStatuses.back(), "Идет прием ошибок...");
  second();  // 31 s without counters
  EXPECT_EQ(view.errorStatuses.back(), "Прием ошибок остановлен из-за длительного отсутствия связи с платой");
  // Stopping uses the same port as starting, with payload 1, and is sent even though the watchdog
  // has already declared the reception stopped.
  link.StopErrorReception();
  EXPECT_EQ(sent.back().port, kPortErrors);
  EXPECT_EQ(sent.back().data, std::vector<std::uint8_t>{1});
  // A zero answer is a refusal and leaves the stop pending; a one completes it.
  reply(kPortErrorStopped, {0});
  EXPECT_TRUE(link.errorStopPending());
  reply(kPortErrorStopped, {1});
  EXPECT_FALSE(link.errorStopPending());
  EXPECT_EQ(view.errorStatuses.back(), "Прием ошибок остановлен");
}

TEST_F(LinkFixture, StopOnAHiddenEditorSendsNothingAndClosingClearsTheLink) {
  view.shown = false;
  link.StopErrorReception();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(link.errorStopPending());
  view.shown = true;
  link.StartErrorReception();
  link.RequestBoardInfo();
  link.StopErrorReception();
  // Closing drops the pending identity request and stop together with the error reception, so the
  // five ticks that follow send nothing.
  link.EditorClosed();
  sent.clear();
  for (int i = 0; i < 5; ++i) second();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(link.errorReceptionOn());
}

TEST_F(LinkFixture, NoLinkWithinTwoPeriodsAndKeepAlives) {
  link.StartLinkWatch();
  EXPECT_EQ(count(kPortKeepAlive), 1u);
  EXPECT_FALSE(view.noLink);
  // One keep-alive goes out at the start and one every 10 s after it, so 60 s give 1 + 6 = 7.
  for (int i = 0; i < 60; ++i) second();
  EXPECT_TRUE(view.noLink);
  EXPECT_EQ(count(kPortKeepAlive), 7u);
  // An empty payload is enough to count as a sign of life; the indicator is given another 30 s to
  // clear.
  reply(kPortKeepAlive, {});
  for (int i = 0; i < 30; ++i) second();
  EXPECT_FALSE(view.noLink);
}

TEST_F(LinkFixture, GreetingResetAndChecksum) {
  // One call sends three greeting packets at once, and the payload is the character '1', not the
  // number.
  link.SendGreeting();
  EXPECT_EQ(count(kPortGreeting), 3u);
  EXPECT_EQ(sent.back().data, std::vector<std::uint8_t>{'1'});
  link.RequestErrorReset();
  reply(kPortErrorReset, {1});
  EXPECT_EQ(view.errorStatuses.back(), "Ошибки сброшены");
  // Three bytes are too few for the 32-bit value, so the view's checksum stays 0.
  reply(kPortChecksum, {0x00, 0x01, 0xAB});
  EXPECT_EQ(view.checksum, 0u);
  // The value is read high byte first, giving 0x0001ABCD, and the text leaves out the leading
  // zeros.
  reply(kPortChecksum, {0x00, 0x01, 0xAB, 0xCD});
  EXPECT_EQ(checksumText(view.checksum), "1ABCD");
}

TEST(LysLink2, IdentityRequestAndSettingsLengths) {
  std::uint64_t now = 0;
  std::vector<Sent> sent;
  FakeView view;
  LysLink link(Family::TwoE1, [&] { return now; },
               [&](const common::Addr4&, std::uint16_t port, std::span<const std::uint8_t> d) {
                 sent.push_back({port, {d.begin(), d.end()}});
               });
  link.setView(&view);
  link.RequestBoardInfo();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data.size(), 32u);
  EXPECT_EQ(sent[0].data[0], 'a');
  sent.clear();
  // Starting the write runs a cycle for everything pending, so the unanswered identity request
  // goes out again after the write's five packets.
  link.StartConfigWrite();
  ASSERT_EQ(sent.size(), 6u);  // four mappers, the settings, the identity still pending
  EXPECT_EQ(sent[4].port, kPortSettingsWrite);
  // This family's settings packet has seven bytes, one fewer than the four-stream one.
  EXPECT_EQ(sent[4].data.size(), 7u);
  for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(sent[m].data.size(), 32u);
  // The 2xE1 error reply needs only 64 bytes, whatever byte 63 says.
  LysErrorCounters c;
  // State 2 without mapper values gives a reply too short for the four-stream decoder, which then
  // expects the longer form.
  c.state = 2;
  auto p = encodeErrorReply(c);
  EXPECT_TRUE(decodeErrorReply(p, Family::TwoE1).has_value());
  EXPECT_FALSE(decodeErrorReply(p, Family::FourE1).has_value());
}

TEST(LysErrorTexts, TimeAndRatio) {
  LysErrorCounters c;
  c.days = 1;
  c.hours = 2;
  c.minutes = 3;
  c.seconds = 4;
  // The trailing spaces belong to the expected text.
  EXPECT_EQ(observationText(c), "1д 2 : 3 : 4          ");
  EXPECT_EQ(esrText(3, 600), "5E-3");
  EXPECT_EQ(esrText(1, 1), "1E+0");
  EXPECT_EQ(esrText(0, 10), "0E+0");
  // A zero observation time has no ratio, so the text is empty; zero errors over a real time give
  // 0E+0.
  EXPECT_EQ(esrText(5, 0), "");
}

TEST(BoardPacketRing, OverflowDropsWholeRecordsAndKeepsOlderOnes) {
  BoardPacketRing ring;
  const common::Addr4 a{1, 2, 3, 4};
  std::vector<std::uint8_t> payload(100);
  std::size_t stored = 0;
  for (int i = 0; i < 60; ++i) {
    // The loop number goes into both the port and the first byte, so the reading loop can tell
    // that the first 37 records survived in order and the later ones were refused.
    payload[0] = std::uint8_t(i);
    if (ring.PushPacket(std::uint16_t(0x1400 + i), a, payload)) ++stored;
  }
  EXPECT_EQ(stored, 37u);  // 37 * 108 = 3996; one more would reach 4104
  EXPECT_LT(ring.unread(), 4095u);
  std::array<std::uint8_t, BoardPacketRing::kSize> buf{};
  std::uint16_t port = 0, len = 0;
  common::Addr4 src{};
  for (std::size_t i = 0; i < stored; ++i) {
    ASSERT_TRUE(ring.PopPacket(port, src, len, buf));
    EXPECT_EQ(port, 0x1400 + i);
    EXPECT_EQ(len, 100);
    EXPECT_EQ(buf[0], i);
    EXPECT_EQ(src, a);
  }
  EXPECT_FALSE(ring.PopPacket(port, src, len, buf));
  // A record takes 8 bytes besides its payload: 4087 + 8 = 4095 is refused even by an empty ring,
  // while 4086 + 8 = 4094 fits.
  EXPECT_FALSE(ring.PushPacket(1, a, std::vector<std::uint8_t>(4087)));
  EXPECT_TRUE(ring.PushPacket(1, a, std::vector<std::uint8_t>(4086)));
}

// One thread pushes while another pops, with no lock in the test itself; every record must arrive
// once, whole and in order.
TEST(BoardPacketRing, OneProducerOneConsumer) {
  BoardPacketRing ring;
  constexpr int kRecords = 20000;
  std::thread producer([&] {
    std::vector<std::uint8_t> p(1 + 37);
    // The number advances only after a successful push, so a full ring makes the producer retry
    // the same record rather than skip it.
    for (int i = 0; i < kRecords;) {
      // Payloads cycle through 1 to 37 bytes, so record boundaries keep shifting within the ring.
      p.resize(1 + i % 37);
      p[0] = std::uint8_t(i);
      if (ring.PushPacket(std::uint16_t(i), {9, 9, 9, 9}, p)) ++i;
      else std::this_thread::yield();
    }
  });
  std::array<std::uint8_t, BoardPacketRing::kSize> buf{};
  std::uint16_t port = 0, len = 0;
  common::Addr4 src{};
  for (int i = 0; i < kRecords;) {
    // An empty ring is normal here: the consumer yields and asks again for the same number.
    if (!ring.PopPacket(port, src, len, buf)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(port, std::uint16_t(i));
    ASSERT_EQ(len, 1 + i % 37);
    ASSERT_EQ(buf[0], std::uint8_t(i));
    ++i;
  }
  producer.join();
}

}  // namespace
