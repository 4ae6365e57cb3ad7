// The configuration read and write against the simulated main board: the order and count of requests, passes of
// three, refused acknowledgements, silence, the firmware branches and the apply check.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "devices/voice_block/voice_crossconnect.h"
#include "devices/voice_block/voice_exchange.h"
#include "sim/models/voice_block_board.h"
#include "voice_test_support.h"

namespace {

using namespace devices::voice;
using net::sim::SimVoiceBoard;
using net::sim::SimVoiceReply;

struct VoiceBench {
  explicit VoiceBench(std::uint16_t fw, bool ds = true) : board(fw) {
    ex.firmware = fw;
    ex.dsEnabled = ds;
  }
  VoiceImage img;
  SimVoiceBoard board;
  std::deque<SimVoiceReply> inbox;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> sent;
  std::vector<std::string> boxes;
  bool silent = false;
  bool tamperBeforeApply = false;
  std::map<std::uint16_t, int> refuse;  // port: acknowledgements answered "refused" before the board's own
  int readsDone = 0, writesDone = 0;
  VoiceExchange ex{img, VoiceExchangeHooks{
                            [this](std::uint16_t port, const std::vector<std::uint8_t>& p) { onSend(port, p); },
                            nullptr, nullptr,
                            [this](const std::string& t, const std::string&) { boxes.push_back(t); },
                            [this] { ++readsDone; }, [this] { ++writesDone; }}};

  void onSend(std::uint16_t port, const std::vector<std::uint8_t>& p) {
    sent.emplace_back(port, p);
    if (silent) return;
    if (tamperBeforeApply && port == 0x143C) board.mappers[2][0] ^= 0xFF;
    for (SimVoiceReply& r : board.request(port, p)) {
      if (refuse[port] > 0 && r.port == port) {
        --refuse[port];
        r.payload = {0};
      }
      inbox.push_back(std::move(r));
    }
  }
  // Replies are handed over one by one, as the drain timer does; with none left, time passes by one retry
  // period (three ticks of the time-out timer, then the retry timer).
  void run(int limit = 300) {
    for (int i = 0; i < limit; ++i) {
      while (!inbox.empty()) {
        SimVoiceReply r = std::move(inbox.front());
        inbox.pop_front();
        ex.HandleReply(r.port, r.payload.data(), r.payload.size());
      }
      if (!ex.busy()) return;
      for (int t = 0; t < 3 && ex.tmr1On; ++t) ex.Tmr1Timer();
      if (ex.timer1On) ex.Timer1Timer();
    }
  }
  std::vector<std::uint16_t> ports() const {
    std::vector<std::uint16_t> v;
    for (const auto& [p, d] : sent)
      if (p != 0x140F) v.push_back(p);
    return v;
  }
  int count(std::uint16_t port) const {
    int n = 0;
    for (const auto& [p, d] : sent) n += p == port;
    return n;
  }
  void read() {
    ex.StartConfigRead();
    run();
  }
  void write() {
    sent.clear();
    ex.StartConfigWrite();
    run();
  }
};

TEST(VoiceExchangeRead, OrderCountsAndThePassesOfThree) {
  VoiceBench b(1039);
  b.read();
  ASSERT_EQ(b.readsDone, 1);
  EXPECT_EQ(b.ex.statusText, kReadDoneText);
  EXPECT_FALSE(b.ex.busy());
  EXPECT_FALSE(b.ex.tmr1On);
  const std::vector<std::uint16_t> want{0x1404, 0x1405, 0x1406, 0x1407, 0x1409, 0x1412, 0x1411, 0x1414,
                                        0x140E, 0x1420, 0x1421, 0x1416, 0x143F};
  EXPECT_EQ(b.ports(), want);
  // 11 parts, then ЯЮ-08 and МЦ-06 once the sub-board state is known: five passes, none repeated.
  EXPECT_EQ(b.ex.passes, 5);
  EXPECT_EQ(b.ex.progressPos, b.ex.progressMax);
  EXPECT_EQ(b.sent[b.sent.size() - 2].second, (std::vector<std::uint8_t>{2, 2}));
  EXPECT_EQ(b.sent.back().second, (std::vector<std::uint8_t>{1, 2, 3}));
  // The image holds the board's map, levels and МЦ-06 record.
  EXPECT_EQ(b.img.e1[0][1].kind, 1);
  EXPECT_EQ(b.img.e1[0][1].peer, 0);
  EXPECT_EQ(b.img.e1[2][5].peer, 3);
  EXPECT_EQ(b.img.e1[3][7].state, kTsLooped);
  EXPECT_EQ(b.img.jyOut[2][3], 93);
  EXPECT_EQ(b.img.mz06[3][0], 1);
  EXPECT_EQ(b.img.subTypes[3], kMz06);
  EXPECT_TRUE(b.ex.identified);
  EXPECT_EQ(b.ex.boardIdentity[0], 20);
  EXPECT_EQ(CheckInvariant(b.img), "");
}

TEST(VoiceExchangeRead, FirmwareBranchesOfTheLateParts) {
  struct Case {
    std::uint16_t fw;
    int jyRequests;     // ЯЮ-08 requests for the two ЯЮ-08 slots
    bool mz06;          // МЦ-06 read
  };
  for (const Case& c : {Case{1031, 0, false}, Case{1032, 1, false}, Case{1034, 2, false}, Case{1035, 2, false},
                        Case{1037, 1, false}, Case{1038, 1, true}}) {
    VoiceBench b(c.fw);
    b.board.types[5] = b.board.ids[5] = 5;
    b.read();
    ASSERT_EQ(b.readsDone, 1) << c.fw;
    EXPECT_EQ(b.count(0x1416), c.jyRequests) << c.fw;
    EXPECT_EQ(b.count(0x143F), c.mz06 ? 1 : 0) << c.fw;
    for (const auto& [p, d] : b.sent)
      if (p == 0x1416) EXPECT_EQ(d[0], (c.fw == 1034 || c.fw == 1035) ? 1 : 2) << c.fw;
    if (c.jyRequests) {
      EXPECT_EQ(b.img.jyOut[2][3], 93) << c.fw;
      EXPECT_EQ(b.img.jyOut[5][0], 39) << c.fw;
    }
  }
}

TEST(VoiceExchangeRead, ShortRepliesAreNotTaken) {
  // Each reply shorter than its layout leaves its part pending; the whole one is taken.
  struct Case {
    std::uint16_t port, bit;
    std::size_t minimum;
  };
  for (const Case& c : {Case{0x1404, 0x0002, 64}, Case{0x1409, kRdConf, 15}, Case{0x1411, kRdKisw, 32},
                        Case{0x1412, kRdSubIds, 18}, Case{0x1414, kRdSubState, 36}, Case{0x140E, kRdIdent, 4},
                        Case{0x1420, kRdPool, 16}}) {
    VoiceBench b(1039);
    b.silent = true;
    b.ex.StartConfigRead();
    b.ex.isConnection = true;
    b.ex.rdWack = c.bit;
    const std::vector<std::uint8_t> reply(c.minimum, 0);
    b.ex.HandleReply(c.port, reply.data(), c.minimum - 1);
    EXPECT_TRUE(b.ex.rdFlags & c.bit) << c.port;
    b.ex.HandleReply(c.port, reply.data(), c.minimum);
    EXPECT_FALSE(b.ex.rdFlags & c.bit) << c.port;
  }
}

TEST(VoiceExchangeRead, SilenceAbortsWithTheBox) {
  VoiceBench b(1039);
  b.silent = true;
  b.read();
  EXPECT_FALSE(b.ex.busy());
  EXPECT_EQ(b.ex.statusText, kReadTimeoutText);
  ASSERT_EQ(b.boxes.size(), 1u);
  EXPECT_EQ(b.boxes[0], kReadFailedBox);
  EXPECT_EQ(b.readsDone, 0);
  EXPECT_FALSE(b.ex.tmr1On);
  EXPECT_TRUE(b.ex.menusEnabled());
  // Only the connection poll went out: nothing is asked of a board that does not answer it.
  EXPECT_TRUE(b.ports().empty());
}

TEST(VoiceExchangeWrite, OrderConfAloneThreesDsInitAndApplyLast) {
  VoiceBench b(1039);
  b.read();
  CompleteCrossConnectDrop(b.img, {true, 0, 20}, {false, 1, 7});
  b.write();
  ASSERT_EQ(b.writesDone, 1);
  EXPECT_EQ(b.ex.statusText, kWriteDoneText);
  EXPECT_EQ(b.ex.writeResult, 0);
  EXPECT_EQ(b.board.appliesAccepted, 1);
  const std::vector<std::uint16_t> want{0x1408,                  // CONF alone
                                        0x141E, 0x141F, 0x1400,  // pool, phones, mapper 0
                                        0x1427, 0x1401, 0x1402,  // DSINIT once pool and phones are in
                                        0x1403, 0x1410, 0x1413,  // mapper 3, KISW, IDKO
                                        0x1415, 0x143E,          // ЯЮ-08 and МЦ-06 after IDKO
                                        0x143C};                 // apply last, alone
  EXPECT_EQ(b.ports(), want);
  EXPECT_EQ(b.board.mappers[0][20], 0x80 + 1 * 8 + 7);
  EXPECT_TRUE(b.boxes.empty());
}

TEST(VoiceExchangeWrite, RefusedAcknowledgementIsSentAgain) {
  VoiceBench b(1039);
  b.read();
  b.refuse[0x1401] = 1;
  b.refuse[0x1408] = 1;
  b.write();
  ASSERT_EQ(b.writesDone, 1);
  EXPECT_EQ(b.count(0x1401), 2);
  EXPECT_EQ(b.count(0x1408), 2);
  EXPECT_EQ(b.count(0x1400), 1);
  EXPECT_EQ(b.ex.statusText, kWriteDoneText);
}

TEST(VoiceExchangeWrite, ApplyRefusedOnAChecksumMismatch) {
  VoiceBench b(1039);
  b.read();
  // The board keeps a mapper other than the one written: its checksums do not match and it refuses.
  b.tamperBeforeApply = true;
  b.write();
  EXPECT_EQ(b.writesDone, 1);
  EXPECT_EQ(b.board.applies, 1);
  EXPECT_EQ(b.board.appliesAccepted, 0);
  EXPECT_EQ(b.ex.writeResult, -1);
  EXPECT_EQ(b.ex.statusText, kWriteFailedText);
  ASSERT_EQ(b.boxes.size(), 1u);
  EXPECT_EQ(b.boxes[0], kWriteFailedBox);
  // Written again without the fault, the board takes it.
  b.tamperBeforeApply = false;
  b.write();
  EXPECT_EQ(b.board.appliesAccepted, 1);
  EXPECT_EQ(b.ex.writeResult, 0);
  EXPECT_EQ(b.ex.statusText, kWriteDoneText);
}

TEST(VoiceExchangeWrite, FirmwareBranches) {
  // Below 1038 no apply; 1034 and 1035 write each ЯЮ-08 record twice; DSINIT from 1027; phones below 1027 are
  // left out while the dispatcher's packer is a stand-in.
  struct Case {
    std::uint16_t fw;
    int jyWrites, apply, dsInit, phones;
  };
  for (const Case& c : {Case{1026, 0, 0, 0, 0}, Case{1030, 0, 0, 1, 1}, Case{1034, 2, 0, 1, 1},
                        Case{1036, 1, 0, 1, 1}, Case{1038, 1, 1, 1, 1}}) {
    VoiceBench b(c.fw);
    b.read();
    b.write();
    ASSERT_EQ(b.writesDone, 1) << c.fw;
    EXPECT_EQ(b.count(0x1415), c.jyWrites) << c.fw;
    EXPECT_EQ(b.count(0x143C), c.apply) << c.fw;
    EXPECT_EQ(b.count(0x1427), c.dsInit) << c.fw;
    EXPECT_EQ(b.count(0x141F), c.phones) << c.fw;
    EXPECT_EQ(b.ex.statusText, kWriteDoneText) << c.fw;
    if (c.apply) {
      EXPECT_EQ(b.ports().back(), 0x143C) << c.fw;
      EXPECT_EQ(b.board.appliesAccepted, 1) << c.fw;
    }
  }
}

TEST(VoiceExchangeWrite, NoEepromMeansNothingIsWrittenAndMenusStayOff) {
  VoiceBench b(1039);
  b.board.eepState = 0;
  b.ex.QueryConnection();
  b.run();
  EXPECT_FALSE(b.ex.menusEnabled());
  b.write();
  EXPECT_TRUE(b.ports().empty());
  EXPECT_EQ(b.ex.statusText, kWriteTimeoutText);
  b.board.eepState = 1;
  b.ex.QueryConnection();
  b.run();
  EXPECT_TRUE(b.ex.menusEnabled());
}

TEST(VoiceExchangeErrors, ReceptionStartResetAndStop) {
  VoiceBench b(1039);
  b.ex.OpenErrorReception();
  EXPECT_EQ(b.count(0x140A), 1);
  EXPECT_TRUE(b.ex.timer1On);
  EXPECT_TRUE(b.board.receivingErrors);
  // The start goes out again each pass until counters arrive.
  b.ex.Timer1Timer();
  EXPECT_EQ(b.count(0x140A), 2);
  for (const SimVoiceReply& r : b.board.second()) b.ex.OnErrorCounters(r.payload[63] == 1);
  EXPECT_FALSE(b.ex.errorStartPending);
  b.ex.Timer1Timer();
  EXPECT_EQ(b.count(0x140A), 2);
  b.ex.RequestErrorReset();
  b.run(1);
  EXPECT_EQ(b.count(0x140B), 1);
  EXPECT_FALSE(b.ex.errorResetPending);
  EXPECT_EQ(b.ex.errorStatusText, "Ошибки сброшены");
  // Silence: after SilenceLimit + 1 ticks the text, and counting restarts.
  for (int i = 0; i < 6; ++i) b.ex.Timer2Timer();
  EXPECT_EQ(b.ex.errorStatusText, "Прием ошибок остановлен из-за длительного отсутствия связи с платой");
  EXPECT_EQ(b.ex.errorSilenceTicks, 0);
  b.ex.StopErrorReception();
  b.run(1);
  EXPECT_FALSE(b.ex.errorStopPending);
  EXPECT_FALSE(b.board.receivingErrors);
  EXPECT_EQ(b.ex.errorStatusText, "Прием ошибок остановлен");
}

}  // namespace
