// The board link against the simulated E1 boards: each family's read completes with the board's identity,
// a changed configuration written reads back equal, and the error counters arrive once a second until the
// reception is stopped.
#include <gtest/gtest.h>

#include "devices/e1_board/lys_link.h"
#include "support/sim_fixture.h"

using namespace devices::lys;
using simtest::SimProgram;

namespace {

// Runs the real link against a simulated host with three boards, one per variant. Packets from the
// link enter the simulator, and run() advances it, passes the replies back and polls the link
// until a condition holds. The tests judge progress by the texts and counters gathered in the
// view. The order of the DEVICE entries matters, because SetUp assigns the board addresses by
// index, with the host at 0.
const char* kIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 lys4
  PORT 65 lys74
  PORT 66 lys62
DEVICE lys4 ID 0x8 HARD 0x22 SOFT 0x105
  BOARD_ID 22
  PORT 1 host
DEVICE lys74 ID 0x5 HARD 0xA SOFT 0x100
  BOARD_ID 10
  PORT 1 host
DEVICE lys62 ID 0x8 HARD 0x23 SOFT 0x105
  BOARD_ID 36
  PORT 1 host
)";

const net::Ip4 kLys4{1, 1, 2, 2}, kLys74{1, 1, 2, 3}, kLys62{1, 1, 2, 4};
// Used as the source port of everything sent, and run() picks out the boards' replies by it.
constexpr std::uint16_t kPcPort = 5121;

// Ordinary and error texts go into one list, so has() finds either kind.
struct View : LysLinkView {
  common::Addr4 addr{};
  std::uint16_t variant = 0;
  std::vector<std::string> statuses;
  int counters = 0;
  std::uint32_t checksum = 0;
  common::Addr4 boardAddress() const override { return addr; }
  std::uint16_t variantCode() const override { return variant; }
  bool editorShown() const override { return true; }
  void setStatus(const std::string& t) override { statuses.push_back(t); }
  void setNoLinkShown(bool) override {}
  void identityReceived() override {}
  void settingsApplied() override {}
  void setErrorStatus(const std::string& t) override { statuses.push_back(t); }
  void errorCounters(const LysErrorCounters&) override { ++counters; }
  void checksumReceived(std::uint32_t v) override { checksum = v; }
};

class LysSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net.start(kIni, [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kLys4;
      c.devices[2].nodeAddr = kLys74;
      c.devices[3].nodeAddr = kLys62;
    }));
    net.helloAndAsk();
    net.tick();
  }
  // Fills in the view before the link is made, since run() accepts replies only from view.addr.
  // Time comes from the simulator's clock, so the link's timers move only while the simulator is
  // being ticked.
  std::unique_ptr<LysLink> link(Family f, const net::Ip4& board, std::uint16_t variant) {
    view.addr = board;
    view.variant = variant;
    auto l = std::make_unique<LysLink>(
        f, [this] { return std::uint64_t(net.sim.clock()); },
        [this](const common::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> d) {
          net.send(a, port, d, kPcPort);
        });
    l->setView(&view);
    return l;
  }
  // Runs the simulator and hands every reply of the board to the link, until `done` or `seconds` pass.
  template <class Done>
  bool run(LysLink& l, Done done, int seconds = 10) {
    // Counts 100 ticks as one second of the limit.
    for (int i = 0; i < seconds * 100; ++i) {
      net.tick();
      // A reply taken by the link is erased so that it is delivered once; packets for other ports
      // or from other boards stay in the list. erase returns the next element, hence the separate
      // increment.
      for (auto it = net.received.begin(); it != net.received.end();) {
        if (it->dstPort == kPcPort && it->src == view.addr) {
          l.handleReply(it->srcPort, it->payload);
          it = net.received.erase(it);
        } else {
          ++it;
        }
      }
      // Polling comes after delivery, so an answer that arrived in this tick is taken into account
      // before the link decides what to resend.
      l.poll();
      if (done()) return true;
    }
    return false;
  }
  // Searches the whole history, so a caller waiting for the same text twice must clear the list in
  // between.
  bool has(const char* status) const {
    return std::find(view.statuses.begin(), view.statuses.end(), status) != view.statuses.end();
  }
  SimProgram net;
  View view;
};

TEST_F(LysSim, EachBoardReadsWritesAndReadsBackEqual) {
  struct Case {
    Family family;
    net::Ip4 addr;
    std::uint16_t variant;
    // The identity is the BOARD_ID of the configuration text, while the variant is its HARD value:
    // the first board has 22 and 0x22, which are different numbers.
    std::uint8_t identity;
  } cases[] = {{Family::FourE1, kLys4, 0x22, 22}, {Family::FourE1, kLys74, 0x0A, 10}, {Family::TwoE1, kLys62, 0x23, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.identity));
    view.statuses.clear();
    auto l = link(c.family, c.addr, c.variant);
    l->StartLinkWatch();
    l->RequestBoardInfo();
    l->StartConfigRead();
    ASSERT_TRUE(run(*l, [&] { return has("Конфигурация прочитана с платы"); }));
    EXPECT_EQ(l->model().identity[0], c.identity);
    auto& m = l->model();
    // The board's first configuration: 1E1 timeslot 5 with the opposite stream's timeslot 5.
    EXPECT_EQ(m.image.at(0, 5).kind, kCross);
    EXPECT_EQ(m.image.at(0, 5).arg, peerArg(2, 5));
    EXPECT_EQ(m.image.at(0, 16).kind, kSignalling);
    // Edits: a loop, an Ethernet timeslot, a group conference or a coded ИКМ-15 channel, CRC and a loop flag.
    m.image.at(0, 5).kind = kLoop;
    m.image.at(1, 7).kind = kEthernet1;
    if (c.identity == 10) {
      // The argument 17 is the group number and matches the index of the flags changed in the next
      // line.
      m.image.at(2, 9) = {kConference, 17, 0, 0};
      m.groups[17][4] = 1;
    }
    if (c.family == Family::TwoE1) m.coding[0][3] = 1;
    m.controls[fCrc2] = true;
    m.controls[fLoop3] = true;
    m.controls.sync = 2;
    // A copy is needed because m refers to the link's live model, which is wiped and read again
    // below.
    const LysBoardModel written = m;
    l->StartConfigWrite();
    ASSERT_TRUE(run(*l, [&] { return has("Конфигурация записана в плату"); }));
    // Clearing the model first means that whatever matches afterwards must have come from the
    // board.
    m.image = LysImage{};
    m.groups = {};
    m.coding = {};
    m.controls = LysControls{};
    // Without this the first read's success text would end the next wait at once.
    view.statuses.clear();
    l->StartConfigRead();
    ASSERT_TRUE(run(*l, [&] { return has("Конфигурация прочитана с платы"); }));
    // Timeslot 0 is left out. In the two-stream family, streams 1 and 2 are compared for timeslots
    // 1 to 15 only, the others up to 31.
    for (std::size_t s = 0; s < 4; ++s)
      for (std::size_t t = 1; t < (c.family == Family::TwoE1 && (s == 1 || s == 2) ? 16u : 32u); ++t) {
        EXPECT_EQ(m.image.at(s, t).kind, written.image.at(s, t).kind) << s << "/" << t;
        // The argument names the peer timeslot of a cross-connect, so it is compared here for that
        // kind alone.
        if (m.image.at(s, t).kind == kCross) {
          EXPECT_EQ(m.image.at(s, t).arg, written.image.at(s, t).arg);
        }
      }
    EXPECT_EQ(m.controls, written.controls);
    if (c.identity == 10) {
      EXPECT_EQ(m.image.at(2, 9).arg, 17);
      EXPECT_EQ(m.groups, written.groups);
    }
    if (c.family == Family::TwoE1) {
      EXPECT_EQ(m.coding, written.coding);
    }
    // Ends this link's activity before the next board takes over the shared view and simulator.
    l->EditorClosed();
  }
}

TEST_F(LysSim, ErrorCountersOnceASecondUntilStopped) {
  auto l = link(Family::FourE1, kLys4, 0x22);
  l->StartErrorReception();
  ASSERT_TRUE(run(*l, [&] { return view.counters >= 4; }, 6));
  l->StopErrorReception();
  ASSERT_TRUE(run(*l, [&] { return has("Прием ошибок остановлен"); }, 3));
  const int after = view.counters;
  // The condition is false throughout, so this simply lets three seconds pass.
  run(*l, [] { return false; }, 3);
  // One more packet is allowed, as it may already have been on its way when the stop was
  // confirmed.
  EXPECT_LE(view.counters, after + 1);
  // Sent past the link, but from the same source port, so run() still hands it the reply. The
  // length of 1 leaves out the literal's terminating zero.
  net.send(kLys4, kPortChecksum, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("1"), 1), kPcPort);
  ASSERT_TRUE(run(*l, [&] { return view.checksum != 0; }, 2));
}

}  // namespace
