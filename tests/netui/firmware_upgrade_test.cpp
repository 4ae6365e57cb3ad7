// Firmware images, the upgrade requests and both upgrade procedures: against a scripted device on a fake
// tick, and against the simulated board and channel block.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "net/firmware_image.h"
#include "netui/firmware_upgrade.h"
#include "support/sim_fixture.h"

namespace {

using namespace netui;
using Bytes = std::vector<std::uint8_t>;

// The same signature is written into the test files and passed to the reader, so a file fails on
// it only when a test alters it.
constexpr std::uint32_t kSig = net::kDefaultFwSignature;

Bytes imageBytes(std::size_t n) {
  Bytes b(n);
  // i * 7 alone would repeat every 256 bytes. Adding i >> 8 shifts each run, so byte 0 is 0 and
  // byte 256 is 1, and data written to the wrong place shows up.
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + (i >> 8));
  return b;
}

// Builds a file the reader accepts: the encoded header followed by the image, with the checksum
// taken over the image alone. The version 0x0203 set here is the one the simulated devices must
// report after an upgrade.
Bytes fileOf(std::uint16_t type, std::uint16_t hard, const Bytes& image, std::uint8_t kind = 1) {
  net::FwHeader h;
  h.signature = kSig;
  h.deviceType = type;
  h.softVersion = 0x0203;
  h.hardVersion = hard;
  h.kind = kind;
  h.adler = common::Adler32(image);
  h.neededSpace = std::uint32_t(image.size());
  auto raw = net::EncodeFwHeader(h);
  Bytes f(raw.begin(), raw.end());
  f.insert(f.end(), image.begin(), image.end());
  return f;
}

net::FwImage readOk(const Bytes& file, std::uint16_t type) {
  auto r = net::FwReadImageBytes(file, type, kSig);
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value; after a
  // failure the test goes on with whatever image came back.
  EXPECT_EQ(r.result, net::FwReadResult::Ok);
  return r.image;
}

TEST(FirmwareImage, BlocksArePaddedAndTheChecksumCoversTheImageOnly) {
  // 792 bytes fill three blocks exactly. 793 bytes need a fourth, which holds one image byte and
  // 263 zeros, while imageSize keeps the unpadded length.
  for (std::size_t n : {264u * 3, 264u * 3 + 1}) {
    auto img = readOk(fileOf(2, 0x61, imageBytes(n)), 2);
    EXPECT_EQ(img.imageSize, n);
    EXPECT_EQ(img.blockCount, n % 264 ? 4 : 3) << n;
    ASSERT_EQ(img.blocks.size(), std::size_t(img.blockCount) * 264);
    for (std::size_t i = n; i < img.blocks.size(); ++i) EXPECT_EQ(img.blocks[i], 0);
  }
}

TEST(FirmwareImage, WrongFilesAreRefused) {
  const Bytes good = fileOf(2, 0x61, imageBytes(600));
  struct Case {
    const char* why;
    Bytes file;
    std::uint16_t type;
    net::FwReadResult result;
    bool badChecksum;
  };
  Bytes badSig = good;
  badSig[0] ^= 1;
  Bytes badAdler = good;
  badAdler.back() ^= 1;
  // Each row spoils one thing. The 26-byte file is one byte short of the 27-byte header, and the
  // changed last byte belongs to the image, so that row alone sets badChecksum.
  const Case cases[] = {
      {"shorter than the header", Bytes(good.begin(), good.begin() + 26), 2, net::FwReadResult::WrongFile, false},
      {"another signature", badSig, 2, net::FwReadResult::WrongFile, false},
      {"another device type", good, 16, net::FwReadResult::WrongFile, false},
      {"image changed", badAdler, 2, net::FwReadResult::WrongFile, true},
  };
  for (const auto& c : cases) {
    auto r = net::FwReadImageBytes(c.file, c.type, kSig);
    EXPECT_EQ(r.result, c.result) << c.why;
    EXPECT_EQ(r.badChecksum, c.badChecksum) << c.why;
  }
  // The optional fourth argument is the hardware version to match: the file says 0x61 and the
  // device 0x62.
  EXPECT_TRUE(net::FwReadImageBytes(good, 2, kSig, std::uint16_t(0x62)).wrongHardware);
  EXPECT_EQ(net::FwReadImageFile("/nonexistent/x.fwu", 2, kSig).result, net::FwReadResult::ReadError);
}

TEST(FirmwareImage, AnImageOfMoreBlocksThanAU16NumbersIsRefused) {
  const Bytes big(27 + 65535u * 264 + 1, 0);
  // 65535 blocks of 264 bytes are 17301240 bytes. One byte more would need block number 65536,
  // which a 16-bit count cannot hold; the exact size is accepted below.
  auto r = net::FwReadImageBytes(fileOf(2, 0x61, Bytes(65535u * 264 + 1, 0)), 2, kSig);
  EXPECT_EQ(r.result, net::FwReadResult::WrongFile);
  EXPECT_TRUE(r.tooLarge);
  EXPECT_EQ(net::FwReadImageBytes(fileOf(2, 0x61, Bytes(65535u * 264, 0)), 2, kSig).result, net::FwReadResult::Ok);
}

TEST(FirmwareRequests, BytesOnTheWire) {
  std::array<std::uint8_t, 27> header{};
  // The header bytes run from 1 to 27, so the expected heads and tails show where the header
  // begins and ends in a request.
  for (int i = 0; i < 27; ++i) header[i] = std::uint8_t(i + 1);
  const Bytes part66(66, 0xAB);
  FwTarget board{{1, 1, 2, 1}, 2, 0x61, 0x109, 0, 15428};
  FwTarget block{{1, 1, 2, 6}, 16, 1, 0x1002, 0, 11268};
  FwTarget unit{{1, 1, 3, 1}, 22, 1, 1, 3, 11266};
  // 32 bytes: 'p', the 27 header bytes, and the number low byte first as 44 33 22 11.
  const auto prepare = net::FwPrepareRequest(header, 0x11223344);
  struct Case {
    const char* why;
    FwWire wire;
    std::size_t size;
    Bytes head;
    Bytes tail;
  };
  // The group form adds 0x10 to the command byte ('p' 0x70 becomes 0x80, 's' 0x73 becomes 0x83)
  // and appends the four address bytes, so 32 bytes grow to 36 and 1 to 5. A rack unit's request
  // is wrapped instead: 8 bytes in front, the 71-byte part and a 2-byte CRC make 81.
  const Case cases[] = {
      {"prepare", FwSendForm(board, false, prepare), 32, {'p', 1, 2}, {27, 0x44, 0x33, 0x22, 0x11}},
      {"prepare with the group raise", FwSendForm(block, true, prepare), 36, {0x80, 1}, {0x11, 1, 1, 2, 6}},
      {"prepare without the group raise", FwSendForm(block, false, prepare), 32, {'p'}, {0x11}},
      {"part", FwSendForm(board, false, net::FwPartRequest(5, 198, part66)), 71, {'q', 5, 0, 198, 'B', 0xAB}, {0xAB}},
      {"block check", FwSendForm(board, false, net::FwCheckRequest(0x0102, 0xBEEF)), 5, {'r', 2, 1, 0xEF, 0xBE}, {}},
      {"start in group form", FwSendForm(block, true, net::FwStartRequest()), 5, {0x83, 1, 1, 2, 6}, {}},
      {"part of a rack unit", FwSendForm(unit, false, net::FwPartRequest(0, 0, part66)), 81,
       {0x00, 0x80, 2, 0xC4, 0, 0, 0, 0, 'q'}, {}},
      {"group part of a rack unit", FwSendForm(unit, true, net::FwPartRequest(0, 0, part66)), 81, {0x00, 0x80, 2, 0xC5}, {}},
  };
  for (const auto& c : cases) {
    // The size is asserted first because the comparisons below would read past the end of a
    // shorter request. The tail is compared from the last byte backwards.
    ASSERT_EQ(c.wire.bytes.size(), c.size) << c.why;
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), c.wire.bytes.begin())) << c.why;
    EXPECT_TRUE(std::equal(c.tail.rbegin(), c.tail.rend(), c.wire.bytes.rbegin())) << c.why;
    EXPECT_EQ(c.wire.viaRack, c.why == std::string("part of a rack unit") || c.why == std::string("group part of a rack unit"));
  }
  // The rack frame ends with the request's CRC-16, low byte first.
  const auto frame = FwSendForm(unit, false, net::FwPartRequest(0, 0, part66)).bytes;
  const auto req = net::FwPartRequest(0, 0, part66);
  // The CRC covers the bare request, not the 8 bytes in front of it; it lies at 8 + 71 = 79.
  EXPECT_EQ(common::loadU16Le(&frame[79]), common::Crc16Update(0xFFFF, req));
  // The site controller board's set.
  EXPECT_EQ(net::ZtFwPrepareRequest(header, 1).size(), 33u);
  EXPECT_EQ(net::ZtFwPartRequest(1, 2, Bytes(88, 1)).size(), 94u);
  EXPECT_EQ(net::ZtFwCheckRequest(1, 2), (Bytes{'p', 2, 1, 0, 2, 0}));
  EXPECT_EQ(net::ZtFwFinishRequest(4, 0x1234), (Bytes{'p', 3, 4, 0, 0x34, 0x12}));
  EXPECT_EQ(net::ZtFwActivateRequest(0xA1B2C3D4), (Bytes{'p', 4, 0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(FirmwareGroupOption, WhenGroupProgrammingIsOffered) {
  struct Case {
    std::uint16_t type, sw;
    bool autoProg;
    std::uint8_t phase;
    bool enabled;
  };
  // For type 16 the version, autoProg or phase 2 is each enough to switch the option off. Type 22
  // is offered it even with autoProg set and phase 2.
  const Case cases[] = {
      {16, 0x1002, false, 0, true},  {16, 0x0503, false, 0, false},  // low 3, high 5
      {16, 0x1002, true, 0, false},  {16, 0x1002, false, 2, false}, {2, 0x1002, false, 0, false},
      {22, 0, true, 2, true},
  };
  for (const auto& c : cases) {
    FwTarget t;
    t.deviceType = c.type;
    t.softVersion = c.sw;
    EXPECT_EQ(FwGroupOptionEnabled(t, c.autoProg, c.phase), c.enabled) << c.type << " " << c.sw;
  }
}

TEST(FirmwareTimes, Texts) {
  EXPECT_EQ(FwTimes(100, 100, 0, 1000).elapsed, "?");
  // 90 seconds for 250 of 1000 steps make 90 * 1000 / 250 = 360 seconds in total, so 270 are left.
  // With no progress, as above, there is nothing to divide by and the text is "?".
  const auto t = FwTimes(190, 100, 250, 1000);
  EXPECT_EQ(t.elapsed, "1:30");
  EXPECT_EQ(t.left, "4:30");
  EXPECT_EQ(t.total, "6:00");
}

// A scripted device behind the generic procedure: it answers each request at the next tick, and can lose
// requests, refuse block checks, be busy or short of space, and give a start status.
struct ScriptedDevice {
  std::deque<Bytes> pending;
  std::map<std::size_t, Bytes> blocks;
  int dropEvery = 0;      // every n-th request is lost
  int refuseChecks = 0;   // block checks answered with a wrong CRC first
  bool busy = false;
  std::uint32_t space = 1u << 20;
  std::uint8_t startStatus = 0;
  int requests = 0;
  int checks = 0, partsSeen = 0, starts = 0;

  void take(const Bytes& r) {
    // Counted before the loss is decided, so lost requests are in the total too.
    ++requests;
    if (dropEvery && requests % dropEvery == 0) return;
    Bytes out;
    switch (r[0]) {
      case 'p': {
        out.assign(24, 0);
        out[0] = 'p';
        if (busy) {
          out[1] = 1;
          common::storeU32Le(&out[2], 0xDEAD);
        }
        // The same space goes into three fields of the reply, so a low value is seen whichever of
        // them the procedure looks at.
        common::storeU32Le(&out[8], space);
        common::storeU32Le(&out[14], space);
        common::storeU32Le(&out[20], space);
        break;
      }
      case 'q': {
        ++partsSeen;
        auto& b = blocks[common::loadU16Le(&r[1])];
        // The four parts land at offsets 0, 66, 132 and 198. Resizing to the same length keeps the
        // parts already stored, so a repeated part simply overwrites itself.
        b.resize(264);
        std::copy(r.begin() + 5, r.end(), b.begin() + r[3]);
        // The reply repeats the 5-byte head of the request without its data.
        out.assign(r.begin(), r.begin() + 5);
        break;
      }
      case 'r': {
        ++checks;
        // The CRC runs over the whole 264-byte block as stored, zero padding included, starting
        // from 0xFFFF.
        std::uint16_t crc = common::Crc16Update(0xFFFF, blocks[common::loadU16Le(&r[1])]);
        if (refuseChecks > 0) {
          --refuseChecks;
          // Flipping all 16 bits guarantees a mismatch.
          crc ^= 0xFFFF;
        }
        out = {'r', r[1], r[2], std::uint8_t(crc), std::uint8_t(crc >> 8)};
        break;
      }
      case 's':
        ++starts;
        out = {'s', startStatus};
        break;
    }
    // The reply is queued and not handed over here, because take runs inside the procedure's own
    // send hook and a direct answer would re-enter it.
    pending.push_back(out);
  }
};

// The hooks set in the constructor hold this, so a GenericRun must stay where it was built and not
// be copied or moved.
struct GenericRun {
  FwUpgrade up;
  ScriptedDevice dev;
  std::vector<FwNotice> notices;
  std::vector<std::uint16_t> noticeBlocks;
  bool answerStart = true;
  bool closed = false;
  std::int64_t clock = 1000;

  GenericRun() {
    up.target = FwTarget{{1, 1, 2, 1}, 2, 0x61, 0x109, 0, 15428};
    up.hooks.send = [this](const FwWire& w) { dev.take(w.bytes); };
    up.hooks.askStart = [this] { return answerStart; };
    up.hooks.notice = [this](FwNotice n, std::uint16_t b) {
      notices.push_back(n);
      noticeBlocks.push_back(b);
    };
    up.hooks.closeWindow = [this] { closed = true; };
    up.hooks.now = [this] { return clock; };
  }
  // Ticks (200 ms) with the device answering everything pending before each tick.
  void run(int ticks) {
    for (int i = 0; i < ticks && up.timerOn(); ++i) {
      // onReply may send again and so add to the queue; the loop goes on until those answers are
      // handed over too. Each reply is taken off the queue before it is passed on.
      while (!dev.pending.empty()) {
        Bytes r = std::move(dev.pending.front());
        dev.pending.pop_front();
        up.onReply(r);
      }
      // The replies may have ended the procedure, so the timer is checked again before the tick.
      if (up.timerOn()) up.tick();
      // Five ticks of 200 ms make one second on the clock.
      if (i % 5 == 0) ++clock;
    }
  }
};

TEST(FirmwareUpgrade, EveryBlockIsWrittenCheckedAndStarted) {
  GenericRun g;
  // 1330 bytes give six blocks, the last with 10 image bytes, hence 6 checks and 6 * 4 = 24 parts.
  const Bytes image = imageBytes(264 * 5 + 10);
  // With the last argument false the procedure asks askStart before starting the new firmware; the
  // fixture answers yes unless told otherwise.
  g.up.start(readOk(fileOf(2, 0x61, image), 2), false, false);
  g.run(2000);
  ASSERT_EQ(g.notices, std::vector<FwNotice>{FwNotice::Started});
  EXPECT_TRUE(g.closed);
  EXPECT_EQ(g.dev.checks, 6);
  EXPECT_EQ(g.dev.partsSeen, 24);
  for (std::size_t i = 0; i < image.size(); ++i) ASSERT_EQ(g.dev.blocks[i / 264][i % 264], image[i]) << i;
  EXPECT_EQ(g.up.position(), g.up.maximum());
}

TEST(FirmwareUpgrade, TheFirstPartReplyShows66) {
  GenericRun g;
  g.up.start(readOk(fileOf(2, 0x61, imageBytes(1000)), 2), false, true);
  g.up.tick();  // prepare
  // The reply is passed by reference while onReply queues the next one. push_back on a deque
  // leaves references to its elements valid, so the prepare reply can be dropped afterwards.
  g.up.onReply(g.dev.pending.front());
  g.dev.pending.pop_front();  // parts: one new part per tick
  ASSERT_EQ(g.dev.pending.size(), 1u);
  g.up.onReply(g.dev.pending.front());
  EXPECT_EQ(g.up.position(), 66u);
}

TEST(FirmwareUpgrade, LostRequestsAreSentAgain) {
  GenericRun g;
  // Prepares, parts, checks and the start are all exposed to the loss, since the count runs over
  // every request. The tick budget is larger because each loss costs a wait before the resend.
  g.dev.dropEvery = 3;
  const Bytes image = imageBytes(264 * 3);
  g.up.start(readOk(fileOf(2, 0x61, image), 2), false, true);
  g.run(20000);
  ASSERT_EQ(g.notices, std::vector<FwNotice>{FwNotice::Started});
  for (std::size_t i = 0; i < image.size(); ++i) ASSERT_EQ(g.dev.blocks[i / 264][i % 264], image[i]);
}

TEST(FirmwareUpgrade, ARefusedCheckResendsTheBlockAndTenInARowFail) {
  GenericRun g;
  g.dev.refuseChecks = 2;
  g.up.start(readOk(fileOf(2, 0x61, imageBytes(264 * 2)), 2), false, true);
  g.run(2000);
  EXPECT_EQ(g.notices, std::vector<FwNotice>{FwNotice::Started});
  EXPECT_EQ(g.dev.partsSeen, 4 * 4);  // block 0 three times, block 1 once

  GenericRun h;
  // 100 refusals are more than the procedure puts up with, so it gives up while the device would
  // still refuse. The notice names the block, here the first.
  h.dev.refuseChecks = 100;
  h.up.start(readOk(fileOf(2, 0x61, imageBytes(264 * 2)), 2), false, true);
  h.run(5000);
  EXPECT_EQ(h.notices, std::vector<FwNotice>{FwNotice::BlockRefused});
  EXPECT_EQ(h.noticeBlocks, std::vector<std::uint16_t>{0});
  EXPECT_EQ(h.up.phase(), kFwFailed);
  EXPECT_EQ(h.dev.checks, kFwMaxBlockRefusals);
}

TEST(FirmwareUpgrade, RefusalsAndStatuses) {
  struct Case {
    const char* why;
    bool busy;
    std::uint32_t space;
    std::uint8_t startStatus;
    FwNotice notice;
  };
  // The first two rows end at the prepare reply, the last two at the start status after all blocks
  // are written. Each returns to kFwIdle, unlike silence or repeated block refusals, which end in
  // kFwFailed.
  const Case cases[] = {
      {"busy with another upgrade", true, 1u << 20, 0, FwNotice::AlreadyRunning},
      {"too little space", false, 100, 0, FwNotice::TooLarge},
      {"the device finds the firmware's checksum wrong", false, 1u << 20, 236, FwNotice::BadChecksum},
      {"the device timed out", false, 1u << 20, 237, FwNotice::DeviceTimedOut},
  };
  for (const auto& c : cases) {
    GenericRun g;
    g.dev.busy = c.busy;
    g.dev.space = c.space;
    g.dev.startStatus = c.startStatus;
    g.up.start(readOk(fileOf(2, 0x61, imageBytes(600)), 2), false, true);
    g.run(2000);
    EXPECT_EQ(g.notices, std::vector<FwNotice>{c.notice}) << c.why;
    EXPECT_EQ(g.up.phase(), kFwIdle) << c.why;
    EXPECT_FALSE(g.closed) << c.why;
  }
}

TEST(FirmwareUpgrade, ASilentDeviceFailsAfterThePrepareResends) {
  GenericRun g;
  // Every request is lost, since any count divides by 1.
  g.dev.dropEvery = 1;
  g.up.start(readOk(fileOf(2, 0x61, imageBytes(600)), 2), false, true);
  int ticks = 0;
  // The limit of 1000 only keeps a procedure that never stops from hanging the test.
  while (g.up.timerOn() && ticks < 1000) {
    g.up.tick();
    ++ticks;
  }
  EXPECT_EQ(g.notices, std::vector<FwNotice>{FwNotice::NoAnswer});
  EXPECT_EQ(g.up.phase(), kFwFailed);
  EXPECT_EQ(g.dev.requests, 31);  // the first prepare and 30 more
  // The first tick sends the prepare, and each of the 31 sends is then given 11 ticks: 1 + 341 =
  // 342.
  EXPECT_EQ(ticks, 1 + 31 * 11);
}

TEST(FirmwareUpgrade, CancelAtTheFinalQuestionClosesWithoutStart) {
  GenericRun g;
  // The image is fully written before the question, so a refusal means that no start request is
  // sent; the window closes all the same.
  g.answerStart = false;
  g.up.start(readOk(fileOf(2, 0x61, imageBytes(300)), 2), false, false);
  g.run(2000);
  EXPECT_TRUE(g.closed);
  EXPECT_EQ(g.dev.starts, 0);
  EXPECT_EQ(g.up.phase(), kFwIdle);
}

// --- site controller board -----------------------------------------------------------------------------------

struct ZtRun {
  // Requests are only recorded here. The test writes each reply by hand, which lets it fix the
  // exact order of the exchange.
  ZtFwUpgrade up;
  std::vector<Bytes> sent;
  std::vector<ZtFwNotice> notices;
  std::uint32_t activated = 0;
  ZtRun() {
    up.guard = 0x5A5A0001;
    up.hooks.send = [this](const Bytes& b) { sent.push_back(b); };
    up.hooks.activate = [this](std::uint32_t g) { activated = g; };
    up.hooks.notice = [this](ZtFwNotice n) { notices.push_back(n); };
    up.hooks.now = [] { return std::int64_t(77); };
  }
};

TEST(ZtFirmwareUpgrade, PartsByMaskThenFinishAndActivate) {
  ZtRun z;
  // 269 bytes make two blocks, each sent as three parts of 88 bytes.
  z.up.start(readOk(fileOf(18, 3, imageBytes(264 + 5)), 18));
  ASSERT_EQ(z.sent.size(), 1u);
  EXPECT_EQ(z.sent[0].size(), 33u);
  Bytes prep(14, 0);
  prep[0] = 'p';
  common::storeU32Le(&prep[10], 100000);
  z.up.onReply(prep);
  // Phase 2: the three parts of block 0.
  ASSERT_EQ(z.sent.size(), 4u);
  // The mask has one bit for each part: 0x05 is bits 0 and 2, so part 1 is still missing.
  z.up.onReply(Bytes{'p', 1, 0x05});  // parts 0 and 2 taken
  z.sent.clear();
  z.up.tick();
  ASSERT_EQ(z.sent.size(), 1u);  // only part 1 again
  EXPECT_EQ(common::loadU16Le(&z.sent[0][4]), 1);
  // The masks add up over the replies: 0x05 and 0x02 give 7, all three parts.
  z.up.onReply(Bytes{'p', 1, 0x02});  // mask 7: the check goes at once
  EXPECT_EQ(z.sent.back()[1], 2);
  z.up.onReply(Bytes{'p', 2});  // block 0 taken; block 1's parts
  z.up.onReply(Bytes{'p', 1, 0x07});
  z.up.onReply(Bytes{'p', 2});  // block 1 taken: all written; the finish goes at the next tick
  z.up.tick();
  // The last value is read back from the sent frame, so this line fixes the command, the step and
  // the block count 2, but not that value.
  EXPECT_EQ(z.sent.back(), net::ZtFwFinishRequest(2, z.sent.back()[4] | (z.sent.back()[5] << 8)));
  z.up.onReply(Bytes{'p', 3});
  // The guard given to the procedure comes back through the activate hook once the finish is
  // answered.
  EXPECT_EQ(z.activated, 0x5A5A0001u);
  EXPECT_EQ(z.notices, std::vector<ZtFwNotice>{ZtFwNotice::Done});
  EXPECT_FALSE(z.up.running());
}

TEST(ZtFirmwareUpgrade, FailsAfterAHundredTicksWithoutAReply) {
  ZtRun z;
  z.up.start(readOk(fileOf(18, 3, imageBytes(264)), 18));
  // 98 ticks pass without a notice; the next one ends the run.
  for (int i = 0; i < 98; ++i) z.up.tick();
  EXPECT_TRUE(z.notices.empty());
  z.up.tick();
  EXPECT_EQ(z.notices, std::vector<ZtFwNotice>{ZtFwNotice::NoAnswer});
  EXPECT_FALSE(z.up.running());
}

// --- against the simulator -----------------------------------------------------------------------------------

const char* kSimIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x61 SOFT 0x109
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 69 cb
DEVICE cb ID 0x10 HARD 0x1 SOFT 0x1001
  PORT 1 host
)";

struct SimUpgrade {
  simtest::SimProgram prog;
  FwUpgrade up;
  std::vector<FwNotice> notices;

  bool start(const char* extra = "") {
    const std::string ini = std::string(kSimIni) + extra;
    // devices[1] is the second DEVICE of the wiring, the channel block, so this start needs a
    // wiring with at least two devices.
    if (!prog.start(ini.c_str(), [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = {1, 1, 2, 7}; })) return false;
    prog.helloAndAsk();
    // The target is read at each send, so a test can point the same object at another device
    // between two runs.
    up.hooks.send = [this](const FwWire& w) { prog.send(up.target.address, up.target.port, w.bytes); };
    up.hooks.notice = [this](FwNotice n, std::uint16_t) { notices.push_back(n); };
    up.hooks.askStart = [] { return true; };
    up.hooks.now = [] { return std::int64_t(5000); };
    return true;
  }
  void run(int ticks) {
    for (int i = 0; i < ticks && up.timerOn(); ++i) {
      prog.tick(20);  // 200 ms of simulator time
      for (auto it = prog.received.begin(); it != prog.received.end();) {
        // Only datagrams from the target's address and port belong to the upgrade; the rest stay
        // in the list. erase returns the next element, so the iterator moves on only in the other
        // branch.
        if (it->src == up.target.address && it->srcPort == up.target.port) {
          up.onReply(it->payload);
          it = prog.received.erase(it);
        } else {
          ++it;
        }
      }
      if (up.timerOn()) up.tick();
    }
  }
  std::uint16_t helloSoft(const net::Ip4& a) {
    auto r = prog.request(a, 0x2001);
    // The version stands high byte first at offset 4. A missing or short reply gives 0, which no
    // test expects.
    return r && r->size() >= 6 ? common::loadU16Be(&(*r)[4]) : 0;
  }
};

TEST(FirmwareOnTheSimulator, ABoardAndAChannelBlockTakeTheImageAndReportItsVersion) {
  SimUpgrade s;
  ASSERT_TRUE(s.start());
  s.up.target = FwTarget{{1, 1, 2, 1}, 2, 0x61, 0x109, 0, net::kFwPortGeneric};
  Bytes file = fileOf(2, 0x61, imageBytes(3000));
  s.up.start(readOk(file, 2), false, true);
  s.run(3000);
  ASSERT_EQ(s.notices, std::vector<FwNotice>{FwNotice::Started});
  EXPECT_EQ(s.helloSoft({1, 1, 2, 1}), 0x0203);

  // The notices are compared as a whole list, so those of the first run have to go.
  s.notices.clear();
  s.up.target = FwTarget{{1, 1, 2, 7}, 16, 1, 0x1001, 0, net::kFwPortChannelBlock};
  // The old version is read first, so the 0x0203 at the end must come from this upgrade.
  EXPECT_EQ(s.helloSoft({1, 1, 2, 7}), 0x1001);
  s.up.start(readOk(fileOf(16, 1, imageBytes(700)), 16), true, false);  // group form
  s.run(3000);
  // In group form the run ends with PreparedForGroup and not Started, yet the block already
  // reports the new version.
  ASSERT_EQ(s.notices, std::vector<FwNotice>{FwNotice::PreparedForGroup});
  EXPECT_EQ(s.helloSoft({1, 1, 2, 7}), 0x0203);
}

TEST(FirmwareOnTheSimulator, OptionsOfTheWiring) {
  struct Case {
    const char* extra;
    FwNotice notice;
  };
  // Each option makes the device turn the upgrade down at one point: ten refused checks are enough
  // to end the run, and a space of 100 is less than the 600-byte image.
  const Case cases[] = {
      {"  FW_REFUSE_CHECK 10\n", FwNotice::BlockRefused},
      {"  FW_BUSY 7\n", FwNotice::AlreadyRunning},
      {"  FW_SPACE 100\n", FwNotice::TooLarge},
  };
  for (const auto& c : cases) {
    SimUpgrade s;
    // The options follow the last device of the wiring: put the board last for them.
    const std::string ini = std::string(R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x61 SOFT 0x109
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
)") + c.extra;
    // The program is started directly because SimUpgrade::start changes a second device, which
    // this wiring does not have.
    ASSERT_TRUE(s.prog.start(ini.c_str()));
    s.prog.helloAndAsk();
    // askStart stays unset here, as each of these runs has to end before the start.
    s.up.hooks.send = [&s](const FwWire& w) { s.prog.send(s.up.target.address, s.up.target.port, w.bytes); };
    s.up.hooks.notice = [&s](FwNotice n, std::uint16_t) { s.notices.push_back(n); };
    s.up.hooks.now = [] { return std::int64_t(5000); };
    s.up.target = FwTarget{{1, 1, 2, 1}, 2, 0x61, 0x109, 0, net::kFwPortGeneric};
    s.up.start(readOk(fileOf(2, 0x61, imageBytes(600)), 2), false, true);
    s.run(3000);
    EXPECT_EQ(s.notices, std::vector<FwNotice>{c.notice}) << c.extra;
  }
}

}  // namespace
