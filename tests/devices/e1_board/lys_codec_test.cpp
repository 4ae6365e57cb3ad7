// The board's configuration wire forms: the mapper codecs of both families (the known vectors and random
// round trips per family and variant), the settings blocks per identity class and the variant tables.
#include <gtest/gtest.h>

#include <random>

#include "devices/e1_board/lys_mapper_codec.h"
#include "devices/e1_board/lys_settings_codec.h"
#include "devices/e1_board/lys_variants.h"

using namespace devices::lys;

namespace {

TEST(LysMapper4, KnownVectors) {
  LysImage img;
  GroupFlags groups{};
  // Conference at timeslot 5 of mapper 2 on an ordinary board: 5 * 4 + 2 + 128.
  img.at(2, 5).kind = kConference;
  auto p = encodeMapper4(img, groups, 2, 22);
  ASSERT_EQ(p.size(), 32u);
  EXPECT_EQ(p[5], 150);
  LysImage back;
  ASSERT_TRUE(decodeMapper4(back, groups, 2, 22, p));
  EXPECT_EQ(back.at(2, 5).kind, kConference);
  EXPECT_EQ(back.at(2, 5).arg, 19);

  // Group 29 on timeslot 3 of mapper 0 of a ЛЮС-Т74 board: 29 + 131 and a 72-byte payload; mapper 3 stays 32.
  LysImage t74;
  t74.at(0, 3) = {kConference, 29, 0, 0};
  groups[5][0] = groups[5][1] = groups[5][11] = 1;
  p = encodeMapper4(t74, groups, 0, 10);
  ASSERT_EQ(p.size(), 72u);
  EXPECT_EQ(p[3], 160);
  EXPECT_EQ(p[32 + 5 * 4 + 0], 4 + 2);
  EXPECT_EQ(p[32 + 5 * 4 + 3], 1);
  EXPECT_EQ(encodeMapper4(t74, groups, 3, 10).size(), 32u);
  GroupFlags readGroups{};
  LysImage t74back;
  ASSERT_TRUE(decodeMapper4(t74back, readGroups, 0, 10, p));
  EXPECT_EQ(t74back.at(0, 3).arg, 29);
  EXPECT_EQ(readGroups, groups);
  // A 32-byte reply is short for a group board's mapper 0 and changes nothing.
  p.resize(32);
  LysImage untouched;
  EXPECT_FALSE(decodeMapper4(untouched, readGroups, 0, 10, p));
  EXPECT_EQ(untouched, LysImage{});

  // Timeslot 16 read as 0 is blocked; a settings block with byte 2 bit 4 clear makes it signalling again.
  std::vector<std::uint8_t> zero(32, 0);
  LysImage z;
  ASSERT_TRUE(decodeMapper4(z, groups, 0, 22, zero));
  EXPECT_EQ(z.at(0, 16).kind, kBlocked);
  std::array<std::uint8_t, 8> block{0, 0, 0xE0, 0, 0, 0, 0, 0};
  LysControls c;
  applySettings4(block, 22, c, z);
  EXPECT_EQ(z.at(0, 16).kind, kSignalling);
  EXPECT_NE(z.at(1, 16).kind, kSignalling);
}

TEST(LysMapper2, KnownVectors) {
  LysImage img;
  CodingFlags coding{};
  // Timeslot 7 of 1E1 to channel 3 of 2ИКМ-15: 3 * 8 + 2 in byte 7 of mapper 0.
  img.at(0, 7) = {kCross, peerArg(2, 3), 0, 0};
  img.at(2, 3) = {kCross, peerArg(0, 7), 0, 0};
  EXPECT_EQ(encodeMapper2(img, coding, 0)[7], 26);
  // Coded channel 4 of 1ИКМ-15 to timeslot 9 of 2E1: 128 + 9 * 4 + 3 in byte 8 of mapper 1.
  img.at(1, 4) = {kCross, peerArg(3, 9), 0, 0};
  coding[0][4] = 1;
  auto p = encodeMapper2(img, coding, 1);
  EXPECT_EQ(p[8], 167);
  // Channel 15 of 1ИКМ-15 is byte 30.
  img.at(1, 15).kind = kEthernet2;
  p = encodeMapper2(img, coding, 1);
  EXPECT_EQ(p[30], 2);
  LysImage back;
  CodingFlags backCoding{};
  ASSERT_TRUE(decodeMapper2(back, backCoding, 1, p));
  EXPECT_EQ(back.at(1, 4).kind, kCross);
  EXPECT_EQ(back.at(1, 4).arg, peerArg(3, 9));
  EXPECT_EQ(backCoding[0][4], 1);
  EXPECT_EQ(back.at(1, 15).kind, kEthernet2);
  EXPECT_FALSE(decodeMapper2(back, backCoding, 1, std::span(p).first(31)));
}

// A loop on an ИКМ-15 channel reads back as a loop, and a cross-connection to channel c / 2 of the same
// ИКМ-15 mapper reads back as that cross-connection (the loop code carries the byte position both ways).
TEST(LysMapper2, IkmLoopAndHalfChannelCrossAreDistinct) {
  for (std::size_t m : {1u, 2u})
    for (std::size_t c = 1; c < 16; ++c) {
      LysImage img;
      CodingFlags coding{};
      img.at(m, c).kind = kLoop;
      LysImage back;
      ASSERT_TRUE(decodeMapper2(back, coding, m, encodeMapper2(img, coding, m)));
      EXPECT_EQ(back.at(m, c).kind, kLoop) << m << "/" << c;
      if (c < 2) continue;
      LysImage x;
      x.at(m, c) = {kCross, peerArg(m, c / 2), 0, 0};
      LysImage xb;
      ASSERT_TRUE(decodeMapper2(xb, coding, m, encodeMapper2(x, coding, m)));
      EXPECT_EQ(xb.at(m, c).kind, kCross) << m << "/" << c;
      EXPECT_EQ(xb.at(m, c).arg, peerArg(m, c / 2));
    }
}

// Random images of cells a board can hold, and what a read gives back for each.
struct RandomImages {
  std::mt19937 rng{12345};
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
};

TEST(LysMapper4, RandomRoundTrips) {
  RandomImages r;
  for (std::uint16_t variant : {22, 10, 70}) {
    const bool group = isGroupVariant(variant);
    for (int round = 0; round < 40; ++round) {
      LysImage img, expect;
      GroupFlags groups{}, back{};
      for (auto& g : groups)
        for (auto& f : g) f = std::uint8_t(r.pick(2));
      for (std::size_t m = 0; m < 4; ++m)
        for (std::size_t t = 1; t < 32; ++t) {
          static const std::uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11};
          LysCell c{kinds[r.pick(10)], 0, std::uint8_t(r.pick(256)), std::uint8_t(r.pick(256))};
          LysCell e = c;
          if (c.kind == kCross) {
            const std::size_t pm = r.pick(4), ps = 1 + r.pick(31);
            c.arg = e.arg = peerArg(pm, ps);
            if (pm == m && ps == t) e.kind = kLoop;
          } else if (c.kind == kConference) {
            c.arg = group ? std::uint8_t(r.pick(30)) : 0;
            e.arg = group ? c.arg : std::uint8_t(t * 4 + m - 3);
          } else if (c.kind == 0 || c.kind == kSignalling) {
            e.kind = kBlocked;
          }
          img.at(m, t) = c;
          expect.at(m, t) = e;
        }
      LysImage got = img;  // bytes 2 and 3 are kept from what the image held
      for (std::size_t m = 0; m < 4; ++m) {
        const auto p = encodeMapper4(img, groups, m, variant);
        ASSERT_TRUE(decodeMapper4(got, back, m, variant, p));
      }
      EXPECT_EQ(got, expect) << variant;
      if (group) {
        EXPECT_EQ(back, groups);
      }
    }
  }
}

TEST(LysMapper2, RandomRoundTrips) {
  RandomImages r;
  for (int round = 0; round < 60; ++round) {
    LysImage img, expect;
    CodingFlags coding{}, back{};
    for (std::size_t m = 0; m < 4; ++m) {
      const bool onIkm = m == 1 || m == 2;
      for (std::size_t t = 1; t < (onIkm ? 16u : 32u); ++t) {
        static const std::uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7};
        LysCell c{kinds[r.pick(8)], 0, 7, 9};
        LysCell e = c;
        if (c.kind == kCross) {
          const std::size_t pm = r.pick(4);
          const std::size_t ps = 1 + r.pick((pm == 1 || pm == 2) ? 15 : 31);
          c.arg = e.arg = peerArg(pm, ps);
          if (pm == m && ps == t) e.kind = kLoop;
          if (onIkm && e.kind == kCross) coding[m - 1][t] = std::uint8_t(r.pick(2));
        } else if (c.kind == 0 || c.kind == kSignalling) {
          e.kind = kBlocked;
        }
        img.at(m, t) = c;
        expect.at(m, t) = e;
      }
    }
    LysImage got = img;
    for (std::size_t m = 0; m < 4; ++m) ASSERT_TRUE(decodeMapper2(got, back, m, encodeMapper2(img, coding, m)));
    EXPECT_EQ(got, expect);
    EXPECT_EQ(back, coding);
  }
}

// Every control a block carries for an identity class survives encode and apply; those it does not carry
// come back as they were.
TEST(LysSettings4, RoundTripPerIdentityClass) {
  std::mt19937 rng(7);
  for (std::uint8_t id : {1, 22, 5, 43, 70}) {
    for (int round = 0; round < 20; ++round) {
      LysControls c;
      for (auto& f : c.flag) f = rng() & 1;
      c.sync = int(rng() % 6);
      LysImage img;
      for (std::size_t m = 0; m < 4; ++m) img.at(m, 16).kind = (rng() & 1) ? kSignalling : kCross;
      std::array<std::uint8_t, 8> block{};
      encodeSettings4(c, img, id, block);
      LysControls back;  // all off
      LysImage imgBack;
      for (std::size_t m = 0; m < 4; ++m) imgBack.at(m, 16).kind = kCross;
      applySettings4(block, id, back, imgBack);
      EXPECT_EQ(back.sync, c.sync);
      for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(imgBack.at(m, 16).kind, img.at(m, 16).kind);
      std::array<std::uint8_t, 8> again{};
      encodeSettings4(back, imgBack, id, again);
      EXPECT_EQ(again, block) << int(id);
      for (Flag f : {fConf0, fConf11, fCrc3, fLoop4, fEth1, fEth2}) EXPECT_EQ(back[f], c[f]) << int(id);
      EXPECT_EQ(back[fAmi2], (hasLineCodeBits(id) || id == 5) && c[fAmi2]) << int(id);
      EXPECT_EQ(back[fNineBit], hasDataConference(id) && c[fNineBit]);
      EXPECT_EQ(back[fMon3], id == 5 && c[fMon3]);
      EXPECT_EQ(back[fInvDcd2], id == 5 && c[fInvDcd2]);
      EXPECT_EQ(back[fOnDsr1], (id == 5 || id == 43) && c[fOnDsr1]);
    }
  }
  // Byte 7 outside the two-port V.35 board is kept as it was.
  std::array<std::uint8_t, 8> block{0, 0, 0, 0, 0, 0, 0, 0x5A};
  encodeSettings4(LysControls{}, LysImage{}, 22, block);
  EXPECT_EQ(block[7], 0x5A);
  LysControls mon;
  mon[fMon2] = true;
  encodeSettings4(mon, LysImage{}, 5, block);
  EXPECT_EQ(block[7], 0x52);
}

TEST(LysSettings2, RoundTripAndLineCodes) {
  std::mt19937 rng(9);
  for (int round = 0; round < 30; ++round) {
    LysControls c;
    for (Flag f : {fConf0, fConf7, fCrc1, fCrc4, fLoop2, fAmi1, fAmi4, fEth1, fEth2, fOff6131, fOff1k2, fScr1, fScr2})
      c[f] = rng() & 1;
    c.sync = int(rng() % 6);
    c.ikmCode = {IkmCode(rng() % 3), IkmCode(rng() % 3)};
    std::array<std::uint8_t, 7> block{};
    encodeSettings2(c, LysImage{}, block);
    LysControls back;
    LysImage img;
    applySettings2(block, back, img);
    EXPECT_EQ(back, c);
  }
  // Synchronisation source 5 checks the external source; ComboBox5 item 2 is byte 3 bit 4.
  std::array<std::uint8_t, 7> block{0, 0, 0xF0, 5 | 0x10, 0x40, 0, 0};
  LysControls c;
  LysImage img;
  applySettings2(block, c, img);
  EXPECT_EQ(c.sync, 5);
  EXPECT_EQ(c.ikmCode[0], IkmCode::Ami);
  EXPECT_EQ(c.ikmCode[1], IkmCode::Hdb3);
  // No source selected keeps byte 3.
  c.sync = -1;
  std::array<std::uint8_t, 7> keep{0, 0, 0, 3, 0, 0, 0};
  encodeSettings2(c, img, keep);
  EXPECT_EQ(keep[3] & 7, 3);
}

TEST(LysSettings, Interlocks) {
  LysControls c;
  c[fLoop2] = true;
  c.sync = 3;
  EXPECT_FALSE(c.syncEnabled(1));
  EXPECT_TRUE(c.syncEnabled(0));
  EXPECT_FALSE(c.loopEnabled(2));
  EXPECT_TRUE(c.loopEnabled(1));
}

TEST(LysVariants, FourE1Table) {
  const common::Addr4 addr{10, 200, 3, 255};
  struct Case {
    LysIdentity id;
    const char* text;
  } cases[] = {
      {{5, 3, 1, 0}, "Конфигурирование платы ЛЮС-T-V.35 версия 1.03"},
      {{22, 1, 0, 5}, "Конфигурирование платы QY-43 версия 1.05"},
      {{36, 2, 1, 3}, "Конфигурирование платы QY-46 версия 2.13 (4 потока Е1)"},
      {{10, 0, 0, 0}, "Конфигурирование платы ЛЮС-T74-1xEth"},
      {{4, 0, 0, 0}, "Тип платы не опознан"},
      {{6, 0, 0, 0}, "Тип платы не опознан"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setUpVariant4(c.id, "Плата", addr).caption,
              std::string(c.text) + " [Плата], адрес: [10.200.3.255]");
  const auto v35 = setUpVariant4({5, 3, 1, 0}, "", addr);
  EXPECT_FALSE(v35.lineCodes);
  EXPECT_TRUE(v35.N13);
  EXPECT_EQ(v35.Ethernet21Text, "V.35 2");
  EXPECT_TRUE(setUpVariant4({5, 3, 2, 0}, "", addr).monitoring);
  const auto t74 = setUpVariant4({10, 0, 0, 0}, "", addr);
  EXPECT_TRUE(t74.N2);
  EXPECT_FALSE(t74.N17);
  EXPECT_FALSE(t74.Ethernet11);
  EXPECT_TRUE(t74.Ethernet21);
  const auto qy43 = setUpVariant4({22, 1, 0, 5}, "", addr);
  EXPECT_EQ(qy43.duplexCaption, " Фильтрация ");
  EXPECT_FALSE(qy43.Ethernet21);
  EXPECT_TRUE(qy43.lineCodes);
  const auto unknown = setUpVariant4({4, 0, 0, 0}, "", addr);
  EXPECT_FALSE(unknown.recognised);
  const LysVariant4 defaults;
  EXPECT_EQ(unknown.Ethernet11, defaults.Ethernet11);
  EXPECT_EQ(unknown.N13, defaults.N13);
  EXPECT_EQ(unknown.lineCodes, defaults.lineCodes);
  const auto one = setUpVariant4({43, 0, 0, 0}, "", addr);
  EXPECT_FALSE(one.v35Port2);
  EXPECT_FALSE(one.Eth21);
  EXPECT_TRUE(setUpVariant4({70, 0, 0, 0}, "", addr).dataChannel);
}

TEST(LysVariants, TwoE1TableAndErrorCaptions) {
  const common::Addr4 addr{1, 2, 3, 4};
  const auto v = setUpVariant2({36, 1, 7, 2}, "Б", addr);
  EXPECT_EQ(v.caption, "Конфигурирование платы ЧЮ-46 версия 1.02 (2 потока Е1 + 2 потока ИКМ-15) [Б], адрес: [1.2.3.4]");
  EXPECT_TRUE(v.scr1);
  EXPECT_FALSE(v.scr2);
  EXPECT_TRUE(v.ikmAmi);
  EXPECT_TRUE(v.e1Codes);
  EXPECT_EQ(v.duplexCaption, "Фильтрация");
  EXPECT_EQ(setUpVariant2({29, 1, 2, 3}, "", addr).caption.rfind("Конфигурирование платы ЛЮС-62 версия 1.23", 0), 0u);
  EXPECT_FALSE(setUpVariant2({29, 1, 2, 3}, "", addr).gbCoding);
  EXPECT_FALSE(setUpVariant2({99, 0, 0, 0}, "", addr).recognised);
  EXPECT_EQ(errorWindowCaption(0x0122, true), "Ошибки, плата ЧЮ-43");
  EXPECT_EQ(errorWindowCaption(67, true), "Ошибки, плата ЧЮ-40");
  EXPECT_EQ(errorWindowCaption(67, false), "Ошибки, плата ЛЮС-Т ???");
  EXPECT_EQ(errorWindowCaption(6, true), "Ошибки, плата ЛЮС-Т ???");
}

}  // namespace
