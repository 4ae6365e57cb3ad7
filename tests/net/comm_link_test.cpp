// The COM link's modem machine on a fake port, its send queue and rate budget, and the poll scheduler on a
// manual clock.
#include "net/comm_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "common/ByteReader.h"
#include "net/net_system.h"
#include "support/fake_modem_port.h"

namespace {

using test::FakeModemPort;

// The inner addresses and ports of a device's reply to the program.
net::dgram_addr_t deviceAddr() {
  net::dgram_addr_t a;
  a.innerSrc = {10, 20, 2, 5};
  a.innerDst = {10, 20, 2, 37};
  return a;
}
net::dgram_ports_t devicePorts() {
  net::dgram_ports_t p;
  p.innerSrc = 0x2002;
  p.innerDst = 5121;
  return p;
}

// Builds a modem machine on a fake port and records what it reports in the vectors below. The
// callbacks capture this, so a Rig has to stay where it was constructed; moving one would leave
// them pointing at the old object.
struct Rig {
  Rig(std::string init = "", std::string password = "pw") {
    block.initString = std::move(init);
    // The block holds the password in encrypted form, while the tests compute the expected proof
    // from the plain text.
    block.password = net::CommEncryptPassword(password);
    host.dial = "ATDP5551";
    host.address = {10, 20, 2, 5};
    host.flags = 1;
    // Both answers are in place before the first tick; a test that wants silence or another reply
    // edits this map before the command goes out.
    port.answers["ATE0\r\n"] = "\r\nOK\r\n";
    port.answers["ATZ\r\n"] = "\r\nOK\r\n";
    net::CommMachineEnv env;
    env.setLinkState = [this](std::uint8_t s) { linkStates.push_back(s); };
    env.errorBox = [this](const std::string& t, const std::string&) { boxes.push_back(t); };
    env.deliver = [this](net::RxPacketPtr p) { delivered.push_back(std::move(p)); };
    env.currentHost = [this] { return std::optional<net::CommHost>(host); };
    events.reset();
    machine = std::make_unique<net::CommModemMachine>(port, block, "COMLINK", std::move(env), events, queue, clock);
  }
  // Ticks until the machine is in `state` (at most `limit` ticks); the ticks taken, -1 when never.
  int until(int state, int limit = 5000) {
    // The state is tested before each tick, so a machine already in the wanted state gives 0, and
    // a state entered and left within one tick is never seen. With a limit of 5 there are five
    // ticks and six tests, the last one after the loop.
    for (int i = 0; i < limit; ++i) {
      if (machine->state() == state) return i;
      machine->tick();
    }
    return machine->state() == state ? limit : -1;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) machine->tick();
  }
  std::uint8_t lastLinkState() const { return linkStates.empty() ? 255 : linkStates.back(); }
  // Feeds a framed packet from the device.
  void fromDevice(std::span<const std::uint8_t> packet) { port.feed(net::EncodeCommFrame(packet)); }
  // The packets framed in what the machine wrote since `from`.
  std::vector<std::vector<std::uint8_t>> framesWritten(std::size_t from = 0) {
    std::vector<std::vector<std::uint8_t>> out;
    // Each write is searched on its own, so a frame counts only when one write holds all of it.
    // Plain AT commands yield no frame, and several frames in one write come out separately. Two
    // bytes are cut from each end of the unescaped frame to leave the packet.
    for (std::size_t i = from; i < port.writes.size(); ++i) {
      std::vector<std::uint8_t> buf(port.writes[i].begin(), port.writes[i].end()), between;
      while (net::TakeCommFrame(buf, between))
        if (auto f = net::UnescapeCommFrame(between)) out.emplace_back(f->begin() + 2, f->end() - 2);
    }
    return out;
  }
  void connect(const char* line = "\r\nCONNECT 9600\r\n") {
    // A failed ASSERT here returns from connect() only; the calling test goes on.
    ASSERT_GE(until(7), 0);
    events.connectRequest = true;
    // The answer must be known before the tick that dials, or the machine would find nothing to
    // read after its dial string.
    port.answers[host.dial + "\r\n"] = line;
    ASSERT_GE(until(10), 0);
    // State 10 gets one tick of its own, so the call is reported up and the level question written
    // before a test goes on.
    ticks(1);
  }
  // Plays the device's half of the access exchange: the challenge, one tick for the machine to
  // write its proof, then the result. The proof isn't checked here, so result alone decides: 0
  // grants access, and 5 is used for a refusal.
  void grant(std::uint32_t challenge = 0xABCD0123u, std::uint32_t result = 0) {
    net::LchPacket l;
    l.type = net::kLchAnswerLevel;
    l.value = challenge;
    fromDevice(net::EncodeLch(l));
    ticks(1);
    l.type = net::kLchAccessResult;
    l.value = result;
    fromDevice(net::EncodeLch(l));
    ticks(1);
  }

  net::CommBlock block;
  net::CommHost host;
  FakeModemPort port;
  net::CommEvents events;
  net::CommSendQueue queue;
  // No test here advances this clock; the waits below are measured in ticks. The 10 s pause taking
  // about 100 ticks makes one tick 100 ms.
  net::ManualCommClock clock;
  std::vector<std::uint8_t> linkStates;
  std::vector<std::string> boxes;
  std::vector<net::RxPacketPtr> delivered;
  // Declared last and so destroyed first, while the port, block, events, queue and clock it was
  // built with still exist.
  std::unique_ptr<net::CommModemMachine> machine;
};

TEST(CommModem, DialogueTranscripts) {
  {
    SCOPED_TRACE("escape, hang-up, echo off, empty init string");
    Rig r;
    // The terms add up to 78, so one tick more or less in any pause of the dialogue fails here.
    EXPECT_EQ(r.until(7), 3 * 10 + 10 + 30 + 5 + 1 + 1 + 1);  // the exact tick count of the dialogue
    EXPECT_EQ(r.port.count("+"), 3);
    EXPECT_EQ(r.port.count("ATH0\r\n"), 1);
    EXPECT_EQ(r.port.count("ATE0\r\n"), 1);
    r.ticks(1);
    EXPECT_EQ(r.lastLinkState(), net::kStateOpen);
  }
  {
    SCOPED_TRACE("init string sent and answered");
    Rig r("ATZ");
    EXPECT_GE(r.until(7), 0);
    EXPECT_EQ(r.port.count("ATZ\r\n"), 1);
  }
  {
    SCOPED_TRACE("no OK five times: the dialogue starts again from the escape");
    Rig r;
    r.port.answers.clear();
    // State 3 has to be reached first: until() tests before it ticks, so asking for 0 on a machine
    // still in state 0 would return at once, with no retry made.
    EXPECT_GE(r.until(3), 0);
    ASSERT_GE(r.until(0), 0);
    EXPECT_EQ(r.port.count("ATE0\r\n"), 5);
    EXPECT_GE(r.until(1), 0);
    EXPECT_EQ(r.port.count("ATH0\r\n"), 2);
  }
  {
    SCOPED_TRACE("RING, ATA, CONNECT");
    Rig r;
    r.port.answers["ATA\r\n"] = "\r\nCONNECT 14400\r\n";
    ASSERT_GE(r.until(7), 0);
    r.port.feed("\r\nRING\r\n");
    ASSERT_GE(r.until(10, 10), 0);
    EXPECT_EQ(r.port.count("ATA\r\n"), 1);
    // Answering is a passing state that later reports follow, so the whole history is searched and
    // not just the last entry.
    EXPECT_NE(std::find(r.linkStates.begin(), r.linkStates.end(), net::kCommAnswering), r.linkStates.end());
    EXPECT_EQ(r.machine->speed(), 14400u);
    r.ticks(1);
    EXPECT_EQ(r.lastLinkState(), net::kCommCallUp);
    const auto frames = r.framesWritten();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(net::DecodeLch(frames[0])->type, net::kLchAskLevel);
  }
  {
    SCOPED_TRACE("another line after dialling: a 10 s pause, state 0, the next dial counted");
    Rig r;
    ASSERT_GE(r.until(7), 0);
    r.events.connectRequest = true;
    r.port.answers["ATDP5551\r\n"] = "\r\nNO CARRIER\r\n";
    ASSERT_GE(r.until(9, 5), 0);
    EXPECT_EQ(r.machine->dialAttempts(), 1);
    // The pause is counted from state 9, where the unwanted line is read, so a tick or two of
    // slack is allowed above 100.
    const int pause = r.until(0, 200);
    EXPECT_GE(pause, 100);
    EXPECT_LE(pause, 102);
    // The connect request is still set, so the machine goes through the whole dialogue and dials
    // again without being asked twice.
    r.port.answers["ATDP5551\r\n"] = "\r\nCONNECT 9600\r\n";
    ASSERT_GE(r.until(10), 0);
    EXPECT_EQ(r.port.count("ATDP5551\r\n"), 2);
  }
  {
    SCOPED_TRACE("the fourth dial is given up");
    Rig r;
    r.port.answers["ATDP5551\r\n"] = "\r\nBUSY\r\n";
    r.events.connectRequest = true;
    // The machine itself clears the request when it gives up. A round costs about 78 ticks of
    // dialogue and 100 of pause, so three rounds need some 540 ticks, far below the cap of 5000.
    for (int i = 0; i < 5000 && r.events.connectRequest.load(); ++i) r.ticks(1);
    EXPECT_FALSE(r.events.connectRequest.load());
    EXPECT_EQ(r.port.count("ATDP5551\r\n"), 3);
    EXPECT_EQ(r.machine->dialAttempts(), 0);
  }
  {
    SCOPED_TRACE("1800 ticks without CONNECT set the hang-up request");
    Rig r;
    ASSERT_GE(r.until(7), 0);
    // No answer is stored for the dial string, so state 9 hears nothing and only its own limit,
    // 1800 ticks or three minutes, can end it.
    r.events.connectRequest = true;
    ASSERT_GE(r.until(9, 5), 0);
    const int waited = r.until(0, 2000);
    EXPECT_GE(waited, 1799);
    EXPECT_LE(waited, 1801);
    EXPECT_EQ(r.lastLinkState(), net::kCommHangingUp);
  }
  {
    SCOPED_TRACE("150 idle ticks end the call");
    Rig r;
    r.connect();
    r.grant();
    ASSERT_TRUE(r.machine->authorised());
    const int idle = r.until(0, 200);
    // Counting starts after grant() has returned, so the lower bound leaves room for up to five
    // ticks of the 150 already being used.
    EXPECT_GE(idle, 145);
    EXPECT_LE(idle, 150);
  }
}

TEST(CommModem, AccessExchangeAndDatagrams) {
  Rig r("", "pw");
  r.connect();
  // A datagram before access is granted is dropped.
  const net::dgram_addr_t a = deviceAddr();
  const net::dgram_ports_t p = devicePorts();
  const std::vector<std::uint8_t> payload{1, 2, 3, 0x7E, 0x7D};
  r.fromDevice(net::BuildCommDatagram(a, p, payload));
  r.ticks(1);
  EXPECT_TRUE(r.delivered.empty());
  // Marked after connect(), so the level question isn't counted and the proof must be the only
  // frame written during the exchange.
  const std::size_t before = r.port.writes.size();
  r.grant(0x55AA1234u);
  const auto frames = r.framesWritten(before);
  ASSERT_EQ(frames.size(), 1u);
  const auto proof = net::DecodeLch(frames[0]);
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->type, net::kLchProof);
  EXPECT_EQ(proof->value, net::CommAccessProof(0x55AA1234u, "pw"));
  EXPECT_TRUE(r.machine->authorised());
  r.fromDevice(net::BuildCommDatagram(a, p, payload));
  r.ticks(1);
  ASSERT_EQ(r.delivered.size(), 1u);
  EXPECT_EQ(r.delivered[0]->data, payload);
  EXPECT_EQ(r.delivered[0]->innerSrc, a.innerSrc);
  EXPECT_EQ(r.delivered[0]->innerSrcPort, 0x2002);
  EXPECT_EQ(r.delivered[0]->innerDstPort, 5121);
  EXPECT_EQ(r.delivered[0]->linkName, "COMLINK");
  EXPECT_TRUE(r.events.deviceTraffic.load());
  // A queued datagram goes out framed.
  const std::size_t mark = r.port.writes.size();
  ASSERT_EQ(r.queue.push(net::BuildCommDatagram(a, p, payload)), 0);
  // The datagram is queued before the flag is raised, so the tick that sees the flag finds
  // something to send.
  r.events.sendQueue = true;
  r.ticks(1);
  const auto sent = r.framesWritten(mark);
  ASSERT_EQ(sent.size(), 1u);
  // 0x45 opens an IPv4 header: version 4 and a length of five 32-bit words, 20 bytes.
  EXPECT_EQ(sent[0][0], 0x45);
  // A hang-up request sends the disconnect twice.
  const std::size_t end = r.port.writes.size();
  r.events.hangUpRequest = true;
  r.ticks(1);
  const auto bye = r.framesWritten(end);
  ASSERT_EQ(bye.size(), 2u);
  EXPECT_EQ(net::DecodeLch(bye[1])->type, net::kLchAskDisconnect);
  EXPECT_EQ(r.machine->state(), 0);
  EXPECT_EQ(r.lastLinkState(), net::kCommHangingUp);
}

// A device that answers the level question before the machine's tick has read anything (a loaded machine:
// the link thread loses the processor between its write and its read) still gets the right proof.
TEST(CommModem, AnswerInTheSameTickAsTheAskGetsTheRightProof) {
  Rig r("", "1234");
  const std::uint32_t challenge = 0x0BADF00Du;
  // Runs inside the machine's own write, so the answer is already waiting in the port when that
  // write returns.
  r.port.onWrite = [&](const std::string& s) {
    std::vector<std::uint8_t> buf(s.begin(), s.end()), between;
    while (net::TakeCommFrame(buf, between)) {
      const auto f = net::UnescapeCommFrame(between);
      // Four bytes are framing, so at least five are needed for a packet that isn't empty.
      if (!f || f->size() < 5) continue;
      const auto l = net::DecodeLch(std::span<const std::uint8_t>(f->data() + 2, f->size() - 4));
      if (!l || l->type != net::kLchAskLevel) continue;
      // The reply starts as a copy of the question, so its other fields match what was asked and
      // only type and value change.
      net::LchPacket a = *l;
      a.type = net::kLchAnswerLevel;
      a.value = challenge;
      r.fromDevice(net::EncodeLch(a));
    }
  };
  ASSERT_GE(r.until(7), 0);
  r.events.connectRequest = true;
  r.port.answers[r.host.dial + "\r\n"] = "\r\nCONNECT 9600\r\n";
  const std::size_t before = r.port.writes.size();
  ASSERT_GE(r.until(10), 0);
  r.ticks(2);
  std::optional<net::LchPacket> proof;
  for (const auto& f : r.framesWritten(before))
    if (auto l = net::DecodeLch(f); l && l->type == net::kLchProof) proof = l;
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->value, net::CommAccessProof(challenge, "1234"));
}

TEST(CommModem, DatagramLengthsBoundThePayloadAndRunningPastTheFrameDrops) {
  // A status reply of 4 bytes followed by 6 bytes that are not its own.
  const net::dgram_addr_t a = deviceAddr();
  const net::dgram_ports_t p = devicePorts();
  const std::vector<std::uint8_t> payload{0x11, 0x22, 0x33, 0x44, 9, 9, 9, 9, 9, 9};
  const auto good = net::BuildCommDatagram(a, p, payload);
  // Patches a good datagram of 20 IP, 8 UDP and 10 payload bytes, 38 in all with a UDP length of
  // 18. Offset 2 is the IP total length, 9 the protocol, and 24 the UDP length, four bytes into
  // the UDP header. Lengths of 32 and 12 leave 12 - 8 = 4 payload bytes; 32 and 13 are refused
  // because 20 + 13 is 33.
  auto withLengths = [&](std::uint16_t total, std::uint16_t udp, std::uint8_t protocol = 17) {
    auto d = good;
    common::storeU16Be(d.data() + 2, total);
    common::storeU16Be(d.data() + 24, udp);
    d[9] = protocol;
    return d;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> datagram;
    // An empty vector is not the same as nothing: a UDP length of 8 is delivered with no data.
    std::optional<std::vector<std::uint8_t>> delivered;  // nothing: dropped
  } cases[] = {
      {"whole datagram", good, payload},
      {"UDP length shorter than the frame", withLengths(32, 12), std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}},
      {"total length shorter, UDP length inside it", withLengths(34, 14),
       std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 9, 9}},
      {"empty payload", withLengths(28, 8), std::vector<std::uint8_t>{}},
      {"total length past the frame", withLengths(39, 18), std::nullopt},
      {"UDP length past the total length", withLengths(32, 13), std::nullopt},
      {"UDP length past the frame", withLengths(38, 40), std::nullopt},
      {"UDP length below its header", withLengths(38, 7), std::nullopt},
      {"total length below the headers", withLengths(27, 8), std::nullopt},
      {"not UDP", withLengths(38, 18, 6), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.connect();
    r.grant();
    // Without access every datagram is dropped, so this makes sure a drop below comes from the
    // lengths or the protocol.
    ASSERT_TRUE(r.machine->authorised());
    r.fromDevice(c.datagram);
    r.ticks(1);
    if (!c.delivered) {
      EXPECT_TRUE(r.delivered.empty());
      continue;
    }
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0]->data, *c.delivered);
    EXPECT_EQ(r.delivered[0]->innerSrc, a.innerSrc);
    EXPECT_EQ(r.delivered[0]->innerSrcPort, 0x2002);
  }
}

TEST(CommModem, WrongGroupPasswordEndsTheCallWithItsMessage) {
  Rig r;
  r.connect();
  r.grant(1, 5);
  EXPECT_FALSE(r.machine->authorised());
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.machine->state(), 0);
}

TEST(CommModem, PortVanishingMidCallFailsTheTick) {
  Rig r;
  r.connect();
  r.port.failed = true;
  EXPECT_FALSE(r.machine->tick());
}

TEST(CommModem, RateBudgetStaysBetweenFiveAndEightTenthsAt9600) {
  Rig r;
  r.connect();
  // 9600 baud at ten bits a byte is 960 bytes a second; eight tenths of that is 768 and five
  // tenths 480.
  EXPECT_EQ(r.machine->budget(), 768u);
  r.machine->rateSecond(0, 0);
  EXPECT_EQ(r.machine->budget(), 480u);
  for (int i = 0; i < 20; ++i) r.machine->rateSecond(5000, 10);
  EXPECT_EQ(r.machine->budget(), 768u);
  // 600 lies between the two bounds, so the budget settles there instead of being clamped;
  // repeated calls let it converge, hence the tolerance of 1.
  for (int i = 0; i < 40; ++i) r.machine->rateSecond(600, 100);
  EXPECT_NEAR(double(r.machine->budget()), 600.0, 1.0);
}

TEST(CommQueue, PayloadOf222IsQueuedAnd223IsNot) {
  // CommSendDatagram fills this shared queue, so it is emptied before and after to keep other
  // tests apart.
  net::CommSendQueue& q = net::commSendQueue();
  q.clear();
  net::dgram_addr_t a;
  net::dgram_ports_t p;
  // 222 payload bytes and 28 of headers make 250, the longest entry the queue takes; 251 is
  // refused below.
  EXPECT_EQ(net::CommSendDatagram(a, p, std::vector<std::uint8_t>(222, 1)), 222u);
  EXPECT_EQ(q.size(), 1u);
  // The return value is the payload length even though nothing was queued, so only the queue size
  // tells the two cases apart.
  EXPECT_EQ(net::CommSendDatagram(a, p, std::vector<std::uint8_t>(223, 1)), 223u);
  EXPECT_EQ(q.size(), 1u);
  EXPECT_EQ(net::CommSendDatagram(a, p, std::vector<std::uint8_t>(1015, 1)), 0u);
  EXPECT_EQ(net::CommQueuePush({}), 1);
  EXPECT_EQ(net::CommQueuePush(std::vector<std::uint8_t>(251, 1)), 1);
  q.clear();
}

}  // namespace
