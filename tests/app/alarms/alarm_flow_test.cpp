// One line path kit block end to end through the session's reply handling, the poll tick, the tEvents
// detail step and the alarm mask: loss of link, return, detail cycle, journal texts and states, "Ок".
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/alarms/device_status.h"
#include "app/session/PollEngine.h"
#include "app/session/session.h"
#include "app/alarms/alarm_mask.h"
#include "app/session/packet_routing.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the session, the status module and the poll engine over one set of tables, with hooks in
// place of network, clock and message box. Replies go in through `deliver`, requests come out in
// `sent`, and journal entries from both the session and the status module land in `log` in the
// order they happen.
class AlarmFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables.allocate(1);
    DeviceRecord& d = tables.DeviceTable[1];
    d.node_id = 101;
    d.type_code = 7;
    d.hw_version = 64;  // variant 64
    d.sw_version = 3;   // major 3: alarms come through the detail cycle
    d.net_address = {10, 0, 0, 1};
    d.tree_index = 1;
    d.poll_next = 1;
    d.state = 6;
    tables.PollCursor = tables.FirstPollIndex = 1;

    DeviceStatusModule& m = deviceStatusModule();
    // The module is shared by the whole process, so anything an earlier test left in it has to go
    // before the hooks are set.
    m.reset();
    m.tables = &tables;
    m.hooks.journal = [this](const DeviceRecord* dev, std::string_view t) { record(dev, t); };
    m.hooks.send = [this](const Addr4&, std::uint16_t port, std::span<const std::uint8_t> data) {
      // The bytes are copied because the span is borrowed from the sender and may not outlive the
      // call.
      sent.push_back({port, Bytes(data.begin(), data.end())});
    };
    m.hooks.internalErrorBox = [] {};
    m.hooks.pingWatches = [](int) { return false; };
    // The clock stands still at 5 in all three sets of hooks, so the poll ticks, not elapsed time,
    // drive the test forward.
    m.hooks.nowSeconds = [] { return 5u; };
    m.hooks.settings = [] { return StatusSettings{}; };

    SessionHooks sh;
    sh.statusUpdate = [](int i, std::span<const std::uint8_t> p) { DeviceStatusUpdate(i, p); };
    sh.alarmDetailReply = [](int i, std::span<const std::uint8_t> p) { AlarmDetailReply(i, p); };
    sh.journal = [this](const DeviceRecord* dev, std::string_view t) { record(dev, t); };
    sh.nowSeconds = [] { return 5u; };
    session = std::make_unique<SessionModule>(tables, router, sh);
    router.setRows({});

    PollHooks ph;
    ph.send = [](const Addr4&, std::uint16_t, std::span<const std::uint8_t>) {};
    ph.nowSeconds = [] { return 5u; };
    ph.viaComLink = [](int) { return false; };
    ph.pingWatches = [](int) { return false; };
    // Loss of link goes through the same function as a status reply, with no payload to mark it.
    ph.lossOfLink = [](int i) { DeviceStatusUpdate(i, std::nullopt); };
    ph.settings = [] {
      PollSettings s;
      s.time1 = 1;
      s.time2 = 1;
      return s;
    };
    poll = std::make_unique<PollEngine>(tables, ph);
  }
  // The module's hooks capture this fixture and it points at `tables`, so it must be reset before
  // the fixture is destroyed.
  void TearDown() override {
    session.reset();
    deviceStatusModule().reset();
  }
  void record(const DeviceRecord* dev, std::string_view t) {
    // The state is taken at the moment of journalling, so the log shows intermediate states that
    // are gone once the reply is handled. 8 stands in for entries without a device.
    log.emplace_back(dev ? dev->state : 8, std::string(t));
  }
  void deliver(std::uint16_t port, Bytes payload) {
    auto rec = net::MakeRxPacket();
    rec->innerSrc = {10, 0, 0, 1};
    // The source address matches the device set up above, and the port tells the session which
    // kind of reply this is.
    rec->innerSrcPort = port;
    rec->data = std::move(payload);
    session->handleReply(std::move(rec));
  }
  std::uint8_t state() const { return tables.DeviceTable[1].state; }

  DeviceTables tables;
  WindowRegistry windows;
  PacketRouter router{windows};
  std::unique_ptr<SessionModule> session;
  std::unique_ptr<PollEngine> poll;
  std::vector<std::pair<int, std::string>> log;
  std::vector<std::pair<std::uint16_t, Bytes>> sent;
};

TEST_F(AlarmFlowTest, LossReturnDetailCycleAndMask) {
  // The fields are two bytes each, high byte first: 0x0040 is variant 64.
  deliver(0x2001, {0x00, 0x07, 0x00, 0x40, 0x00, 0x03});  // hello: type 7, variant 64, software 3
  deliver(0x2002, {0x00, 0x00, 0x00});
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(log, (std::vector<std::pair<int, std::string>>{{1, "Рабочее состояние"}}));

  // Silent for longer than TIME2 in the status phase: no link.
  log.clear();
  // The bound of four ticks keeps a missing loss of link from looping forever; the check after the
  // loop then fails instead.
  for (int tick = 0; tick < 4 && state() != 5; ++tick) poll->TimerStateTimer(true);
  EXPECT_EQ(state(), 5);
  EXPECT_EQ(log, (std::vector<std::pair<int, std::string>>{{5, "Устройство недоступно"}}));

  // Back with an alarm: the return first, then the state; the alarms are asked for.
  log.clear();
  deliver(0x2002, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(state(), 3);
  // The return is logged with state 4 although the device is already in state 3. No alarm text
  // appears yet, since those wait for the detail replies.
  EXPECT_EQ(log, (std::vector<std::pair<int, std::string>>{{4, "Связь с устройством восстановлена"}}));
  AlarmDetailEventsStep();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::pair<std::uint16_t, Bytes>{0x2701, {0, 1, 1}}));
  // A detail reply repeats the request number with the top bit set: 0x81 answers request 1, and
  // 0x84 and 0x87 below answer 4 and 7.
  deliver(0x2701, {0x00, 0x81, 0x00, 0x00, 0x02});
  AlarmDetailEventsStep();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].second, (Bytes{0, 4, 4}));
  EXPECT_EQ(sent[2].second, (Bytes{0, 7, 7}));
  deliver(0x2701, {0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04});
  deliver(0x2701, {0x00, 0x87, 0x00});
  EXPECT_EQ(log, (std::vector<std::pair<int, std::string>>{{4, "Связь с устройством восстановлена"},
                                                            {3, "DSL A - LOSd"},
                                                            {3, "Ethernet - нет подключения"}}));

  // Both active alarms blocked at "Ок": norm until the next status reply.
  QTemporaryDir dir;
  AlarmMaskChecks checks{};
  // Boxes 1 and 4 belong to the two alarms just journalled. Blocking just one would leave the
  // device in state 3.
  checks[1] = checks[4] = true;
  AlarmMaskOkResult ok = AlarmMaskOk(tables, 1, checks, dir.filePath("alarm_mask.cfg").toStdString());
  EXPECT_TRUE(ok.saved) << ok.error;
  EXPECT_EQ(state(), 1);
  // The mask from "Ок" doesn't hold back this status byte, so the state returns to 3.
  deliver(0x2002, {0x81, 0x00, 0x00});
  EXPECT_EQ(state(), 3);
}

}  // namespace
}  // namespace app
