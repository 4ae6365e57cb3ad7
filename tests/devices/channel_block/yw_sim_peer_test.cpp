// The channel block's exchanges against the simulated block: identity and state, the toggling alarms, the log
// reader, the console chain, the older configuration transfer both ways, activation and the activation dialog's
// machine. The simulator is driven tick by tick.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "devices/channel_block/yw_activation.h"
#include "devices/channel_block/yw_load_transfer.h"
#include "devices/channel_block/yw_log_codec.h"
#include "devices/channel_block/yw_protocol.h"
#include "devices/channel_block/yw_term_codec.h"
#include "sim/models/channel_block_blocks.h"
#include "support/sim_fixture.h"

namespace {

using namespace devices::yw;
using simtest::Ip4;

// Runs the block's machines and decoders over a simulated network of a host and two channel
// blocks, one older and one newer. A machine's send function puts its request on the network;
// drive() advances the simulator, hands matching replies to onReply and steps the machine until it
// ends. Tests without the fixture play the block themselves by calling onReply directly, so they
// can choose which acknowledgement is late or lost. The version words in the text have their bytes
// swapped: SOFT 0x1001 is decoded as 0x0110.
const char* kYwSimPeerIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 old
  PORT 65 new
DEVICE old ID 0x10 HARD 0x0002 SOFT 0x0201
  PORT 1 host
DEVICE new ID 0x10 HARD 0x0004 SOFT 0x1001
  PORT 1 host
)";
const Ip4 kOld{1, 1, 2, 2}, kNew{1, 1, 2, 3};

class YwSimPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net.start(kYwSimPeerIni, [](net::sim::SimConfig& c) {
      // The indexes follow the DEVICE order in the text, with the host at 0. Swapping the sections
      // would send old requests to the new block.
      c.devices[1].nodeAddr = kOld;
      c.devices[2].nodeAddr = kNew;
    }));
    net.helloAndAsk();
  }
  std::vector<std::uint8_t> ask(const Ip4& to, std::initializer_list<std::uint8_t> q) {
    auto r = net.request(to, kYwPort, q);
    EXPECT_TRUE(r) << "no answer to " << int(*q.begin());
    // An empty result goes to the decoders as a reply that is too short, so a missing answer is
    // reported as a failed check and the test does not crash.
    return r ? *r : std::vector<std::uint8_t>{};
  }
  // Runs a machine: its requests go to the block, the block's 11268 replies come back to `onReply`; `tick`
  // runs every 10 simulator ticks (100 ms) until it says stop.
  template <class Reply, class Tick>
  void drive(const Ip4& to, Reply onReply, Tick tick, int maxTicks = 20000) {
    // At 10 ms a tick, the default limit is 200 simulated seconds.
    for (int i = 0; i < maxTicks; ++i) {
      net.tick();
      for (auto it = net.received.begin(); it != net.received.end();) {
        if (it->src == to && it->srcPort == kYwPort) {
          // The payload is copied before erase destroys its packet. Packets from other sources or
          // ports are left in the list.
          auto p = it->payload;
          it = net.received.erase(it);
          onReply(p);
        } else {
          ++it;
        }
      }
      // Replies of the current simulator tick are handed over first, so the machine's timer step
      // already sees them.
      if (i % 10 == 9 && !tick()) return;
    }
    ADD_FAILURE() << "the exchange did not end";
  }
  std::function<void(const std::vector<std::uint8_t>&)> sender(const Ip4& to) {
    // The address is held by copy, because the returned function is used long after the caller's
    // argument may be gone.
    return [this, to](const std::vector<std::uint8_t>& q) { net.send(to, kYwPort, std::span(q.data(), q.size())); };
  }
  simtest::SimProgram net;
};

TEST_F(YwSimPeer, IdentityStateAndNoAlarmWhileInNorm) {
  auto id = decodeIdentity(ask(kNew, {0x01}));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->type, 16);
  EXPECT_EQ(id->hardware, 0x0400);
  EXPECT_EQ(id->software, 0x0110);
  auto st = decodeState(ask(kNew, {0x02}), 0x0400);
  ASSERT_TRUE(st);
  // The expected checksum is computed from the simulator's own set for the same versions, not from
  // a fixed number.
  EXPECT_EQ(st->configCrc, net::sim::SimChannelBlockCrc(net::sim::SimChannelBlockSet(0x0400, 0x0110)));
  // The block reports the norm state, so over 20 seconds no dry contact and no E1 stream shows an alarm
  // (stream E1 - A once lost its frame for 5 s of every 15 and dry contact 1 toggled while the tree showed norm).
  for (int s = 0; s < 20; ++s) {
    // Adds the second of the run to a failure message, which tells a toggling alarm from a
    // constant one.
    SCOPED_TRACE(s);
    net.runSeconds(1);
    auto a = decodeState(ask(kNew, {0x02}), 0x0400);
    auto e = decodeE1(ask(kNew, {0x06}));
    ASSERT_TRUE(a && e);
    EXPECT_EQ(a->inputAlarms, 0);
    EXPECT_FALSE(e->lofA);
    EXPECT_FALSE(e->lofB);
  }
  EXPECT_TRUE(decodeClimate(ask(kNew, {0x03})));
  EXPECT_TRUE(decodeClock(ask(kNew, {0x1F})));
  EXPECT_TRUE(decodeSysValues(ask(kNew, {0x0A})));
  // Code 0x0A has two layouts: the older block answers with memory counts, the newer one with
  // system values. Code 0x10 differs in the same way, so each decoder is tried on the block that
  // uses its layout.
  EXPECT_TRUE(decodeMemory(ask(kOld, {0x0A})));
  EXPECT_TRUE(decodeHdlcOld(ask(kOld, {0x10})));
  EXPECT_EQ(decodeHdlcRecords(ask(kNew, {0x10})).size(), 4u);
  EXPECT_TRUE(decodeEthStat(ask(kNew, {0x0F, 1})));
  EXPECT_TRUE(decodeEthStat(ask(kNew, {0x0F, 2})));
  EXPECT_TRUE(decodeDebug(ask(kOld, {0x11})));
  EXPECT_TRUE(decodeModuleStat(ask(kNew, {0x08, 1})));
  EXPECT_TRUE(decodeChecksums(ask(kNew, {0x75})));
  EXPECT_TRUE(decodeModules(ask(kNew, {0x07})));
}

TEST_F(YwSimPeer, LogOfTwoFilesIsReadWhole) {
  YwLogReader r;
  r.send = sender(kNew);
  bool done = false;
  // The callback only sets a flag; the tick function given to drive() reads it and ends the loop
  // at its next step.
  r.finished = [&](YwLogOp, YwLogEnd e) {
    EXPECT_EQ(e, YwLogEnd::Done);
    done = true;
  };
  r.start(YwLogOp::Files);
  drive(kNew, [&](const std::vector<std::uint8_t>& p) { r.onReply(p); }, [&] { r.tick(); return !done; });
  const auto names = r.fileNames();
  // This has to stop the test, because names[1] is used below.
  ASSERT_EQ(names.size(), 2u);
  // Both functions share this flag. Left at true, it would end the second drive() after its first
  // tick, before the records arrive.
  done = false;
  r.start(YwLogOp::Records, names[1]);
  drive(kNew, [&](const std::vector<std::uint8_t>& p) { r.onReply(p); }, [&] { r.tick(); return !done; });
  auto recs = r.records();
  EXPECT_EQ(recs.size(), 150u);
  ywSortLogRecords(recs);
  // The order is checked by time of day alone, as seconds since midnight; the date plays no part
  // in the comparison.
  EXPECT_TRUE(std::is_sorted(recs.begin(), recs.end(), [](const YwLogRecord& a, const YwLogRecord& b) {
    return a.hour * 3600 + a.minute * 60 + a.second < b.hour * 3600 + b.minute * 60 + b.second;
  }));
}

TEST_F(YwSimPeer, ConsoleListsMakesAndRemoves) {
  // One counter serves all requests of the test, so each request carries a new number, including
  // those inside a listing.
  std::uint16_t seq = 0;
  // A listing is a chain: the first request names the pattern, and each further one hands back the
  // entry just received so that the block can find the next. A non-zero result marks the end; a
  // missing or unreadable reply also ends the loop, and the lines collected so far are returned.
  auto listing = [&](const std::string& pattern) {
    std::vector<std::string> lines;
    auto r = net.request(kNew, kYwPort, ywTermListFirst(++seq, pattern));
    while (r) {
      auto p = ywTermParseReply(*r);
      if (!p || p->result) break;
      lines.push_back(ywTermListingLine(p->entry));
      r = net.request(kNew, kYwPort, ywTermListNext(++seq, pattern, p->entry));
    }
    return lines;
  };
  EXPECT_EQ(listing("*.*"), (std::vector<std::string>{"LOG          <DIR>", "CONFIG  .BIN <8306 bytes>",
                                                       "README  .TXT <120 bytes>"}));
  EXPECT_EQ(listing("LOG\\*.*").size(), 2u);
  auto result = [&](YwTermOp op, const std::string& path) {
    auto r = net.request(kNew, kYwPort, ywTermPathRequest(op, ++seq, path));
    // No reply gives 0xFFFF, which cannot be mistaken for the results 0 and 1 expected below.
    return r ? ywTermParseReply(*r)->result : 0xFFFF;
  };
  EXPECT_EQ(result(YwTermOp::MakeDir, "NEW"), 0);
  EXPECT_EQ(result(YwTermOp::MakeDir, "NEW"), 1);  // already there
  EXPECT_EQ(result(YwTermOp::RemoveDir, "LOG"), 1);  // not empty
  EXPECT_EQ(result(YwTermOp::Delete, "README.TXT"), 0);
  EXPECT_EQ(result(YwTermOp::RemoveDir, "NEW"), 0);
  // LOG and CONFIG.BIN are left: NEW was made and removed again, and README.TXT was deleted.
  EXPECT_EQ(listing("*.*").size(), 2u);
  auto f = net.request(kNew, kYwPort, ywTermFormat(++seq));
  ASSERT_TRUE(f);
  EXPECT_EQ(ywTermParseReply(*f)->result, 0);
  // Formatting also takes LOG with its files, which RemoveDir refused while the directory was not
  // empty.
  EXPECT_TRUE(listing("*.*").empty());
}

TEST_F(YwSimPeer, OlderTransferReadsWritesAndApplies) {
  YwConfigSet cfg;
  // The transfer works directly on cfg: a read fills its image and a write sends from it. cfg must
  // therefore outlive t and must not be changed while a transfer runs.
  YwLoadTransfer t(cfg);
  t.send = sender(kOld);
  YwLoadTransfer::Outcome out{};
  auto run = [&] {
    // The last outcome is kept in out, since drive() itself returns nothing.
    drive(kOld, [&](const std::vector<std::uint8_t>& p) { t.onReply(p); }, [&] {
      out = t.tick();
      return out == YwLoadTransfer::Outcome::Running;
    });
  };
  t.start(YwLoadTransfer::Mode::Read);
  run();
  EXPECT_EQ(out, YwLoadTransfer::Outcome::ReadDone);
  EXPECT_EQ(t.progress(), YwLoadTransfer::kPieces);
  // These are the old block's versions, 2.0 and 1.2, written in the text as 0x0002 and 0x0201.
  const auto blocks = net::sim::SimChannelBlockBlocks(0x0200, 0x0102);
  EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), cfg.image.begin()));
  EXPECT_EQ(YwConfigCrc(cfg, 0x0102), decodeState(ask(kOld, {0x02}), 0x0200)->configCrc);

  cfg.image[100] ^= 0xFF;  // one cross-connect changed
  t.askApply = [] { return true; };
  t.start(YwLoadTransfer::Mode::Write);
  run();
  EXPECT_EQ(out, YwLoadTransfer::Outcome::Applied);
  // The block's checksum can match the edited image only if the changed byte arrived and was
  // applied.
  EXPECT_EQ(YwConfigCrc(cfg, 0x0102), decodeState(ask(kOld, {0x02}), 0x0200)->configCrc);
}

TEST(YwLoadTransferAlone, SilentBlockSixSendsThenNoReplyAndCancel) {
  YwConfigSet cfg;
  YwLoadTransfer t(cfg);
  int sends = 0;
  t.send = [&](const std::vector<std::uint8_t>&) { ++sends; };
  t.start(YwLoadTransfer::Mode::Read);
  YwLoadTransfer::Outcome out = YwLoadTransfer::Outcome::Running;
  int ticks = 0;
  // The bound of 1000 lies well above the expected 427 ticks and keeps a machine that never gives
  // up from hanging the test.
  while (out == YwLoadTransfer::Outcome::Running && ticks < 1000) {
    out = t.tick();
    ++ticks;
  }
  EXPECT_EQ(out, YwLoadTransfer::Outcome::NoReply);
  EXPECT_EQ(sends, 6);
  // One tick for the first send, then six waits of 71. The tick that returns NoReply is counted
  // here, which gives 427.
  EXPECT_EQ(ticks, 1 + 6 * 71);
  // A short main-block reply is not taken; a mapper piece is bounded by the datagram and the mapper.
  t.start(YwLoadTransfer::Mode::Read);
  t.tick();
  // The code is right but 30 bytes are too few, so progress stays at 0. The 60-byte reply below is
  // taken as the first piece.
  t.onReply(std::vector<std::uint8_t>(30, 0x20));
  EXPECT_EQ(t.progress(), 0);
  std::vector<std::uint8_t> main(60, 0x33);
  main[0] = 0x20;
  t.onReply(main);
  EXPECT_EQ(t.progress(), 1);
  t.tick();  // asks for mapper offset 0
  // The header promises 0x40 = 64 bytes but only two follow. image[61] staying 0 shows that the
  // copy stops at the end of the datagram.
  t.onReply(std::vector<std::uint8_t>{0x21, 0, 0, 0x40, 9, 9});
  EXPECT_EQ(cfg.image[59], 9);
  EXPECT_EQ(cfg.image[61], 0);
  t.cancel();
  EXPECT_EQ(t.tick(), YwLoadTransfer::Outcome::Cancelled);
  // Declining the apply question sends no 0x50.
  YwLoadTransfer w(cfg);
  std::vector<std::uint8_t> last;
  w.send = [&](const std::vector<std::uint8_t>& q) { last = q; };
  w.askApply = [] { return false; };
  w.start(YwLoadTransfer::Mode::Write);
  // Each round acknowledges the latest request by its code alone. The outcome of tick() is ignored
  // here, so the end is seen by the mode turning Idle.
  for (int i = 0; i < 200 && w.mode() != YwLoadTransfer::Mode::Idle; ++i) {
    w.tick();
    if (!last.empty()) w.onReply(std::vector<std::uint8_t>{last[0]});
  }
  // A tick on the idle machine still reports how the last transfer ended. A declined apply counts
  // as Written, unlike in YwSetTransfer, where it is Cancelled.
  EXPECT_EQ(w.tick(), YwLoadTransfer::Outcome::Written);
  EXPECT_NE(last[0], 0x50);
}

// A scripted block: the first acknowledgement of mapper piece 64 comes late (after the resend), the resend's
// acknowledgement comes after piece 128 went out, and piece 128's first send is lost. The duplicate must not
// stand for piece 128: it is sent again, and the block ends up with the whole image before the apply.
TEST(YwLoadTransferAlone, LateDuplicateAcknowledgementDoesNotCoverALostPiece) {
  YwConfigSet cfg;
  // Bytes 64 apart differ by 320, which is 64 after wrapping, so a mapper piece stored in its
  // neighbour's place would be noticed.
  for (std::size_t i = 0; i < cfg.image.size(); ++i) cfg.image[i] = std::uint8_t(i * 5 + 1);
  YwConfigSet block;  // what the block took
  YwLoadTransfer t(cfg);
  std::vector<std::vector<std::uint8_t>> requests;
  t.send = [&](const std::vector<std::uint8_t>& q) { requests.push_back(q); };
  t.askApply = [] { return true; };
  auto offsetOf = [](const std::vector<std::uint8_t>& q) { return common::loadU16Le(&q[1]); };
  auto sendsOf = [&](std::uint8_t code, unsigned offset) {
    // The length test comes before offsetOf, which reads bytes 1 and 2 and would run past the end
    // of a shorter request.
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& q) { return q[0] == code && q.size() >= 4 && offsetOf(q) == offset; });
  };
  t.start(YwLoadTransfer::Mode::Write);
  // Marks the first request not yet answered. onReply may send more while the loop runs, so the
  // loop compares with the current size each time.
  std::size_t seen = 0;
  bool heldDuplicate = false;
  YwLoadTransfer::Outcome out = YwLoadTransfer::Outcome::Running;
  for (int i = 0; i < 20000 && out == YwLoadTransfer::Outcome::Running; ++i) {
    out = t.tick();
    for (; seen < requests.size(); ++seen) {
      // A copy, because a send from within onReply can make the vector move its elements.
      const auto q = requests[seen];
      const bool mapper = q[0] == 0x41;
      const unsigned offset = mapper ? offsetOf(q) : 0;
      // The block stores nothing for this send and stays quiet, which forces the machine to send
      // piece 64 again.
      if (mapper && offset == 64 && sendsOf(0x41, 64) == 1) continue;  // its acknowledgement is late
      if (mapper && offset == 128 && sendsOf(0x41, 128) == 1) {
        // The acknowledgement is the single byte 0x41 with no offset, so nothing in it tells the
        // machine that it belongs to piece 64 and not to 128.
        if (heldDuplicate) t.onReply(std::vector<std::uint8_t>{0x41});  // the resend's acknowledgement of 64
        heldDuplicate = false;
        continue;  // the piece itself is lost
      }
      // The 64 data bytes follow a 4-byte header. Pieces skipped above never get here, so a piece
      // taken as delivered by mistake leaves a gap in block.
      if (mapper) std::copy_n(q.begin() + 4, 64, block.image.begin() + std::ptrdiff_t(img::kMapper + offset));
      if (mapper && offset == 64) {
        t.onReply(std::vector<std::uint8_t>{0x41});  // the late first acknowledgement
        heldDuplicate = true;
        continue;
      }
      t.onReply(std::vector<std::uint8_t>{q[0]});
    }
  }
  EXPECT_EQ(out, YwLoadTransfer::Outcome::Applied);
  EXPECT_EQ(sendsOf(0x41, 64), 2);
  // A second send of 128 is the proof that the duplicate was not counted for it.
  EXPECT_EQ(sendsOf(0x41, 128), 2);
  // Only the mapper area is compared, since the scripted block copies nothing from the other
  // requests.
  EXPECT_TRUE(std::equal(cfg.image.begin() + img::kMapper, cfg.image.begin() + img::kMapper + img::kMapperSize,
                         block.image.begin() + img::kMapper));
}

TEST_F(YwSimPeer, ActivationReportsActivatesAndStopsWhenClosed) {
  YwActivation a;
  std::vector<std::uint8_t> sent;
  a.send = [&](std::uint8_t c) {
    sent.push_back(c);
    const std::uint8_t q = c;
    net.send(kNew, kYwPort, std::span(&q, 1));
  };
  a.show();
  // Each reply overwrites this value, and None keeps drive() going, so the loop ends on the first
  // reply that means something to the machine.
  YwActivation::Event ev = YwActivation::Event::None;
  drive(kNew, [&](const std::vector<std::uint8_t>& p) { ev = a.onReply(p); }, [&] {
    a.tick();
    return ev == YwActivation::Event::None;
  });
  EXPECT_EQ(ev, YwActivation::Event::ImageReported);
  bool known = false;
  EXPECT_EQ(a.imageText(&known), "Загружено обновление CPU v5.1.");
  EXPECT_TRUE(known);
  // The report stops the repeat timer; without that the question would go on being sent after its
  // answer.
  EXPECT_FALSE(a.timerRunning());
  a.activate();
  // Must go back to None, or the second drive() would stop at once with the earlier event.
  ev = YwActivation::Event::None;
  drive(kNew, [&](const std::vector<std::uint8_t>& p) { ev = a.onReply(p); }, [&] {
    a.tick();
    return ev == YwActivation::Event::None;
  });
  EXPECT_EQ(ev, YwActivation::Event::Activated);
  // Closing by hand stops the resend.
  a.clear();
  a.close();
  // Counted after close(), so that a send by the following tick would show up.
  const auto n = sent.size();
  a.tick();
  EXPECT_EQ(sent.size(), n);
  YwActivation other;
  // Feeds a reply to a machine that was never shown. known still holds true from above, so the
  // false below proves that imageText writes it in this case too.
  other.onReply(std::vector<std::uint8_t>{0x77, 4, 1, 5});
  EXPECT_EQ(other.imageText(&known), "Обновление ПО не загружено в устройство !");
  EXPECT_FALSE(known);
}

}  // namespace
