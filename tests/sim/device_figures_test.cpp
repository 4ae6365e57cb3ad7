// The simulated devices report the norm state, so every figure their windows show, read as the windows read
// it (with the family's own decoders and views), is that of a working device: no alarm lit, no unavailable
// second, errored and severely errored seconds within the share a working line keeps (G.826: ESR 0.04, SESR
// 0.002). Each family is read over minutes of simulated time; each case says what its family once showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/clock_board/jx42_codec.h"
#include "devices/e1_block/qy51_state_codec.h"
#include "devices/e1_board/lys_link.h"
#include "devices/line_rack/modem_state_codec.h"
#include "devices/line_rack/rack_codec.h"
#include "devices/line_rack/rack_envelope.h"
#include "devices/line_rack/regen_codec.h"
#include "devices/line_rack/sdfe4_config.h"
#include "devices/optical_path/UnitPoll.h"
#include "devices/power_supply/oy5657_codec.h"
#include "devices/power_supply/supply_codec.h"
#include "devices/optical_path/path_codec.h"
#include "devices/optical_path/unit_view.h"
#include "devices/optical_ring/ring_codec.h"
#include "devices/optical_ring/ring_view.h"
#include "devices/voice_block/voice_stats.h"
#include "support/sim_fixture.h"

using simtest::Ip4;
using simtest::SimProgram;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A working line's G.826 counts after `elapsed` seconds, `uas` of them unavailable: no unavailable second, at
// most one errored or severely errored second beyond the objectives' share of the available time.
void expectWorkingLine(const char* what, std::uint32_t es, std::uint32_t ses, std::uint32_t uas,
                       std::uint32_t elapsed) {
  SCOPED_TRACE(what);
  EXPECT_EQ(uas, 0u);
  const std::uint32_t as = elapsed - uas;
  EXPECT_LE(es, as / 25 + 1) << "ES " << es << " of AS " << as;
  EXPECT_LE(ses, as / 500 + 1) << "SES " << ses << " of AS " << as;
}

// A board with the devices of `devices` (each "name ID .. HARD .. SOFT .." line) on its ports 64 on, the
// program's hello and ASK done; device i (from 1) at 1.1.2.(i + 1).
class DeviceFigures : public ::testing::Test {
 protected:
  bool start(const std::vector<std::string>& devices) {
    std::string ini =
        "MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0\n"
        "DEVICE host ID 0x2 HARD 0x3 SOFT 0x11\n"
        "  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM\n";
    for (std::size_t i = 0; i < devices.size(); ++i)
      ini += "  PORT " + std::to_string(64 + i) + " " + devices[i].substr(0, devices[i].find(' ')) + "\n";
    for (const auto& d : devices) ini += "DEVICE " + d + "\n  PORT 1 host\n";
    if (!net.start(ini.c_str(), [n = devices.size()](net::sim::SimConfig& c) {
          for (std::size_t i = 1; i <= n; ++i) c.devices[i].nodeAddr = address(i);
        }))
      return false;
    net.helloAndAsk();
    net.tick(5);
    net.received.clear();
    return true;
  }
  // Simulated time passes with the program present: its hello again every ten seconds, as the console's
  // connection keeps the boards' tables.
  void runSeconds(int seconds) {
    for (int done = 0; done < seconds; done += 10) {
      net.runSeconds(std::min(10, seconds - done));
      net.helloAndAsk();
      net.tick(5);
    }
    net.received.clear();
  }
  static Ip4 address(std::size_t i) { return {1, 1, 2, std::uint8_t(i + 1)}; }
  std::optional<Bytes> ask(const Ip4& to, std::uint16_t port, const Bytes& q) {
    net.tick(5);
    net.received.clear();
    return net.request(to, port, std::span(q.data(), q.size()));
  }
  SimProgram net;
};

}  // namespace

// ЯУ-21 in line mode (hardware 3) and ЯУ-22 in ring mode (hardware 2), as on the sample network.
TEST_F(DeviceFigures, RingTerminalsShowNoAlarmAndWorkingCounters) {
  using namespace devices::ring;
  ASSERT_TRUE(start({"ju ID 0x19 HARD 0x3 SOFT 0x10C", "jr ID 0x19 HARD 0x2 SOFT 0x10C"}));
  for (std::size_t unit = 1; unit <= 2; ++unit) {
    SCOPED_TRACE(unit);
    RingState s;
    const auto ident = ask(address(unit), kRingPort, ringRequest(0x60));
    ASSERT_TRUE(ident);
    ASSERT_EQ(takeRingReply(s, *ident), RingReply::Identified);
    EXPECT_EQ(s.ident.alarm(), 0);  // the status the terminal reports: norm
    for (int step = 0; step < 10; ++step) {
      SCOPED_TRACE(step);
      for (std::uint8_t op = 0x01; op <= 0x06; ++op) {
        const auto r = ask(address(unit), kRingPort, ringRequest(op));
        ASSERT_TRUE(r) << int(op);
        ASSERT_EQ(takeRingReply(s, *r), RingReply::View) << int(op);
      }
      const RingView v = buildRingView(s, "ju", {1, 1, 2, 2});
      EXPECT_EQ(v.left, RingColour::Green);
      EXPECT_EQ(v.right, RingColour::Green);
      for (std::size_t p = 0; p < 2; ++p) {
        if (!v.ports[p].shown) continue;
        EXPECT_EQ(v.ports[p].status, "Data") << p;
        EXPECT_EQ(v.ports[p].alarm.value_or(""), "") << p;
        const RingOpticalPort& o = s.ports[p];
        expectWorkingLine(("optical port " + std::to_string(p + 1)).c_str(), o.es, o.ses, o.uas, o.elapsed);
      }
      for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NE(v.streams[i].mark, kMarkAlarm) << "stream " << i + 1 << ": " << v.streams[i].e1[4];
        if (v.streams[i].mark != kMarkNormal || v.streams[i].g826[0].empty()) continue;
        const RingStream& st = s.streams[i];
        expectWorkingLine(("stream " + std::to_string(i + 1)).c_str(), st.es, st.ses, st.uas, st.elapsed);
      }
      for (std::size_t p = 0; p < 2; ++p)
        if (v.ethernet[p].shown) EXPECT_FALSE(v.ethernet[p].linkRed) << "Ethernet " << p + 1;
      runSeconds(30);
    }
  }
}

// The optical path device with its ЯУ-19 (Ethernet) and ЯУ-20 (two E1 ports) units.
TEST_F(DeviceFigures, OpticalPathUnitsShowNoAlarmAndWorkingCounters) {
  using namespace devices::jupath;
  ASSERT_TRUE(start({"jp ID 0x13 HARD 0x1 SOFT 0x100", "jp-U1 ID 0x13 HARD 0x1 SOFT 0x100",
                     "jp-U2 ID 0x13 HARD 0x2 SOFT 0x100"}));
  for (std::uint8_t slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(int(slot));
    const auto list = ask(address(1), kPathPort, unitListRequest(slot));
    ASSERT_TRUE(list && list->size() >= 22);
    UnitInfoRecord info;
    std::copy(list->begin() + 2, list->begin() + 22, info.raw.begin());
    EXPECT_FALSE(info.alarm());  // the status the unit reports: norm
    UnitPoll poll;
    UnitViewLabels v;
    for (int step = 0; step < 10; ++step) {
      SCOPED_TRACE(step);
      poll.restart();
      for (int t = 0; t < 5; ++t)
        if (auto q = poll.tick()) {
          const auto r = ask(info.address(), kPathPort, *q);
          ASSERT_TRUE(r);
          ASSERT_TRUE(poll.take(*r, info.address(), info.address()));
        }
      const UnitBlocks& b = poll.blocks();
      refreshUnitView(v, b, info);
      EXPECT_EQ(v.status, "Data");
      EXPECT_EQ(v.statusAlarm, "");
      EXPECT_EQ(v.left, UnitColour::Green);
      expectWorkingLine("optical line", b.line.es, b.line.ses, b.line.uas, b.line.totalSeconds);
      for (std::size_t n = 0; n < 4; ++n) {
        if (!((info.inService() >> n) & 1)) continue;
        SCOPED_TRACE(n + 1);
        const UnitE1View& e = v.e1[n];
        EXPECT_FALSE(e.genAis || e.los || e.ais || e.lof || e.ra);
        expectWorkingLine("E1", b.e1[n].es, b.e1[n].ses, b.e1[n].uas, b.e1[n].totalSeconds);
      }
      if (v.ethShown) EXPECT_FALSE(v.ethLinkAlarm);
      runSeconds(30);
    }
  }
}

namespace {

// A line kit frame [addr][cmd][xor] and its answer unescaped, its XOR checked.
Bytes kitFrame(std::uint8_t addr, std::uint8_t cmd) { return {addr, cmd, std::uint8_t(addr ^ cmd)}; }
Bytes kitUnescape(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == 0x7D && i + 1 < in.size()) out.push_back(std::uint8_t(in[++i] ^ 0x20));
    else out.push_back(in[i]);
  }
  std::uint8_t x = 0;
  for (std::uint8_t b : out) x ^= b;
  return x == 0 ? out : Bytes{};
}
std::uint32_t kitU32(const Bytes& r, std::size_t at) {
  return std::uint32_t(r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (std::uint32_t(r[at + 3]) << 24));
}

}  // namespace

// The КЮ board's sample chain: the LT head, the regenerators and the NT far modem; each E1 port's alarm byte
// (LOS, AIS, LOF, RA in bits 7 to 4) clear and its G.826 counts those of a working stream, and each DSL port in
// data with no SEGd/LOSd/SEGa.
TEST_F(DeviceFigures, LineKitModemsShowNoAlarmAndWorkingCounters) {
  ASSERT_TRUE(start({"ky ID 0x7 HARD 0x41 SOFT 0x100"}));
  struct Member {
    std::uint8_t address;
    std::vector<std::uint8_t> e1Commands;
    std::vector<std::uint8_t> dslCommands;
  };
  const Member members[] = {{0x00, {0x06}, {0x04, 0x05}},  // the LT head
                            {0x01, {}, {0x04, 0x05, 0x06, 0x07}},  // the ЖОЛ-7
                            {0x82, {}, {0x04, 0x05}},   // the ЖОЛ of line B
                            {0x03, {0x06, 0x07}, {0x04, 0x05}}};  // the NT far modem
  for (int step = 0; step < 10; ++step) {
    SCOPED_TRACE(step);
    for (const Member& m : members) {
      SCOPED_TRACE(int(m.address));
      // A member's answer to `cmd`, unescaped; empty when none came or it is shorter than `size`.
      const auto answer = [&](std::uint8_t cmd, std::size_t size) {
        const auto a = ask(address(1), 0x2701, kitFrame(m.address, cmd));
        Bytes r = a ? kitUnescape(*a) : Bytes{};
        return r.size() >= size ? r : Bytes{};
      };
      for (std::uint8_t cmd : m.e1Commands) {
        const Bytes r = answer(cmd, 32);
        ASSERT_FALSE(r.empty()) << int(cmd);
        EXPECT_EQ(r[5] & 0xF0, 0) << "E1 alarms of " << int(cmd);
        expectWorkingLine("E1", kitU32(r, 12), kitU32(r, 16), kitU32(r, 28), kitU32(r, 24) + kitU32(r, 28));
      }
      for (std::uint8_t cmd : m.dslCommands) {
        const Bytes r = answer(cmd, 44);
        ASSERT_FALSE(r.empty()) << int(cmd);
        EXPECT_EQ(r[2] & 0x50, 0x40) << "DSL state of " << int(cmd);
        EXPECT_EQ(r[7] & 0x0E, 0) << "DSL alarms of " << int(cmd);
        // Seconds from blocks as the info window counts them: available blocks less the correction, the
        // rest of the total unavailable.
        const double perBlock = 0.0044441224588215832;
        const std::uint32_t blocks = kitU32(r, 12), correction = kitU32(r, 16), total = kitU32(r, 40);
        const auto as = std::uint32_t(double(blocks) * perBlock - double(correction) + 0.5);
        const auto uas = std::uint32_t(double(total - blocks) * perBlock + double(correction) + 0.5);
        expectWorkingLine("DSL", kitU32(r, 24), kitU32(r, 28), uas, as + uas);
      }
    }
    runSeconds(30);
  }
}

// The line terminal modem ЯЧ-29М heading its line (as in the sample rack): the E1 streams in service are those
// its configuration carries (the window fills the G.826 columns of exactly those), pairs and streams show the
// counts of working lines, and their seconds are seconds: the counters once ran with the simulator's
// milliseconds, so AS grew a thousand times too fast, and streams 3 and 4 were reported in service with no
// channel of the configuration on them.
TEST_F(DeviceFigures, LineTerminalModemCountsSecondsOfItsCarriedStreams) {
  using namespace devices::rack;
  ASSERT_TRUE(start({"st ID 0xe HARD 0x102 SOFT 0x201"}));
  const Ip4 st = address(1);
  const auto record = ask(st, 11266, {0x00, 0x20});
  ASSERT_TRUE(record && record->size() >= 2 + kSdfe4RecordSize);
  Sdfe4ModemConfig config;
  std::copy_n(record->begin() + 2, kSdfe4RecordSize, config.bytes.begin());
  const std::uint16_t carried = std::uint16_t((config.lineFlags(0) | config.lineFlags(1)) & 0x0F);
  ASSERT_NE(carried, 0);
  net.runSeconds(1);
  ASSERT_TRUE(ask(st, 11266, {0x00, 0x14}) == std::nullopt);  // the G.826 restart, not answered
  const std::uint32_t restarted = net.sim.clock();             // ms, within the wait for no answer
  const auto secondsSinceRestart = [&] { return double(net.sim.clock() - restarted) / 1000.0; };
  for (int step = 1; step <= 10; ++step) {
    SCOPED_TRACE(step);
    runSeconds(30);
    const auto info = ask(st, 11266, rackRequest(1, kCmdStatus, 10));
    ASSERT_TRUE(info);
    const auto unit = decodeUnitInfo(*info);
    ASSERT_TRUE(unit);
    const std::uint8_t mask = unit->state()[1];
    EXPECT_FALSE(unit->alarm());
    EXPECT_EQ(mask >> 4, carried) << "interface mask " << int(mask);
    for (std::uint8_t code : {std::uint8_t(0x10), std::uint8_t(0x13)}) {
      if (!(mask & (code == 0x10 ? kMaskPairA : kMaskPairB))) continue;
      const auto r = ask(st, 11266, {0x00, code});
      ASSERT_TRUE(r);
      const auto pair = decodePairReply(*r);
      ASSERT_TRUE(pair);
      EXPECT_EQ(lineAlarmText(pair->alarms), "");
      expectWorkingLine(code == 0x10 ? "pair A" : "pair B", pair->es, pair->ses, pair->uas, pair->elapsed);
      EXPECT_NEAR(double(pair->elapsed), secondsSinceRestart(), 1.5);
    }
    for (std::uint8_t code : {std::uint8_t(0x15), std::uint8_t(0x16)}) {
      const auto r = ask(st, 11266, {0x00, code});
      ASSERT_TRUE(r);
      const auto e1 = decodeE1Reply(*r);
      ASSERT_TRUE(e1);
      for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t stream = (code == 0x15 ? 0 : 2) + k;
        if (!(mask & (kMaskE1_1 << stream))) continue;
        SCOPED_TRACE("stream " + std::to_string(stream + 1));
        const E1Record& e = (*e1)[k];
        EXPECT_EQ(e.alarms, 0);
        expectWorkingLine("E1", e.es, e.ses, e.uas, e.elapsed);
        EXPECT_NEAR(double(e.elapsed), secondsSinceRestart(), 1.5);
      }
    }
  }
}

// The E1 block ЧЮ-51 of the sample (two groups, two Ethernet ports): no stream alarm, no warning, both links
// up. Stream 6 once reported LOF and RA under a warning, and Ethernet 2 no link.
TEST_F(DeviceFigures, E1BlockShowsNoAlarmAndWorkingCounters) {
  using namespace devices::qy51;
  ASSERT_TRUE(start({"qy ID 0x1d HARD 0x401 SOFT 0x109"}));
  const Ip4 qy = address(1);
  for (int step = 0; step < 10; ++step) {
    SCOPED_TRACE(step);
    const auto state = ask(qy, 0x2C0F, {1, 1, 0, 0});
    ASSERT_TRUE(state);
    const auto s = decodeBlockState(*state);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->alarms, 0);
    const int streams = 4 * s->groups;
    for (int i = 0; i < streams; ++i) {
      const E1RowTexts row = e1RowTexts(*s, i);
      EXPECT_FALSE(row.alarm) << "stream " << i + 1 << ":" << row.cells[4];
    }
    for (std::uint8_t code = 2; code < 2 + s->groups; ++code) {
      const auto r = ask(qy, 0x2C0F, {1, code, 0, 0});
      ASSERT_TRUE(r);
      const auto g = decodeG826(*r);
      ASSERT_TRUE(g);
      for (std::size_t k = 0; k < 4; ++k)
        expectWorkingLine(("stream " + std::to_string(4 * (code - 2) + int(k) + 1)).c_str(), (*g)[k].es, (*g)[k].ses,
                          (*g)[k].uas, (*g)[k].total);
    }
    const auto eth = ask(qy, 0x2C0F, {1, 6, 0, 0});
    ASSERT_TRUE(eth);
    const auto e = decodeEthState(*eth);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->link & 0x03, 0) << "Ethernet link bits";
    runSeconds(30);
  }
}

// The clock/generator board ЖХ-42: its E1 state is that of a working stream, the board "РАБОЧЕЕ" with no alarm
// at any time. The far-end alarm once came for five seconds in ninety with "ПРЕДАВАРИЯ", and a share of the
// seconds counted unavailable.
TEST_F(DeviceFigures, ClockBoardWorksWithNoAlarm) {
  using namespace devices::jx42;
  ASSERT_TRUE(start({"jx ID 0x3 HARD 0x1 SOFT 0x100"}));
  for (int step = 0; step < 60; ++step) {  // five minutes, five seconds apart
    SCOPED_TRACE(step);
    const auto r = ask(address(1), kJxStatePort, {'1'});
    ASSERT_TRUE(r);
    const auto st = jxParseState(*r);
    ASSERT_TRUE(st);
    EXPECT_EQ(jxBoardState(st->boardState), JxBoardState::Working);
    EXPECT_EQ(st->alarms, 0);
    expectWorkingLine("E1", st->es, st->ses, st->us, st->as + st->us);
    runSeconds(5);
  }
}

// The power supply ЮД-57: no alarm bit and every fan turning at any time. A fan once stopped for five seconds
// in every two minutes with its alarm bit set.
TEST_F(DeviceFigures, PowerSupplyYd57ReportsNoAlarm) {
  using namespace devices::supply;
  ASSERT_TRUE(start({"yd ID 0x1b HARD 0x303 SOFT 0x100"}));
  for (int step = 0; step < 60; ++step) {  // five minutes, five seconds apart
    SCOPED_TRACE(step);
    const auto r = ask(address(1), 0x2C0D, {0x00, 0x14});
    ASSERT_TRUE(r && r->size() >= 4 + kOy5657RecordSize);
    const auto rec = decodeOy5657Record(SupplySpan(*r).subspan(4, kOy5657RecordSize));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->alarm, 0u);
    for (std::size_t f = 0; f < 3; ++f) EXPECT_NE(rec->fans[f], 0u) << "fan " << f + 1;
    runSeconds(5);
  }
}

namespace {

// The error counters a board sends once a second after the reception starts on 0x140A, each as the program
// got it, over `seconds` of simulated time.
std::vector<Bytes> errorCountersOver(SimProgram& net, const Ip4& board, int seconds) {
  net.received.clear();
  net.send(board, 0x140A, {0x00});
  std::vector<Bytes> out;
  for (int s = 0; s < seconds; ++s) {
    net.runSeconds(1);
    if (s % 10 == 9) net.helloAndAsk();  // the program stays present
    for (const auto& d : net.received)
      if (d.src == board && d.srcPort == 0x140A && d.payload.size() >= 64) out.push_back(d.payload);
    net.received.clear();
  }
  return out;
}

}  // namespace

// The multiplexer boards' (2xE1 and 4xE1) and the voice block's E1 error counters: no stream in loss of signal
// or frame, no unavailable second, errored seconds within a working stream's share. The 4xE1 board once
// reported loss of signal on 3E1 with half its seconds unavailable and an errored second every second on 1E1;
// the voice block loss of signal and frame on stream 4, all of its seconds unavailable.
TEST_F(DeviceFigures, E1ErrorCountersOfBoardsAndTheVoiceBlockReadAsWorking) {
  using devices::lys::Family;
  ASSERT_TRUE(start({"lys4 ID 0x8 HARD 0x22 SOFT 0x105\n  BOARD_ID 22", "lys2 ID 0x5 HARD 0xa SOFT 0x100\n  BOARD_ID 10",
                     "voice ID 0x11 HARD 0x24 SOFT 0xf04"}));
  for (std::size_t unit = 1; unit <= 3; ++unit) {
    SCOPED_TRACE(unit);
    const auto replies = errorCountersOver(net, address(unit), 300);
    ASSERT_GE(replies.size(), 250u);
    for (const Bytes& r : replies) {
      if (unit == 3) {
        const auto e = devices::voice::DecodeE1Errors(r.data(), r.size());
        ASSERT_TRUE(e);
        for (std::size_t n = 0; n < 4; ++n) {
          EXPECT_FALSE(e->los[n] || e->lof[n] || e->crcFar[n] || e->frameFar[n] || e->multiFrameLoss[n]) << n;
          expectWorkingLine("voice block E1", e->es[n], e->ses[n], e->us[n], e->seconds);
        }
        continue;
      }
      const auto c = devices::lys::decodeErrorReply(r, unit == 1 ? Family::FourE1 : Family::TwoE1);
      ASSERT_TRUE(c);
      for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_FALSE(c->los[n] || c->lof[n] || c->crcFar[n] || c->multiFrameFar[n] || c->multFrame[n]) << n;
        expectWorkingLine("board E1", c->es[n], c->ses[n], c->us[n], c->observation());
      }
    }
  }
}

// The power supplies ЮД-55 and УШ-36: mains and battery in norm at any time. The mains once dropped out for ten
// seconds of every minute ("Предавария" on the ЮД-55, the УШ-36's alarm lit) while their status read norm.
TEST_F(DeviceFigures, PowerSuppliesOy55AndUw36StayInNorm) {
  using namespace devices::supply;
  ASSERT_TRUE(start({"oy ID 0x17 HARD 0x1 SOFT 0x100", "uw ID 0x14 HARD 0x1 SOFT 0x100"}));
  for (int step = 0; step < 36; ++step) {  // three minutes, five seconds apart
    SCOPED_TRACE(step);
    const auto oy = ask(address(1), 0x2C09, {0x00, 0x14});
    ASSERT_TRUE(oy);
    const Oy55View ov = buildOy55View(decodeOy55Status(*oy), true, "oy", {1, 1, 2, 2});
    EXPECT_NE(ov.state, "Авария");
    EXPECT_NE(ov.state, "Предавария");
    EXPECT_NE(ov.stateColour, SupplyColour::Red);
    const auto uw = ask(address(2), 0x2C07, {0x00, 0x14});
    ASSERT_TRUE(uw);
    const auto us = decodeUw36Status(*uw);
    ASSERT_TRUE(us);
    EXPECT_FALSE(buildUw36View(us, true, "uw", {1, 1, 2, 3}).alarmRed);
    runSeconds(5);
  }
}
