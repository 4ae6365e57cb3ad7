// Configuration editing without a screen: the options bytes both ways with their clamps, the variant
// selections and their codes, and the write question's VIP warning.
#include <gtest/gtest.h>

#include "devices/dts/fnu83m_edit.h"

using namespace devices::dts;

TEST(Fnu83mEdit, OptionsBytesBothWays) {
  Fnu83mConfig s;
  s[22] = 0x8F;
  s[23] = 6;
  s[24] = 24;
  const FnuOptions o = optionsFromRecord(s);
  EXPECT_EQ(o.clients, 16);
  EXPECT_TRUE(o.unavailableSignal && o.dpOff && o.protect1 && o.protect2);
  EXPECT_EQ(o.protect1Time, 6);
  EXPECT_EQ(o.protect2Time, 24);
  Fnu83mState st;
  st.station = s;
  applyOptions(st, o);
  EXPECT_EQ(st.station[22], 0x8F);
  EXPECT_EQ(st.maxSubscribers, 16);

  const struct {
    FnuOptions in;
    std::uint8_t b22, b23, b24;
    int max;
  } kCases[] = {
      {{8, false, false, false, false, 16, 16}, 0x00, 16, 16, 8},
      {{9, false, true, false, true, 10, 12}, 0x15, 10, 12, 9},
      {{20, true, false, true, false, 3, 40}, 0x8A, 6, 24, 16},  // out of the controls' ranges
      {{2, false, false, false, false, 16, 16}, 0x00, 16, 16, 8},
  };
  for (const auto& c : kCases) {
    applyOptions(st, c.in);
    EXPECT_EQ(st.station[22], c.b22);
    EXPECT_EQ(st.station[23], c.b23);
    EXPECT_EQ(st.station[24], c.b24);
    EXPECT_EQ(st.maxSubscribers, c.max);
  }
  // A byte 22 naming more than 16 subscribers shows 16; times outside 6-24 show at the ends.
  s[22] = 0xF0;
  s[23] = 0;
  EXPECT_EQ(optionsFromRecord(s).clients, 16);
  EXPECT_EQ(optionsFromRecord(s).protect1Time, 6);
  EXPECT_EQ(protectTimeText(16), "Отключение через 16 сек");
}

TEST(Fnu83mEdit, VariantSelectionsAndCodes) {
  Fnu83mConfig s, a;
  s[0] = 0x01;  // ФНУ83СР
  s[1] = 0x01;  // cassette
  s[2] = 2;
  s[3] = 2;
  s[4] = 2;
  a[0] = 0x10;  // ФНУ83ВР
  a[1] = 0x20;  // sealed
  a[5] = 0x10;  // payphone protection
  FnuVariantModel m;
  m.refresh(s, a);
  EXPECT_EQ(m.stationCode(), "ФНУ83СР-К-ЧР8-ЯЮ8-Eth");
  EXPECT_EQ(m.remoteCode(), "ФНУ83ВР-Г-ЧТ8-ЯЮ8-Eth-Т");
  // Subscriber and trunk options together stay at most 4: the other group gives way.
  m.select(kClient, 4);
  EXPECT_EQ(m.index[kSL], 0);
  m.select(kSL, 3);
  EXPECT_EQ(m.index[kClient], 1);
  m.select(kPort, 7);  // no such item
  EXPECT_EQ(m.index[kPort], 2);
  // A record value no item stands for selects none.
  s[4] = 9;
  m.refresh(s, a);
  EXPECT_EQ(m.index[kPort], -1);
  EXPECT_EQ(m.stationCode(), "ФНУ83СР-К-ЧР8-ЯЮ8");
}

TEST(Fnu83mEdit, WriteQuestionWarnsOfFreeVipChannelsOnly) {
  Fnu83mConfig s;
  setDefaultRecord(s);
  s[16] = 3;
  s[6] = 2;
  s[7] = 0;
  const std::string tail = "При записи конфигурации в устройство все разговоры абонентов оборвутся!\n\n"
                           "Продолжить запись конфигурации в устройство?";
  const std::string withFree = writeQuestionText(s);
  EXPECT_EQ(withFree.rfind("Не все VIP-каналы в DSL-линии заняты VIP-абонентами.\n", 0), 0u);
  EXPECT_TRUE(withFree.ends_with(tail));
  EXPECT_EQ(s[16], 3);  // the question changes nothing
  s[8] = 5;
  EXPECT_EQ(writeQuestionText(s), tail);
  // A slot above 15 other than 0xFF is free.
  s[8] = 0x20;
  EXPECT_NE(writeQuestionText(s), tail);
}
