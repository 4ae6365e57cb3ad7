// Status replies to device states and events, loss of link, host blocks and the alarm-detail cycle, on a
// small device table of the test's own, with a recording journal and sender.
#include "app/alarms/device_status.h"

#include "app/alarms/events_wake.h"
#include "app/journal/event_journal.h"
#include "common/cp1251.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "support/status_payload.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::payload;

struct Journalled {
  std::uint16_t nodeId;  // 0: system event
  std::uint8_t state;    // the device's state at the push
  std::string text;
  bool operator==(const Journalled&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Journalled& j) {
  return os << "{" << j.nodeId << ", " << int(j.state) << ", \"" << j.text << "\"}";
}

struct Sent {
  common::Addr4 to;
  std::uint16_t port;
  Bytes data;
};

class DeviceStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceStatusModule& m = deviceStatusModule();
    m.reset();
    m.tables = &tables;
    m.hooks.journal = [this](const common::DeviceRecord* d, std::string_view text) {
      log.push_back({d ? d->node_id : std::uint16_t(0), d ? d->state : std::uint8_t(8), std::string(text)});
    };
    m.hooks.send = [this](const common::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> data) {
      sent.push_back({a, port, Bytes(data.begin(), data.end())});
    };
    m.hooks.internalErrorBox = [this] { ++boxes; };
    m.hooks.pingWatches = [this](int i) { return i == pinged; };
    m.hooks.nowSeconds = [] { return 1000u; };
    m.hooks.settings = [this] { return settings; };
  }
  void TearDown() override { deviceStatusModule().reset(); }

  // Devices 1..n, node ids 100 + i, net addresses 10.0.0.i, all in norm with a first reply handled.
  void make(std::uint16_t n, std::uint16_t type = 3) {
    tables.allocate(n);
    for (std::uint16_t i = 1; i <= n; ++i) {
      auto& d = tables.DeviceTable[i];
      d.node_id = std::uint16_t(100 + i);
      d.type_code = type;
      d.net_address = {10, 0, 0, std::uint8_t(i)};
      d.address = {1, 1, 1, std::uint8_t(i)};
      d.state = kDevStateNorm;
      tables.PollTable[i].last_state = kDevStateNorm;
    }
  }
  common::DeviceRecord& dev(int i) { return tables.DeviceTable[std::size_t(i)]; }
  DevicePollNode& node(int i) { return tables.PollTable[std::size_t(i)]; }
  void reply(int i, const Bytes& p) { DeviceStatusUpdate(i, std::span<const std::uint8_t>(p)); }
  void detailReply(int i, const Bytes& p) { AlarmDetailReply(i, std::span<const std::uint8_t>(p)); }
  Journalled j(int i, std::uint8_t state, const char* text) { return {dev(i).node_id, state, text}; }

  DeviceTables tables;
  StatusSettings settings;
  std::vector<Journalled> log;
  std::vector<Sent> sent;
  int boxes = 0;
  int pinged = 0;
};

TEST_F(DeviceStatusTest, AlarmAfterNormThenTheSameReplyAgain) {
  make(1);
  reply(1, payload(4, {{0, 0x81}, {3, 0x02}}));
  EXPECT_EQ(dev(1).state, kDevStateAlarm);
  EXPECT_EQ(node(1).last_state, kDevStateAlarm);
  EXPECT_EQ(node(1).last_status, 0x81);
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 3, "Потеря принимаемого сигнала")}));
  log.clear();
  reply(1, payload(4, {{0, 0x81}, {3, 0x02}}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(dev(1).state, kDevStateAlarm);
  // The counter moves with a new bit set: only that one is news.
  reply(1, payload(4, {{0, 0x82}, {3, 0x03}}));
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 3, "Состояние недоступности")}));
  // Back to norm: the family's norm text; the warning bit alone gives a warning.
  log.clear();
  reply(1, payload(4, {{0, 0x02}}));
  EXPECT_EQ(dev(1).state, kDevStateNorm);
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 1, "Рабочее состояние")}));
  reply(1, payload(4, {{0, 0x43}}));
  EXPECT_EQ(dev(1).state, kDevStateWarning);
}

TEST_F(DeviceStatusTest, FastAlarmJournalsShortAlarmAndStaysInNorm) {
  make(1);
  node(1).last_status = 0x03;
  settings.fastAlarmEnabled = true;
  reply(1, payload(4, {{0, 0x05}}));
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 3, "Кратковременная авария"), j(1, 1, "Рабочее состояние")}));
  EXPECT_EQ(dev(1).state, kDevStateNorm);
  EXPECT_EQ(node(1).unacknowledged, 1);

  // In warning the second text is the warning's; with the setting off nothing is journalled.
  log.clear();
  reply(1, payload(4, {{0, 0x46}}));
  EXPECT_EQ(log.front(), j(1, 3, "Кратковременная авария"));
  EXPECT_EQ(log[1], j(1, 2, "Предаварийное состояние"));
  settings.fastAlarmEnabled = false;
  log.clear();
  node(1).unacknowledged = 0;
  reply(1, payload(4, {{0, 0x07}}));
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 1, "Рабочее состояние")}));  // warning -> norm
  EXPECT_EQ(node(1).unacknowledged, 0);
}

TEST_F(DeviceStatusTest, RestoredLinkIsJournalledFirst) {
  make(1);
  dev(1).state = kDevStateRestored;  // the receive thread turned 5 into 4
  node(1).last_state = kDevStateNoLink;
  settings.ackEnabled = true;
  reply(1, payload(4, {{0, 0x81}, {3, 0x01}}));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], j(1, 4, "Связь с устройством восстановлена"));
  EXPECT_EQ(log[1], j(1, 3, "Состояние недоступности"));
  EXPECT_EQ(node(1).unacknowledged, 1);

  // A norm reply after a restore: restored, then the norm text.
  log.clear();
  dev(1).state = kDevStateRestored;
  node(1).last_state = kDevStateNoLink;
  reply(1, payload(4, {{0, 0x01}}));
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 4, "Связь с устройством восстановлена"), j(1, 1, "Рабочее состояние")}));
}

TEST_F(DeviceStatusTest, EmptyReplyChangesNothing) {
  make(1);
  reply(1, Bytes{});
  EXPECT_TRUE(log.empty());
  DeviceStatusUpdate(0, std::span<const std::uint8_t>(payload(4)));  // no device 0
  DeviceStatusUpdate(2, std::nullopt);                               // beyond the table
  EXPECT_TRUE(log.empty());
}

TEST_F(DeviceStatusTest, LossOfLink) {
  make(4);
  dev(1).state = kDevStateNoLink;
  node(1).detail_state = kDetailWaiting;
  DeviceStatusUpdate(1, std::nullopt);
  EXPECT_EQ(node(1).last_state, kDevStateNoLink);
  EXPECT_EQ(node(1).detail_state, kDetailIdle);
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 5, "Устройство недоступно")}));

  // A host: every listed block goes to no link, one text with the block kind.
  log.clear();
  dev(2).type_code = 1;
  dev(2).has_blocks = 1;
  dev(2).block_kind = 1;
  dev(2).state = kDevStateNoLink;
  dev(2).peer_node[64] = dev(3).node_id;
  dev(2).peer_node[70] = dev(4).node_id;
  DeviceStatusUpdate(2, std::nullopt);
  EXPECT_EQ(dev(3).state, kDevStateNoLink);
  EXPECT_EQ(dev(4).state, kDevStateNoLink);
  EXPECT_EQ(log, (std::vector<Journalled>{j(2, 5, "Блок Ф43АЕ недоступен")}));

  // A host that lists no blocks is named by its model, not "Блок???".
  log.clear();
  dev(2).has_blocks = 0;
  dev(2).state = kDevStateNoLink;
  DeviceStatusUpdate(2, std::nullopt);
  EXPECT_EQ(log, (std::vector<Journalled>{j(2, 5, "Блок ЩЮ-007 недоступен")}));
}

TEST_F(DeviceStatusTest, InconsistentHostIsReportedOnceWithoutBlocking) {
  make(3);
  dev(1).type_code = 2;
  dev(1).peer_node[64] = dev(2).node_id;
  dev(1).peer_node[65] = 999;  // no such device
  for (int round = 0; round < 3; ++round) reply(1, payload(22, {{4, 0xFF}, {5, 0xFF}}));
  DeviceStatusUpdate(1, std::nullopt);
  EXPECT_EQ(boxes, 0);  // not from the receive thread, not under the poll-table lock
  AlarmDetailEventsStep();
  AlarmDetailEventsStep();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(log, (std::vector<Journalled>{{0, 8, "Внутренняя ошибка"}}));
}

TEST_F(DeviceStatusTest, HostBlocksAreUpdatedInEntryOrderUpToAMissingRecord) {
  // A type-2 host with three blocks (board numbers 2, 3, 4) that come back from no link in one reply; a
  // record named by no device sits at the first, a middle or the last of the four entries.
  struct Case {
    const char* where;
    int missingAt;           // entry 64 + missingAt names no device
    bool updated[3];         // blocks 2, 3, 4 back in norm
  } cases[] = {
      {"first", 0, {false, false, false}},
      {"middle", 2, {true, true, false}},
      {"last", 3, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    log.clear();
    deviceStatusModule().internalErrorReported.clear();
    make(4);
    dev(1).type_code = 2;
    for (int b = 2, slot = 0; b <= 4; ++b, ++slot) {
      if (slot == c.missingAt) ++slot;
      dev(1).peer_node[std::size_t(64 + slot)] = dev(b).node_id;
      dev(b).address[3] = std::uint8_t(b);
      dev(b).state = kDevStateNoLink;
    }
    dev(1).peer_node[std::size_t(64 + c.missingAt)] = 999;
    reply(1, payload(22, {{4, 0x07}}));  // blocks 2, 3, 4 present, all in norm
    for (int b = 2; b <= 4; ++b)
      EXPECT_EQ(dev(b).state, c.updated[b - 2] ? kDevStateNorm : kDevStateNoLink) << "block " << b;
    EXPECT_EQ(log.back(), (Journalled{0, 8, "Внутренняя ошибка"}));
  }
}

// A host (type 1) at index 1 with blocks 2 and 3 on board numbers 2 and 3 (mask bits 0 and 1).
class HostBlocksTest : public DeviceStatusTest {
 protected:
  void SetUp() override {
    DeviceStatusTest::SetUp();
    make(3);
    dev(1).type_code = 1;
    dev(1).peer_node[64] = dev(2).node_id;
    dev(1).peer_node[65] = dev(3).node_id;
    dev(2).address[3] = 2;
    dev(3).address[3] = 3;
  }
  // A host reply in norm with the given present mask and block status bytes.
  Bytes hostReply(std::uint16_t present, std::uint8_t s2 = 0, std::uint8_t s3 = 0) {
    return payload(22, {{4, std::uint8_t(present)}, {5, std::uint8_t(present >> 8)}, {6, s2}, {7, s3}});
  }
  int missesToNoLink() {
    for (int r = 1; r <= 20; ++r) {
      reply(1, hostReply(0x0002));
      if (dev(2).state == kDevStateNoLink) return r;
    }
    return 0;
  }
};

TEST_F(HostBlocksTest, MissingBlockNoLinkAtSixthReply) {
  settings.timerStateMs = 200;  // 3 devices x 200 ms: short cycle
  EXPECT_EQ(missesToNoLink(), 6);
  EXPECT_EQ(log, (std::vector<Journalled>{j(2, 5, "Устройство недоступно")}));
  EXPECT_EQ(node(2).unacknowledged, 1);
  EXPECT_EQ(dev(3).state, kDevStateNorm);
}

TEST_F(HostBlocksTest, LongPollCycleNoLinkAtFourthReply) {
  settings.timerStateMs = 20000;  // 3 x 20 s = 60 s
  EXPECT_EQ(missesToNoLink(), 4);
}

TEST_F(HostBlocksTest, NoMissesWhileTheSearchCountdownRuns) {
  SetSearchCountdown(200, 300);
  EXPECT_EQ(missesToNoLink(), 0);
  EXPECT_EQ(node(2).block_misses, 0u);
}

TEST_F(HostBlocksTest, BlockComesBackAndReportsItsAlarm) {
  dev(2).state = kDevStateNoLink;
  node(2).block_misses = 4;
  reply(1, hostReply(0x0003, 0x00, 0x81));
  EXPECT_EQ(dev(2).state, kDevStateNorm);
  EXPECT_EQ(node(2).block_misses, 0u);
  EXPECT_EQ(log, (std::vector<Journalled>{j(2, 1, "Рабочее состояние")}));
  EXPECT_EQ(dev(3).state, kDevStateAlarm);
  EXPECT_EQ(node(3).detail_state, kDetailDue);  // asked for its own status by the tEvents step
  EXPECT_EQ(node(1).unacknowledged, 0);
}

TEST_F(HostBlocksTest, IndicesAndBytesFromThePayloadAreBounded) {
  dev(2).address[3] = 40;  // board number outside the 16-bit mask
  dev(3).address[3] = 17;  // bit 15: status byte 21
  dev(2).state = dev(3).state = kDevStateNoLink;
  reply(1, payload(10, {{4, 0xFF}, {5, 0xFF}}));  // ends before byte 21
  EXPECT_EQ(dev(2).state, kDevStateNoLink);
  EXPECT_EQ(dev(3).state, kDevStateNoLink);
  reply(1, payload(5, {{4, 0xFF}}));  // no room for the mask: blocks untouched
  EXPECT_EQ(dev(3).state, kDevStateNoLink);
  reply(1, payload(22, {{4, 0xFF}, {5, 0xFF}, {21, 0x00}}));
  EXPECT_EQ(dev(3).state, kDevStateNorm);
}

TEST_F(DeviceStatusTest, Type11BlockTakesTheHostState) {
  make(2);
  dev(1).type_code = 11;
  dev(1).peer_node[64] = dev(2).node_id;
  node(2).block_misses = 3;
  node(2).detail_state = kDetailWaiting;
  reply(1, payload(30, {{0, 0x81}, {26, 0x01}}));
  EXPECT_EQ(dev(2).state, kDevStateAlarm);
  EXPECT_EQ(node(2).block_misses, 0u);
  EXPECT_EQ(node(2).detail_state, kDetailIdle);
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 3, "Нет связи по линии DSL")}));
}

TEST(AlarmDetail, NeedsAlarmDetailAndPorts) {
  struct Case { std::uint16_t type, variant, major; bool needs; } cases[] = {
      {7, 64, 3, true},   {7, 65, 3, false}, {7, 70, 3, false}, {7, 71, 1, false}, {7, 100, 9, true},
      {7, 100, 10, false}, {7, 50, 5, true}, {7, 50, 6, false}, {3, 64, 3, false},
  };
  for (const Case& c : cases) {
    common::DeviceRecord d;
    d.type_code = c.type;
    d.hw_version = std::uint16_t(0x0300 | c.variant);  // the sub-variant does not count
    d.sw_version = std::uint16_t(0x0900 | c.major);
    EXPECT_EQ(NeedsAlarmDetail(d), c.needs) << c.type << "/" << c.variant << "/" << c.major;
  }
  struct Ports { std::uint8_t variant, flags, ports; } ports[] = {
      {61, 0x07, 0x05}, {62, 0x00, 0x07}, {62, 0x01, 0x05}, {63, 0x00, 0x0F}, {65, 0x07, 0x01},
      {70, 0x02, 0x0B}, {64, 0x02, 0x09}, {71, 0x00, 0x0D}, {64, 0x06, 0x01}, {99, 0x00, 0x00},
  };
  for (const Ports& p : ports) EXPECT_EQ(AlarmDetailPortsFor(p.variant, p.flags), p.ports) << int(p.variant);
}

// A type 7 block of variant 64 that needs the detail cycle, alone in the table.
class DetailCycleTest : public DeviceStatusTest {
 protected:
  void SetUp() override {
    DeviceStatusTest::SetUp();
    make(1, 7);
    dev(1).hw_version = 64;
    dev(1).sw_version = 3;
  }
  std::vector<Bytes> detailRequests() {
    std::vector<Bytes> out;
    for (const Sent& s : sent)
      if (s.port == kAlarmDetailPort) out.push_back(s.data);
    return out;
  }
};

TEST_F(DetailCycleTest, AsksPortsFourAndSevenThenJournalsTheBuffer) {
  reply(1, payload(6, {{0, 0x81}, {3, 0xFF}}));
  EXPECT_TRUE(log.empty());  // nothing is decoded from the status reply itself
  EXPECT_EQ(node(1).detail_state, kDetailDue);
  AlarmDetailEventsStep();
  EXPECT_EQ(detailRequests(), (std::vector<Bytes>{{0, 1, 1}}));
  EXPECT_EQ(node(1).detail_state, kDetailWaiting);

  detailReply(1, payload(5, {{1, 0x81}, {4, 0x02}}));  // flag bit 1: port 6 is not asked
  EXPECT_EQ(node(1).detail_flags, 0xA2);
  EXPECT_EQ(node(1).detail_ports, 0x09);
  EXPECT_EQ(node(1).detail_state, kDetailDue);
  sent.clear();
  AlarmDetailEventsStep();
  EXPECT_EQ(detailRequests(), (std::vector<Bytes>{{0, 4, 4}, {0, 7, 7}}));
  EXPECT_EQ(node(1).detail_phase, kDetailPhasePortsSent);

  for (int i = 0; i < 100; ++i) AlarmDetailEventsStep();
  detailReply(1, payload(8, {{1, 0x84}, {7, 0x04}}));  // DSL A LOSd
  EXPECT_EQ(node(1).detail_wait, 0u);                  // one port still open: the wait starts again
  EXPECT_TRUE(log.empty());
  detailReply(1, payload(3, {{1, 0x87}, {2, 0x00}}));  // Ethernet down
  EXPECT_EQ(log, (std::vector<Journalled>{j(1, 3, "DSL A - LOSd"), j(1, 3, "Ethernet - нет подключения")}));
  EXPECT_EQ(node(1).detail_phase, kDetailPhaseNone);
  EXPECT_EQ(node(1).detail_buffer, (Bytes{0, 0, 0, 0x12, 0, 0}));

  // Late answers of a finished cycle are ignored.
  log.clear();
  detailReply(1, payload(8, {{1, 0x84}, {7, 0x0C}}));
  EXPECT_TRUE(log.empty());
}

TEST_F(DetailCycleTest, RetriesThreeTimesThenGivesUp) {
  reply(1, payload(6, {{0, 0x81}}));
  std::size_t lastCount = 0;
  int lastSendStep = 0;
  for (int step = 1; step <= 40000; ++step) {
    AlarmDetailEventsStep();
    if (detailRequests().size() != lastCount) {
      lastCount = detailRequests().size();
      lastSendStep = step;
    }
  }
  EXPECT_EQ(lastCount, 4u);  // the first request and three repetitions
  EXPECT_EQ(lastSendStep, 1 + 3 * 6001);  // a repeat once the wait has passed 6000 ticks
  EXPECT_EQ(node(1).detail_state, kDetailIdle);
  EXPECT_EQ(node(1).detail_retries, 0u);
  EXPECT_TRUE(log.empty());
}

// The main window's step may rest only while no request is due or awaited; status handling wakes it when a
// request becomes due, and a wait that ran out keeps it going until the cursor has dealt with it.
TEST_F(DetailCycleTest, TheStepIsIdleOnlyWithNothingDueOrAwaitedAndIsWokenWhenARequestIsDue) {
  int wakes = 0;
  SetEventsStepWake([&wakes] { ++wakes; });
  EXPECT_TRUE(AlarmDetailIdle());
  reply(1, payload(6, {{0, 0x81}}));
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(AlarmDetailIdle());
  int steps = 0;
  while (!AlarmDetailIdle() && steps < 40000) {
    AlarmDetailEventsStep();
    ++steps;
  }
  EXPECT_EQ(steps, 1 + 3 * 6001 + 6001);  // the first request, three repeats, then the last wait runs out
  EXPECT_EQ(detailRequests().size(), 4u);
  SetEventsStepWake({});
}

// Steps a resting tEvents did not run move the cursor as idle steps would have: the next step visits the
// device the running step would have come to.
TEST_F(DeviceStatusTest, SkippedStepsMoveTheCursorOnRound) {
  make(5, 7);
  for (int i = 1; i <= 5; ++i) {
    dev(i).hw_version = 64;
    dev(i).sw_version = 3;
  }
  AlarmDetailEventsStep();  // cursor 1 -> 2
  AlarmDetailSkipTicks(12);  // 2 + 12 steps round five devices: 4
  for (int i = 1; i <= 5; ++i) node(i).detail_state = kDetailDue;
  AlarmDetailEventsStep();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(node(i).detail_state, i == 4 ? kDetailWaiting : kDetailDue) << i;
}

TEST_F(DetailCycleTest, EachAnswerOwnsItsBits) {
  dev(1).hw_version = 63;
  node(1).detail_phase = kDetailPhasePortsSent;
  node(1).detail_state = kDetailWaiting;
  node(1).detail_ports = 0x0F;
  detailReply(1, payload(8, {{1, 0x85}, {7, 0x0C}}));
  detailReply(1, payload(8, {{1, 0x84}, {7, 0x08}}));
  detailReply(1, payload(6, {{1, 0x86}, {5, 0xE0}}));
  detailReply(1, payload(3, {{1, 0x87}, {2, 0x01}}));
  EXPECT_EQ(node(1).detail_buffer, (Bytes{0, 0, 0, 0x0D, 0, 0xE0}));
  // Next cycle: the DSL B alarms cleared, the 0x86 byte rewritten; a short answer leaves its bits alone.
  node(1).detail_phase = kDetailPhasePortsSent;
  node(1).detail_ports = 0x0F;
  detailReply(1, payload(8, {{1, 0x85}}));
  detailReply(1, payload(4, {{1, 0x84}}));
  detailReply(1, payload(6, {{1, 0x86}, {5, 0x40}}));
  EXPECT_EQ(node(1).detail_buffer, (Bytes{0, 0, 0, 0x01, 0, 0x20}));
  // Variant 99 writes nothing past the six bytes; an answer without its code is ignored.
  dev(1).hw_version = 99;
  detailReply(1, payload(10, {{1, 0x87}, {5, 0xFF}}));
  detailReply(1, Bytes{0x00});
  EXPECT_EQ(node(1).detail_buffer.size(), kAlarmDetailBufferSize);
}

TEST_F(DeviceStatusTest, BlockWithoutDetailGetsAStatusPoll) {
  make(2);
  node(1).detail_state = kDetailDue;
  AlarmDetailEventsStep();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].port, kStatusPort);
  EXPECT_EQ(sent[0].data, Bytes{0x61});
  EXPECT_EQ(sent[0].to, dev(1).net_address);
  EXPECT_EQ(node(1).requests_sent, 1u);
  EXPECT_EQ(node(1).send_time, 1000u);
  // The ping window watches device 2: nothing is sent to it.
  pinged = 2;
  node(2).detail_state = kDetailDue;
  node(2).requests_sent = 0xFFFFFFFFu;
  AlarmDetailEventsStep();
  EXPECT_EQ(sent.size(), 1u);
  pinged = 0;
  SendAlarmDetailRequest(2);
  EXPECT_EQ(node(2).requests_sent, 0xFFFFFFFFu);  // saturates
}

// Through the program's own journal: each event carries the state it was journalled with, and the device's
// state is back afterwards.
TEST_F(DeviceStatusTest, EventsReachTheJournalWithTheirStates) {
  deviceStatusModule().hooks.journal = nullptr;
  eventJournal().ring.reset();
  make(1, 27);
  node(1).last_status = 0x03;
  reply(1, payload(5, {{0, 0x44}, {4, 0x04}}));  // warning, counter changed, load switched off
  std::vector<std::pair<int, std::string>> got;
  while (auto r = eventJournal().ring.pop()) got.emplace_back(r->state, common::cp1251ToUtf8(r->eventText()));
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{3, "Кратковременная авария"},
                                                           {2, "Предаварийное состояние"},
                                                           {2, "Нагрузка выключена"}}));
  EXPECT_EQ(dev(1).state, kDevStateWarning);
}

TEST(SearchCountdown, CountsDownOncePerTick) {
  deviceStatusModule().reset();
  SetSearchCountdown(200, 15);  // 3 s
  EXPECT_EQ(SearchCountdownStep(), 3u);
  EXPECT_EQ(SearchCountdownStep(), 2u);
  EXPECT_EQ(SearchCountdownStep(), 1u);
  EXPECT_EQ(SearchCountdownStep(), std::nullopt);
  SetSearchCountdown(0xFFFFFFFFu, 1000);  // the product is taken in 64 bits
  EXPECT_EQ(deviceStatusModule().searchCountdown, 0xFFFFFFFFu);
  deviceStatusModule().reset();
}

}  // namespace
}  // namespace app
