// The line path kit's engine without a window: frames and unescaping, the receive ring (also under two
// threads), the device decoding, the chain table and the poll scheduler against a recording sender.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <QString>

#include "common/cp1251.h"

#include "devices/common/g826_format.h"
#include "devices/line_kit/kit_exchange.h"
#include "devices/line_kit/kit_settings.h"
#include "devices/line_kit/kit_test_frames.h"

using namespace devices::kit;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Sender address that the rig's exchange accepts on the kit port. Written as a number it is
// 0x0A140207, one below the default node address in identify(), so a test can tell board and node
// apart.
const common::Addr4 kKitBoard{10, 20, 2, 7};

struct KitSent {
  common::Addr4 node;
  std::uint16_t port;
  Bytes data;
};

// An exchange whose sends are recorded; answers are fed through the ring as the receive thread would.
struct KitRig {
  // Declared before ex because the sender lambda writes into it: members are built in this order
  // and destroyed in reverse. The lambda holds `this`, so a rig has to stay where it was built and
  // must not be copied or moved.
  std::vector<KitSent> sent;
  KitExchange ex{[this](const common::Addr4& n, std::uint16_t p, std::span<const std::uint8_t> d) {
    sent.push_back({n, p, Bytes(d.begin(), d.end())});
    // Reports the whole datagram as sent; no test here plays a partial or failed send.
    return std::uint32_t(d.size());
  }};
  KitRig() {
    ex.setup(kKitBoard, {});
    // Has to come before the first answer is fed; the log test, which builds its own exchange,
    // keeps the same order.
    ex.setAccepting(true);
  }
  KitChain& chain() { return *ex.chain(); }
  // A kit answer from chain position `pos` (line B with `lineB`) as the board sends it.
  void answer(std::uint8_t pos, bool lineB, Bytes body, common::Addr4 from = kKitBoard) {
    // The body starts at the command byte. Address, escaping and check byte are left to the
    // helper, so tests that need a broken frame bypass this method and call rxPut with raw bytes.
    const Bytes e = kittest::boardAnswer(pos, lineB, body);
    ex.rxPut(kKitPort, from, e.size(), e.data());
  }
  // Fed answers wait in the ring until this runs, so a test checks a device after drain(), not
  // after answer().
  void drain() { ex.DispatchAnswers(); }
  // Identification answer: type, version, status byte and node address.
  TDevice* identify(std::uint8_t pos, std::uint8_t type, std::uint8_t version = 3, std::uint8_t status = 0x80,
                    bool lineB = false, std::uint32_t node = 0x0A140208) {
    // The node address goes out high byte first: 0x0A140208 becomes 0A 14 02 08. The counters
    // written by putU32 run the other way.
    answer(pos, lineB,
           {0x81, type, version, status, std::uint8_t(node >> 24), std::uint8_t(node >> 16), std::uint8_t(node >> 8),
            std::uint8_t(node)});
    // Empties the whole ring, so answers queued earlier by a test are decoded here too, ahead of
    // this one.
    drain();
    KitChain::Find f;
    // Looks the device up by position, with 0x80 added for line B. The result is whatever stands
    // there now: null if the answer created nothing, but also an older device if the new answer
    // was rejected. The chain holds the device, so the pointer is of no use once the device has
    // been removed.
    return chain().FindByChainAddress(std::uint8_t(pos | (lineB ? 0x80 : 0)), f);
  }
  // The payloads ([address][command]...) sent on the kit port, check byte stripped.
  std::vector<Bytes> kitPayloads() {
    std::vector<Bytes> out;
    // The last byte is cut without being checked, which needs at least one byte in each datagram.
    for (auto& s : sent)
      if (s.port == kKitPort) out.emplace_back(s.data.begin(), s.data.end() - 1);
    // Clears sends on other ports as well, so each call returns just what went out since the
    // previous one.
    sent.clear();
    return out;
  }
};

// Builds the 44-byte line status record with offsets counted from the address byte at 0. answer()
// adds the address itself, so callers pass the block from its second byte. Bytes not set here stay
// zero, and the G.826 test fills its counters in afterwards.
Bytes statusBlock(std::uint8_t state, std::uint8_t rate, std::uint8_t loss, std::uint8_t quality, std::uint8_t alarms) {
  Bytes b(44, 0);
  b[0] = 0;
  b[1] = 0x84;
  b[2] = state;
  b[3] = rate;
  b[4] = loss;
  b[6] = quality;
  b[7] = alarms;
  return b;
}
// Low byte first: 225016 is 0x00036EF8 and is stored as F8 6E 03 00. There is no bounds check, so
// `at` + 4 must not exceed the block size.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
// Returns "<unset>" both for a missing label and for one without text, so a test can tell a label
// deliberately blanked to "" from one the decoder did not touch. It uses find() because operator[]
// would add the entry.
std::string infoText(const TDevice& d, const char* name) {
  auto it = d.view.info.find(name);
  return it != d.view.info.end() && it->second.text ? *it->second.text : std::string("<unset>");
}

}  // namespace

TEST(KitFrameCodec, BuildsFrameAndUnescapes) {
  // The leading 3 counts the two payload bytes and the check byte; the check is their XOR, 02 ^ 01
  // = 03.
  EXPECT_EQ(buildKitFrame(Bytes{0x02, 0x01}), (Bytes{0x03, 0x02, 0x01, 0x03}));
  // An escape is 7D followed by the byte XOR 0x20, so 7D 5E stands for 7E and 7D 5D for 7D. The
  // check covers the restored bytes: 7F ^ 81 ^ 7E = 80. The failing rows expect the buffer back as
  // it came, including a 7D in the last place with nothing after it.
  struct Case {
    Bytes in;
    KitUnescape result;
    Bytes out;
  } cases[] = {
      {{0x7F, 0x81, 0x7D, 0x5E, 0x7F ^ 0x81 ^ 0x7E}, KitUnescape::Ok, {0x7F, 0x81, 0x7E, 0x7F ^ 0x81 ^ 0x7E}},
      {{0x7F, 0x7D, 0x5D, 0x7F ^ 0x7D}, KitUnescape::Ok, {0x7F, 0x7D, 0x7F ^ 0x7D}},
      {{0x7D, 0x41, 0x00}, KitUnescape::EscapeFirst, {0x7D, 0x41, 0x00}},
      {{0x7F, 0x81, 0x7D, 0x41, 0x00}, KitUnescape::EscapeMid, {0x7F, 0x81, 0x7D, 0x41, 0x00}},
      {{0x7F, 0x81, 0x7D}, KitUnescape::EscapeMid, {0x7F, 0x81, 0x7D}},
      {{0x7F, 0x81, 0x00}, KitUnescape::BadCheck, {0x7F, 0x81, 0x00}},
  };
  for (auto& c : cases) {
    Bytes r = c.in;
    // In and out: the call works in place and shortens n by one for each escape it resolves, hence
    // the resize before comparing.
    std::size_t n = r.size();
    EXPECT_EQ(unescapeKitAnswer(r.data(), n), c.result);
    r.resize(n);
    EXPECT_EQ(r, c.out);
  }
  // The low seven bits arrive inverted and the line B bit is kept: 7E gives position 1, FF gives
  // position 0 on line B.
  EXPECT_EQ(kitChainAddress(0x7E), 1);
  EXPECT_EQ(kitChainAddress(0xFF), 0x80);
  KitRecord rec{};
  // A direct answer carries no chain address, so the record gets a 0 in front, and its command
  // moves to another range: 81 becomes 91 and 02 becomes 92. Four bytes are enough, three are
  // refused.
  ASSERT_TRUE(directAnswerRecord(Bytes{0x81, 5, 0, 2, 9, 9}, rec));
  EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 7), (Bytes{0, 0x91, 5, 0, 2, 9, 9}));
  ASSERT_TRUE(directAnswerRecord(Bytes{0x02, 5, 0, 2}, rec));
  EXPECT_EQ(rec[1], 0x92);
  EXPECT_FALSE(directAnswerRecord(Bytes{0x01, 5, 0}, rec));
}

TEST(KitRingStore, WrapsFillsAndTakesLongDatagrams) {
  KitRing ring;
  KitRecord out{};
  std::uint16_t port;
  std::uint32_t src;
  std::size_t n;
  Bytes big(255);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i);
  // 255 bytes is the longest datagram the ring takes; 256 is refused even while it is empty.
  EXPECT_FALSE(ring.put(0x2701, 1, 256, Bytes(256).data()));
  // Round after round through the 4096 bytes: every record comes out whole, also across the wrap.
  for (int round = 0; round < 40; ++round) {
    // A record takes its data plus 7 bytes, here 262. The sixteenth starts after 3930 bytes and so
    // runs over the end of the buffer; forty rounds, 10480 bytes in all, cross it more than once.
    ASSERT_TRUE(ring.put(0x2702, 0x0A140208u + std::uint32_t(round), big.size(), big.data()));
    ASSERT_TRUE(ring.get(port, src, n, out));
    EXPECT_EQ(port, 0x2702);
    EXPECT_EQ(src, 0x0A140208u + std::uint32_t(round));
    ASSERT_EQ(n, 255u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 255), big);
  }
  int taken = 0;
  while (ring.put(0x2701, 1, big.size(), big.data())) ++taken;
  EXPECT_EQ(taken, 15);  // 15 * 262 = 3930; one more would reach 4095
  // 158 + 3930 + 7 reaches 4095: dropped; 157 still fits, and then nothing does.
  EXPECT_FALSE(ring.put(0x2701, 1, 158, big.data()));
  EXPECT_TRUE(ring.put(0x2701, 1, 157, big.data()));
  // Even an empty datagram needs its 7 bytes, and 4094 + 7 does not fit.
  EXPECT_FALSE(ring.put(0x2701, 1, 0, big.data()));
  EXPECT_EQ(ring.fill(), 4094u);
  ring.clear();
  EXPECT_FALSE(ring.get(port, src, n, out));
}

// One thread puts and one gets, which is the only sharing tried here. Sizes of 1 to 9 data bytes
// make records of 8 to 16 bytes, so the wrap falls at changing places inside a record.
TEST(KitRingThreads, ProducerAndConsumerAgree) {
  KitRing ring;
  constexpr int kCount = 20000;
  std::thread producer([&ring] {
    for (int i = 0; i < kCount;) {
      std::uint8_t d[9];
      for (int k = 0; k < 9; ++k) d[k] = std::uint8_t(i + k);
      // i moves on only after the ring took the record. A full ring therefore delays the producer
      // instead of losing data, and the consumer may demand an unbroken sequence.
      if (ring.put(0x2701, std::uint32_t(i), 1 + std::size_t(i % 9), d)) ++i;
      else std::this_thread::yield();
    }
  });
  int next = 0;
  KitRecord out{};
  while (next < kCount) {
    std::uint16_t port;
    std::uint32_t src;
    std::size_t n;
    if (!ring.get(port, src, n, out)) {
      std::this_thread::yield();
      continue;
    }
    // The source address serves as the sequence number, so a lost, doubled or reordered record
    // shows up here at once; length and first byte are then derived from the same number.
    ASSERT_EQ(src, std::uint32_t(next));
    ASSERT_EQ(n, 1 + std::size_t(next % 9));
    ASSERT_EQ(out[0], std::uint8_t(next));
    ++next;
  }
  producer.join();
  EXPECT_EQ(ring.fill(), 0u);
}

// The text is twelve characters wide in each case: three places for days and a dot, left blank
// below one day, then hours padded to two. 90061 s is 86400 + 3661, hence "  1. 1:01:01". From
// 1000 days on it stays at the largest value the field can show.
TEST(KitSecondsText, FormatsDaysHoursAndLimit) {
  EXPECT_EQ(SecondsText(0), "     0:00:00");
  EXPECT_EQ(SecondsText(3661), "     1:01:01");
  EXPECT_EQ(SecondsText(90061), "  1. 1:01:01");
  EXPECT_EQ(SecondsText(100 * 86400 + 23 * 3600), "100.23:00:00");
  EXPECT_EQ(SecondsText(1000u * 86400), "999.23:59:59");
  EXPECT_EQ(SecondsText(0xFFFFFFFFu), "999.23:59:59");
}

TEST(KitModemDecode, IdentificationCaptionsHintsAndGlyphs) {
  // Status 0x80 gives [LT] and the other values here [NT]; 0x20, 0x40, 0x80 and 0x60 give glyphs
  // 0, 1, 2 and 3. For types 0x40 and 0x47 the version also picks the name and the Ethernet kind:
  // 3 gives 86 with 10Base-T, 4 gives 88 with 100Base-TX.
  struct Case {
    std::uint8_t type, version, status;
    const char* caption;
    const char* hint;
    int glyph;
    const char* cls;
  } cases[] = {
      {0x33, 3, 0x80, "GEC4-E1\\Eth [LT]", "Однопарный модем. Порты: Е1, Ethernet", 2, "TGEZ4_E1"},
      {0x35, 3, 0x60, "GEC4-Eth [NT]", "Однопарный модем. Порт: Ethernet", 3, "TGEZ4"},
      {0x40, 3, 0x20, "KY-86 [NT]", "Однопарный модем. Порты: Е1, Ethernet (10Base-T)", 0, "TGEZ4_E1"},
      {0x40, 4, 0x40, "KY-88 [NT]", "Однопарный модем. Порты: Е1, Ethernet (100Base-TX)", 1, "TGEZ4_E1"},
      {0x47, 4, 0x80, "Блок КЮ88 [LT]", "Однопарный модем. Порты: Е1, Ethernet (100Base-TX)", 2, "TGEZ4_E1"},
      {0x47, 3, 0x80, "Блок КЮ86 [LT]", "Однопарный модем. Порты: Е1, Ethernet (10Base-T)", 2, "TGEZ4_E1"},
  };
  for (auto& c : cases) {
    // A new rig for each row, since a device left at position 0 by the row before would be updated
    // instead of created.
    KitRig rig;
    TDevice* d = rig.identify(0, c.type, c.version, c.status);
    ASSERT_NE(d, nullptr) << int(c.type);
    EXPECT_EQ(d->view.caption, c.caption);
    EXPECT_EQ(d->view.hint, c.hint);
    EXPECT_EQ(d->view.glyph, c.glyph);
    EXPECT_STREQ(d->className(), c.cls);
    EXPECT_EQ(d->NodeAddress, 0x0A140208u);
    // A second answer rebuilds the caption instead of adding to it.
    rig.identify(0, c.type, c.version, c.status);
    EXPECT_EQ(d->view.caption, c.caption);
  }
  // Types without a class, and lengths that do not fit the kind.
  for (std::uint8_t t : {60, 66, 50, 72}) {
    KitRig rig;
    EXPECT_EQ(rig.identify(0, t, 3), nullptr) << int(t);
    EXPECT_TRUE(rig.chain().LineA.empty());
  }
  KitRig rig;
  TDevice* d = rig.identify(0, 0x35);
  rig.answer(0, false, {0x81, 0x35, 3, 0});  // 5 bytes for a modem
  rig.answer(0, false, {0x88, 0});           // 3 bytes
  rig.answer(0, false, {0x81, 0x99, 3, 0x20, 0, 0, 0, 1});  // unknown type: bad, caption stays, glyph follows
  rig.drain();
  // All three count as bad, yet the third still updates part of the device: status 0x20 sets glyph
  // 0 and its last four bytes become the node address. The caption keeps [LT], although that
  // status lacks 0x80.
  EXPECT_EQ(d->BadAnswers, 3u);
  EXPECT_EQ(d->view.caption, "GEC4-Eth [LT]");
  EXPECT_EQ(d->view.glyph, 0);
  EXPECT_EQ(d->NodeAddress, 1u);
}

TEST(KitModemDecode, LineAStateTable) {
  // The rate is shown in the Act and DATA states, loss and signal quality in DATA alone; elsewhere
  // they are blanked. Quality is a signed byte, so 0xFB reads as -5 and is written "- 5". The raw
  // state is hexadecimal padded to two places, which turns 0 into "( 0)".
  struct Case {
    std::uint8_t state, quality;
    const char* status;
    KitColour colour;
    const char* hex;
    const char* rate;
    const char* loss;
    const char* sigq;
  } cases[] = {
      {0x90, 0x00, "Deact", KitColour::Red, "(90)", "", "", ""},
      {0x10, 0x00, "Preac", KitColour::Black, "(10)", "", "", ""},
      {0x40, 0xFB, "DATA ", KitColour::Green, "(40)", "32", "12", "- 5"},
      {0x40, 0x07, "DATA ", KitColour::Green, "(40)", "32", "12", "+ 7"},
      {0x00, 0x07, "Act  ", KitColour::Black, "( 0)", "32", "", ""},
  };
  for (auto& c : cases) {
    KitRig rig;
    TDevice* d = rig.identify(0, 0x35);
    // The tests that read info labels mark the window as open before they feed an answer.
    d->InfoOpen = true;
    Bytes b = statusBlock(c.state, 32, 12, c.quality, 0x04);
    rig.answer(0, false, Bytes(b.begin() + 1, b.end()));
    rig.drain();
    EXPECT_EQ(infoText(*d, "lbA_Status"), c.status);
    EXPECT_EQ(d->view.info["lbA_Status"].colour, c.colour);
    EXPECT_EQ(infoText(*d, "lbA_StatusH"), c.hex);
    EXPECT_EQ(infoText(*d, "lbA_StatusA"), "LOSd");
    EXPECT_EQ(infoText(*d, "lbA_Rate"), c.rate);
    EXPECT_EQ(infoText(*d, "lbA_LineLoss"), c.loss);
    EXPECT_EQ(infoText(*d, "lbA_SigQual"), c.sigq);
  }
}

TEST(KitModemDecode, G826BlockRatiosAndClamps) {
  KitRig rig;
  TDevice* d = rig.identify(0, 0x35);
  d->InfoOpen = true;
  // The argument order is not the record order: a and c go to offsets 12 and 16, bbe to 20, es to
  // 24, ses to 28 and t to 40. Swapping two arguments compiles without complaint.
  const auto feed = [&](std::uint32_t a, std::uint32_t c, std::uint32_t t, std::uint32_t es, std::uint32_t ses,
                        std::uint32_t bbe) {
    Bytes b = statusBlock(0x40, 32, 0, 0, 0x40);
    b[11] = 1;
    putU32(b, 12, a);
    putU32(b, 16, c);
    putU32(b, 20, bbe);
    putU32(b, 24, es);
    putU32(b, 28, ses);
    putU32(b, 40, t);
    rig.answer(0, false, Bytes(b.begin() + 1, b.end()));
    rig.drain();
  };
  // 1000 s of available time: A * K = 1000 -> A = 225016.
  feed(225016, 0, 225016, 25, 0, 0);
  EXPECT_EQ(infoText(*d, "lbA_AvTime"), SecondsText(1000));
  // The total equals the available count, which leaves no unavailable time.
  EXPECT_EQ(infoText(*d, "lbA_UnavTime"), SecondsText(0));
  // 25 errored seconds in 1000 is 0.025, or 2.5 * 10^-2, shown with a one-digit mantissa and the
  // exponent in a label of its own.
  EXPECT_EQ(infoText(*d, "lbA_ESR"), "2*10");
  EXPECT_EQ(infoText(*d, "lbA_ESRpow"), "-2");
  // With 0 taken as 1 the ratio is 1 / 1000, so an exponent exists to show.
  EXPECT_EQ(infoText(*d, "lbA_SESR"), "1*10");  // SES 0 shown as 1
  EXPECT_EQ(infoText(*d, "lbA_SESRpow"), "-3");
  EXPECT_EQ(infoText(*d, "lbA_ES"), "        25");
  EXPECT_EQ(infoText(*d, "lbLoop"), "Вкл.");
  EXPECT_EQ(infoText(*d, "btng826"), "Стоп G.826");
  EXPECT_TRUE(d->StateFlags & kStLoopOn);
  // A correction larger than the available time: Av clamps to 0, ratios blank, counters shown.
  feed(10, 5000, 20, 7, 1, 3);
  EXPECT_EQ(infoText(*d, "lbA_AvTime"), SecondsText(0));
  // With no available time there is nothing to divide by, so the ratio labels are emptied rather
  // than left with the values of the previous answer.
  EXPECT_EQ(infoText(*d, "lbA_ESR"), "");
  EXPECT_EQ(infoText(*d, "lbA_SESRpow"), "");
  EXPECT_EQ(infoText(*d, "lbA_ES"), "         7");
  // Short block: bad answer.
  const std::uint32_t bad = d->BadAnswers;
  // Five bytes with the address instead of 44. The count is compared with the value saved above,
  // so the check does not depend on how many bad answers came before.
  rig.answer(0, false, {0x84, 0x40, 1, 2});
  rig.drain();
  EXPECT_EQ(d->BadAnswers, bad + 1);
}

TEST(KitModemDecode, E1BlockTable) {
  // The two alarm bytes are complementary: 0xA0 lights LOS and LFA, 0x50 lights AIS and RA, so
  // each lamp is seen both on and off. The AIS generator lamp follows the separate `ais` byte.
  struct Case {
    std::uint8_t code, crc, ais, alarms;
    const char* lineCode;
    const char* crc4;
    bool los, aisLamp, lof, ra, gen;
  } cases[] = {
      {0xF0, 0x80, 1, 0xA0, "HDB3", "Вкл.", true, false, true, false, true},
      {0xE0, 0xC0, 0, 0x50, "AMI", "Выкл.", false, true, false, true, false},
  };
  for (auto& c : cases) {
    KitRig rig;
    TDevice* d = rig.identify(0, 0x33);
    d->InfoOpen = true;
    // The record is 32 bytes with the address. Here offset 12 holds ES, 20 BBE and 24 the
    // available time, already in seconds: 25 / 1000 gives the mantissa 2 without the factor the
    // line block needs.
    Bytes b(32, 0);
    b[1] = 0x86;
    b[2] = c.code;
    b[3] = c.crc;
    b[4] = c.ais;
    b[5] = c.alarms;
    putU32(b, 12, 25);
    putU32(b, 20, 40);
    putU32(b, 24, 1000);
    rig.answer(0, false, Bytes(b.begin() + 1, b.end()));
    rig.drain();
    EXPECT_EQ(infoText(*d, "lbE1_Code"), c.lineCode);
    EXPECT_EQ(infoText(*d, "lbE1_CRC4"), c.crc4);
    // `enabled` is optional and dereferenced unchecked, so these lines rely on the decoder having
    // set each lamp, including those that are off.
    EXPECT_EQ(*d->view.info["lbE1_LOS"].enabled, c.los);
    EXPECT_EQ(*d->view.info["lbE1_AIS"].enabled, c.aisLamp);
    EXPECT_EQ(*d->view.info["lbE1_LFA"].enabled, c.lof);
    EXPECT_EQ(*d->view.info["lbE1_RA"].enabled, c.ra);
    EXPECT_EQ(*d->view.info["lbE1_AISGen"].enabled, c.gen);
    EXPECT_EQ(infoText(*d, "lbE1_ESR"), "2*10");
    // Block errors mean something only with CRC4 on; without it the counter and its ratio stay
    // blank although the record carries 40.
    EXPECT_EQ(infoText(*d, "lbE1_BBE"), c.crc == 0x80 ? "        40" : "");
    // BBER = BBE x 0.001 / (Av - SES) with CRC4 on.
    const auto bber = devices::g826RatioLabels(devices::g826Ratio(40 * 0.001, 1000));
    EXPECT_EQ(infoText(*d, "lbE1_BBER"), c.crc == 0x80 ? bber.mantissa : "");
    EXPECT_EQ(infoText(*d, "lbE1_BBERpow"), c.crc == 0x80 ? bber.exponent : "");
  }
  KitRig rig;
  TDevice* d = rig.identify(0, 0x33);
  d->InfoOpen = true;
  // Parentheses matter: this is thirty bytes of 0x86, the first acting as the command, while
  // braces would make a list of two bytes.
  rig.answer(0, false, Bytes(30, 0x86));  // a 31-byte record: bad
  rig.drain();
  EXPECT_EQ(d->BadAnswers, 1u);
}

TEST(KitModemDecode, LoopAndG826Commands) {
  KitRig rig;
  TDevice* d = rig.identify(0, 0x35);
  d->InfoOpen = true;
  int warnings = 0;
  rig.ex.ui.warn = [&](TDevice&, const std::string& t) {
    EXPECT_EQ(t, "Цифровой шлейф включен аппаратно!");
    // The modal flag has to be up while the box is open, which can be seen only from inside the
    // callback.
    EXPECT_TRUE(rig.ex.kitFlags() & kKitModalBox);
    ++warnings;
  };
  // Sets both requests by hand, as if the user had asked for the loop and the G.826 start, so the
  // answers have something to confirm.
  d->StateFlags |= kStLoopOnRequest | kStG826Start;
  rig.answer(0, false, {0x82, 2});
  rig.answer(0, false, {0x88});
  rig.drain();
  EXPECT_EQ(warnings, 1);
  // The answers clear both requests. The loop ends up marked as on and as hardware, and the
  // warning came once.
  EXPECT_EQ(d->StateFlags & (kStLoopOn | kStLoopHardware | kStLoopOnRequest | kStG826Start),
            kStLoopOn | kStLoopHardware);
  EXPECT_EQ(infoText(*d, "lbLoop"), "Вкл.");
  EXPECT_EQ(infoText(*d, "btng826"), "Стоп G.826");
  d->StateFlags |= kStLoopOffPending;
  rig.answer(0, false, {0x83, 1});
  rig.drain();
  // One loop-off answer clears the pending request together with both loop flags, and the button
  // offers switching on again.
  EXPECT_EQ(d->StateFlags & (kStLoopOn | kStLoopHardware | kStLoopOffPending), 0u);
  EXPECT_EQ(infoText(*d, "btnLoop"), "Включить");
  // Closed window: the hardware loop sets the flags without any box.
  d->InfoOpen = false;
  d->StateFlags = 0;
  const std::uint8_t hardware[] = {0x00, 0x82, 0x02};
  // Goes to the device directly, past ring and unescaping, so the record starts with the decoded
  // address 0 and has no check byte.
  d->ParseAnswer(hardware, sizeof hardware);
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(d->StateFlags & kStLoopHardware);
}

TEST(KitChainTable, InsertsLinkNumbersAndProbes) {
  KitRig rig;
  rig.ex.Tick(false);
  // Each payload is an address and the base poll command 0x01.
  EXPECT_EQ(rig.kitPayloads(), (std::vector<Bytes>{{0x00, 0x01}}));  // empty chain: probe of position 0
  TDevice* head = rig.identify(0, 0x33);
  TDevice* nt = rig.identify(1, 0x40, 4, 0x00);
  ASSERT_TRUE(head && nt);
  EXPECT_EQ(rig.chain().LineA.size(), 2u);
  EXPECT_EQ(rig.chain().LineB.size(), 1u);  // position 0 stands in both lists
  EXPECT_EQ(rig.chain().LineB[0], head);
  EXPECT_EQ(nt->LinkNumber, 1);
  TDevice* third = rig.identify(2, 0x35);
  EXPECT_EQ(third->LinkNumber, 2);
  EXPECT_EQ(third->view.caption, "[2] GEC4-Eth [LT]");
  // Position 3 is beyond a modem at 2: no probe; with position 4 unknown the answer is dropped.
  EXPECT_EQ(rig.identify(4, 0x35), nullptr);
  rig.ex.Tick(false);
  // The list holds this tick alone: the sends before it were taken above, and taking in answers
  // sends nothing.
  EXPECT_EQ(rig.kitPayloads(), (std::vector<Bytes>{{0x00, 0x01}, {0x01, 0x01}, {0x02, 0x01}}));
}

TEST(KitChainTable, BudgetProbesAfterRegeneratorAndLineB) {
  KitRig rig;
  rig.identify(0, 0x35);
  for (std::uint8_t p = 1; p <= 5; ++p) rig.identify(p, 0x35);
  rig.ex.Tick(false);
  // The head and four more; the fifth waits for the next tick.
  EXPECT_EQ(rig.kitPayloads(), (std::vector<Bytes>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  rig.ex.Tick(false);
  // Polling goes on where the budget stopped it, at position 5, and then wraps round to the head,
  // again with five polls.
  EXPECT_EQ(rig.kitPayloads(), (std::vector<Bytes>{{5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));

  KitRig regen;
  regen.identify(0, 0x35);
  regen.answer(1, false, {0x81, 0x3A, 3, 0x00});  // ЖОЛ-7 answers with 5 bytes
  regen.drain();
  KitChain::Find f;
  TDevice* j = regen.chain().FindByChainAddress(1, f);
  ASSERT_NE(j, nullptr);
  EXPECT_STREQ(j->className(), "TJOL7");
  EXPECT_EQ(j->view.caption, "ЖОЛ-7 №1");
  regen.ex.Tick(false);
  // Positions 0 and 1 are known. Address 2 is a probe, sent because a regenerator has a line going
  // on behind it, unlike the modem at the end of the chain above.
  EXPECT_EQ(regen.kitPayloads(), (std::vector<Bytes>{{0, 1}, {1, 1}, {2, 1}}));

  // Behind a two-pair head line B is polled, never its index 0.
  KitRig two;
  two.identify(0, 0x36);
  two.ex.Tick(false);
  // 0x81 is position 1 with the line B bit. Nothing is known behind this head yet, so both polls
  // beyond it are probes.
  EXPECT_EQ(two.kitPayloads(), (std::vector<Bytes>{{0, 1}, {1, 1}, {0x81, 1}}));
}

TEST(KitChainTable, LossOnLineAAndRemovals) {
  KitRig rig;
  rig.identify(0, 0x33);
  rig.identify(1, 0x35);
  rig.identify(2, 0x35);
  TDevice* second = rig.chain().LineA[1];
  for (int i = 0; i < 6; ++i) {  // the other devices keep answering; position 1 does not
    rig.ex.Tick(false);
    rig.identify(0, 0x33);
    rig.identify(2, 0x35);
  }
  EXPECT_FALSE(second->isLost());
  // Six silent polls are still tolerated; the counter is looked at when the next poll is due, not
  // when the sixth goes unanswered.
  EXPECT_EQ(second->SilentPollsA, 6u);
  rig.ex.Tick(true);  // its seventh poll sees six silent ones: lost, and removed by the same tick
  EXPECT_EQ(rig.chain().LineA.size(), 1u);  // it and every device after it left
  EXPECT_EQ(rig.chain().deviceCount(), 1u);
  EXPECT_FALSE(rig.ex.kitFlags() & kKitLostWaiting);
  // The removal clears the waiting flag and raises the one for rearranging.
  EXPECT_TRUE(rig.ex.kitFlags() & kKitRearrange);

  // A two-pair device silent on line A only is switched to line B and stays.
  KitRig two;
  two.identify(0, 0x36);
  TDevice* mid = two.identify(1, 0x36);
  two.identify(1, 0x36, 3, 0x80, true);  // it answers over line B as well
  ASSERT_EQ(two.chain().LineB[1], mid);
  // Puts the counter at the limit by hand in place of six unanswered ticks. The next line makes
  // line B count as alive, so that line A is the only silent one.
  mid->SilentPollsA = 6;
  mid->StateFlags &= ~std::uint32_t(kStLineBSilent);
  std::uint8_t budget = 4;
  mid->PollDevice(budget, 1);
  EXPECT_TRUE(mid->StateFlags & kStLineASilent);
  EXPECT_FALSE(mid->isLost());
  // Then silent on both: lost; the removal cuts both lines from there.
  mid->SilentPollsB = 6;
  mid->PollDevice(budget, 2);
  mid->PollDevice(budget, 2);
  // Being lost and being removed are separate steps: the device stays in both lists until
  // RemoveLostDevices runs.
  EXPECT_TRUE(mid->isLost());
  two.chain().RemoveLostDevices(false);
  EXPECT_EQ(two.chain().LineA.size(), 1u);
  EXPECT_EQ(two.chain().LineB.size(), 1u);
  // The head stands in both lists but counts as one device.
  EXPECT_EQ(two.chain().deviceCount(), 1u);
}

// A two-pair head, a single-pair modem on each line at position 1 and two two-pair modems behind them. Line A
// breaks at its single-pair modem: it is lost and leaves, while the two-pair modems, now answering over line B
// only, stay and go on being polled there.
TEST(KitChainTable, LostSinglePairOnLineAKeepsTheTwoPairDevicesLineBStillReaches) {
  KitRig rig;
  // Indexed by chain position; the entry for position 1 serves both single-pair modems, one on
  // each line.
  const std::uint8_t types[] = {0x36, 0x35, 0x36, 0x36};
  TDevice* head = rig.identify(0, types[0]);
  TDevice* singleA = rig.identify(1, types[1]);
  TDevice* singleB = rig.identify(1, types[1], 3, 0x80, true);
  TDevice* behind[2] = {rig.identify(2, types[2]), rig.identify(3, types[3])};
  // These answers create nothing: the two-pair modems already known from line A are entered in
  // line B as well, so both lists hold the same pointers. Line B needs its position 1 first, which
  // singleB has filled.
  for (std::uint8_t pos : {2, 3}) rig.identify(pos, types[pos], 3, 0x80, true);
  ASSERT_TRUE(head && singleA && singleB && behind[0] && behind[1]);
  ASSERT_EQ(rig.chain().LineB.size(), 4u);
  ASSERT_EQ(rig.chain().LineB[1], singleB);
  ASSERT_EQ(rig.chain().LineB[2], behind[0]);
  // The head, two separate modems at position 1 and two modems shared by both lines.
  ASSERT_EQ(rig.chain().deviceCount(), 5u);
  // Each base poll is answered over the line it went by, except those over line A beyond the head.
  std::vector<Bytes> polled;
  const auto run = [&](int ticks) {
    for (int t = 0; t < ticks; ++t) {
      rig.ex.Tick(false);
      for (const Bytes& q : rig.kitPayloads()) {
        // Keeps base polls only; any other command the scheduler sends is left without an answer.
        if (q.size() != 2 || q[1] != 0x01) continue;
        polled.push_back(q);
        const std::uint8_t pos = q[0] & 0x7F;
        const bool lineB = q[0] & 0x80;
        // Position 4 and up are probes past the end of the chain. On line A the head alone
        // answers, which plays the break right behind it.
        if (pos >= 4 || (!lineB && pos >= 1)) continue;
        rig.identify(pos, types[pos], 3, 0x80, lineB);
      }
    }
  };
  // A loss takes seven polls of one address and a tick sends just a few, so this runs long enough
  // for every address to pass the limit.
  run(40);
  EXPECT_EQ(rig.chain().deviceCount(), 4u);
  ASSERT_EQ(rig.chain().LineA.size(), 4u);
  EXPECT_EQ(rig.chain().LineA[0], head);
  // The index in a list is the chain position, so the place stays as a null entry while something
  // behind it is still reachable. Code that walks a line must expect null; in the test above,
  // where nothing behind survived, the list was cut instead.
  EXPECT_EQ(rig.chain().LineA[1], nullptr);  // the lost modem's place
  EXPECT_EQ(rig.chain().LineB[1], singleB);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rig.chain().LineA[std::size_t(2 + i)], behind[i]) << i;
    EXPECT_EQ(rig.chain().LineB[std::size_t(2 + i)], behind[i]) << i;
    EXPECT_FALSE(behind[i]->isLost()) << i;
    EXPECT_TRUE(behind[i]->StateFlags & kStLineASilent) << i;
  }
  EXPECT_FALSE(rig.ex.kitFlags() & kKitLostWaiting);
  // Later polls reach them over line B, and their answers keep them.
  polled.clear();
  const std::uint32_t answers[2] = {behind[0]->AnswersReceived, behind[1]->AnswersReceived};
  run(20);
  for (std::uint8_t pos : {2, 3}) {
    EXPECT_NE(std::find(polled.begin(), polled.end(), Bytes{std::uint8_t(pos | 0x80), 1}), polled.end()) << int(pos);
    EXPECT_GT(behind[pos - 2]->AnswersReceived, answers[pos - 2]) << int(pos);
  }
  EXPECT_EQ(rig.chain().deviceCount(), 4u);
}

TEST(KitChainTable, AnswersFromElsewhereAndBadRecordsChangeNothing) {
  KitRig rig;
  rig.identify(0, 0x35);
  // The content is a valid identification for position 1 and would add a modem there; the sender
  // alone rules it out.
  rig.answer(1, false, {0x81, 0x35, 3, 0x80, 1, 2, 3, 4}, common::Addr4{10, 20, 2, 9});  // not the board
  Bytes broken{0x7E, 0x81, 0x35, 3, 0x80, 1, 2, 3, 4, 0x00};  // wrong check byte
  rig.ex.rxPut(kKitPort, kKitBoard, broken.size(), broken.data());
  Bytes escape{0x7E, 0x81, 0x7D, 0x41, 0x00};
  rig.ex.rxPut(kKitPort, kKitBoard, escape.size(), escape.data());
  Bytes shortDirect{0x81, 0, 0};
  rig.ex.rxPut(kDirectPort, common::Addr4{10, 20, 2, 8}, shortDirect.size(), shortDirect.data());
  Bytes direct{0x81, 0, 0, 1, 5};
  rig.ex.rxPut(kDirectPort, common::Addr4{9, 9, 9, 9}, direct.size(), direct.data());  // no such node
  rig.drain();
  EXPECT_EQ(rig.chain().LineA.size(), 1u);
  // Frames that fail before decoding are not charged to any device.
  EXPECT_EQ(rig.chain().LineA[0]->BadAnswers, 0u);
  EXPECT_EQ(rig.chain().LineA[0]->AnswersReceived, 0u);  // the answer that created it is not counted
}

TEST(KitRestartGuard, RefusedWithoutGuardSentWithIt) {
  KitRig rig;
  TDevice* d = rig.identify(0, 0x35);
  // Leaves the record empty, so the check after the refusal sees only what SendRestart itself
  // sent.
  rig.sent.clear();
  EXPECT_FALSE(d->SendRestart(std::nullopt));
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_TRUE(d->SendRestart(std::array<std::uint8_t, 3>{0x12, 0x34, 0x56}));
  // Address, command 0x0D, then the three guard bytes in their given order.
  EXPECT_EQ(rig.kitPayloads(), (std::vector<Bytes>{{0x00, 0x0D, 0x12, 0x34, 0x56}}));
}

TEST(KitTrafficCounters, FirstTickShowsBytesSent) {
  KitRig rig;
  const std::uint8_t p[] = {0, 0x01};
  for (int i = 0; i < 4; ++i) rig.ex.sendKit(p);  // 4 frames of 3 bytes on the wire (payload and check)
  // The chain is empty, so this tick also sends a 3-byte probe. The text still says 12 and not 15:
  // it is made from what went out before the tick's own polls.
  EXPECT_EQ(rig.ex.Tick(false), "Записано: 12 (12)   Считано: 0 (0)");
}

TEST(KitSettingsFile, KeysSwitchAndErrorRecord) {
  // The process id keeps test runs going on at the same time off each other's file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kit_settings_" + std::to_string(::getpid()) + ".ini")).string();
  {
    std::ofstream f(path, std::ios::binary);
    f << "[GEZ_Form]\r\nPortNum=3\r\nWindows=6\r\nRestartGuard=a1B2c3\r\n";
  }
  KitSettings s = readKitSettings(path);
  EXPECT_EQ(s.portNum, 3);
  EXPECT_EQ(s.windows, 2);  // 6 modulo 4: vertical tiling
  ASSERT_TRUE(s.restartGuard);
  // Six hexadecimal digits in mixed case make three bytes in the order written.
  EXPECT_EQ(*s.restartGuard, (std::array<std::uint8_t, 3>{0xA1, 0xB2, 0xC3}));
  s.windows = 1;
  ASSERT_TRUE(writeKitSettings(path, s));
  {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << "";
  }
  const KitSettings back = readKitSettings(path);
  EXPECT_EQ(back.windows, 1);
  EXPECT_EQ(back.portNum, 3);
  EXPECT_TRUE(back.restartGuard);  // kept, never written
  std::filesystem::remove(path);
  const KitSettings none = readKitSettings(path);
  // A missing file is no error: the defaults are port 1, windows 0 and no guard.
  EXPECT_EQ(none.portNum, 1);
  EXPECT_EQ(none.windows, 0);
  EXPECT_FALSE(none.restartGuard);
  EXPECT_EQ(KitLog::fileName(1), "Log_Main1.txt");
  // Only one digit names the log: other values are the default.
  for (const auto& [text, port] : {std::pair{"0", 0}, {"9", 9}, {"10", 1}, {"255", 1}, {"-1", 1}, {"x", 1}}) {
    {
      std::ofstream f(path, std::ios::binary);
      f << "[GEZ_Form]\r\nPortNum=" << text << "\r\n";
    }
    const KitSettings p = readKitSettings(path);
    EXPECT_EQ(p.portNum, port) << text;
    EXPECT_EQ(KitLog::fileName(p.portNum), "Log_Main" + std::to_string(port) + ".txt") << text;
  }
  std::filesystem::remove(path);
  // The file name falls back to 1 by itself too, so a number that did not come through the
  // settings still gives a one-digit name.
  EXPECT_EQ(KitLog::fileName(10), "Log_Main1.txt");
  EXPECT_EQ(KitLog::fileName(255), "Log_Main1.txt");

  // Upper case is accepted. The switch counts only as the first argument after the program name;
  // behind another one it is ignored.
  EXPECT_TRUE(kitLogSwitch({"prog", "-LOG"}));
  EXPECT_FALSE(kitLogSwitch({"prog", "x", "-log"}));
  EXPECT_FALSE(kitLogSwitch({"prog"}));

  EXPECT_EQ(kitErrorRecord("16.12.2026 10:00:00", "boom"),
            "16.12.2026 10:00:00 -> boom\r\n\tFile: SOURCES\\DEVICES\\KY\\GEZ_Main\r\n\tLine: 120\r\n");
  // The whole record, date and trailer included, is held to 4095 bytes; a long message is cut.
  EXPECT_EQ(kitErrorRecord("d", std::string(9000, 'x')).size(), 4095u);
}

TEST(KitExchangeLog, LinesOfFramesRecordsAnswersAndErrors) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kit_log_" + std::to_string(::getpid()) + ".txt")).string();
  std::vector<KitSent> sent;
  KitExchange ex([&](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d) {
    return std::uint32_t(d.size());
  });
  ex.setup(kKitBoard, path);
  ex.setAccepting(true);
  ex.Tick(false);  // the probe of position 0
  // The last byte is the XOR of the nine before it, 0x5C.
  const Bytes answer{0x7F, 0x81, 0x35, 0x03, 0x80, 0x0A, 0x14, 0x02, 0x08, 0x7F ^ 0x81 ^ 0x35 ^ 0x03 ^ 0x80 ^ 0x0A ^ 0x14 ^ 0x02 ^ 0x08};
  ex.rxPut(kKitPort, kKitBoard, answer.size(), answer.data());
  // 7F ^ 82 is FD, so the 00 fails the check.
  const Bytes bad{0x7F, 0x82, 0x00};
  ex.rxPut(kKitPort, kKitBoard, bad.size(), bad.data());
  ex.DispatchAnswers();
  // Comes before the file is read, so the exchange is done with its log by then.
  ex.release();
  std::ifstream f(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  // Received datagrams are logged raw as they are put, the bad one included, and share the
  // numbering of the sent frame. Dispatch then logs the good answer under its own heading from 001
  // again and the bad one as an error without a number. The sent line shows the length byte 03 in
  // front, and the file is in code page 1251.
  const std::string expected = common::utf8ToCp1251(
      "Записано в очередь А\r\n"
      "001 -> 03 00 01 01 \r\n"
      "002 -> 7F 81 35 03 80 0A 14 02 08 " + std::string(answer.back() < 0x10 ? "0" : "") +
      QString::number(answer.back(), 16).toUpper().toStdString() + " \r\n"
      "003 -> 7F 82 00 \r\n"
      "Принято <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\r\n"
      "001 -> 7F 81 35 03 80 0A 14 02 08 " + std::string(answer.back() < 0x10 ? "0" : "") +
      QString::number(answer.back(), 16).toUpper().toStdString() + " \r\n"
      "Ошибка:\r\n"
      "7F 82 00 \r\n");
  EXPECT_EQ(text, expected);
  std::filesystem::remove(path);
}
