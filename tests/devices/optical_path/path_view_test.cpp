// The unit state view: G.826 ratios and durations of the optical line and E1 rows, the counter column chosen
// by the line flags, ports out of service, status texts and the two-colour indicator.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "devices/optical_path/unit_view.h"

using namespace devices::jupath;

namespace {

UnitInfoRecord juViewInfo(std::uint8_t inService, std::uint8_t loopByte = 0, std::uint8_t alarm = 0) {
  UnitInfoRecord i;
  i.raw[17] = inService;
  i.raw[18] = loopByte;
  i.raw[19] = alarm;
  return i;
}

TEST(JuPathView, OpticalLineRatiosAndTimes) {
  struct Case {
    const char* what;
    std::uint32_t es, ses, bbe, uas, total;
    UnitRatioLabels esr, sesr, bber;
    std::string as, uasText;
  };
  const Case cases[] = {
      {"ES 0 over AS 1000", 0, 0, 0, 0, 1000, {"1*10", "-3"}, {"1*10", "-3"}, {"6*10", "-6"}, "    00:16:40", "    00:00:00"},
      {"ES 1 over AS 1000", 1, 0, 0, 0, 1000, {"1*10", "-3"}, {"1*10", "-3"}, {"6*10", "-6"}, "    00:16:40", "    00:00:00"},
      {"AS 0", 5, 0, 5, 86400, 86400, {}, {}, {}, "    00:00:00", "001.00:00:00"},
      {"SES above AS", 5, 9, 5, 86395, 86400, {"1*10", "0"}, {"1*10", "0"}, {}, "    00:00:05", "    23:59:55"},
      {"SES = AS", 2, 1000, 9, 0, 1000, {"2*10", "-3"}, {"1*10", "0"}, {}, "    00:16:40", "    00:00:00"},
      {"BBE 500 over AS 10000", 0, 0, 500, 0, 10000, {"9*10", "-5"}, {"9*10", "-5"}, {"3*10", "-4"}, "    02:46:40",
       "    00:00:00"},
      {"ES 7 over AS 10000", 7, 0, 0, 0, 10000, {"6*10", "-4"}, {"9*10", "-5"}, {"6*10", "-7"}, "    02:46:40",
       "    00:00:00"},
  };
  for (const Case& c : cases) {
    UnitBlocks b;
    b.receivedFlags = 0x01;
    b.line = {1, 0, c.es, c.ses, c.bbe, c.uas, c.total};
    UnitViewLabels v;
    refreshUnitView(v, b, juViewInfo(0));
    EXPECT_EQ(v.line.es, std::to_string(c.es)) << c.what;
    EXPECT_EQ(v.line.esr.mantissa, c.esr.mantissa) << c.what;
    EXPECT_EQ(v.line.esr.exponent, c.esr.exponent) << c.what;
    EXPECT_EQ(v.line.sesr.mantissa, c.sesr.mantissa) << c.what;
    EXPECT_EQ(v.line.sesr.exponent, c.sesr.exponent) << c.what;
    EXPECT_EQ(v.line.bber.mantissa, c.bber.mantissa) << c.what;
    EXPECT_EQ(v.line.bber.exponent, c.bber.exponent) << c.what;
    EXPECT_EQ(v.line.as, c.as) << c.what;
    EXPECT_EQ(v.line.uas, c.uasText) << c.what;
  }
}

TEST(JuPathView, StatusTextsAndLargeCounters) {
  UnitBlocks b;
  b.receivedFlags = 0x01;
  b.line = {1, 0x01, 4294967295u, 0, 0, 0, 100};
  UnitViewLabels v;
  refreshUnitView(v, b, juViewInfo(0));
  EXPECT_EQ(v.status, "Data");
  EXPECT_EQ(v.statusAlarm, "RA");
  EXPECT_EQ(v.line.es, "4294967295");
  b.line.state = 5;  // no name: "Uknown", the alarm text as the last refresh left it
  refreshUnitView(v, b, juViewInfo(0));
  EXPECT_EQ(v.status, "Uknown");
  EXPECT_EQ(v.statusAlarm, "RA");
  b.line.state = 0;
  refreshUnitView(v, b, juViewInfo(0));
  EXPECT_EQ(v.status, "CoreAct");
  EXPECT_EQ(v.statusAlarm, "LOS");
  b.receivedFlags = 0;  // a fresh show: the row empties, the status stays
  refreshUnitView(v, b, juViewInfo(0));
  EXPECT_EQ(v.line.es, "");
  EXPECT_EQ(v.line.as, "");
  EXPECT_EQ(v.status, "CoreAct");
}

TEST(JuPathView, E1CounterColumnAndServiceBits) {
  UnitBlocks b;
  b.receivedFlags = 0x02;
  b.e1[0] = {0, 3, 500, 0, 10000, 0x02 | 0x04 | 0x08, 0x08 | 0x10};  // CRC-4 counting, HDB3, LOS and LOF
  UnitViewLabels v;
  refreshUnitView(v, b, juViewInfo(0x01));
  const UnitE1View& e = v.e1[0];
  EXPECT_EQ(e.row.bbe, "500");
  EXPECT_EQ(e.row.bber.mantissa, "3*10");
  EXPECT_EQ(e.row.bber.exponent, "-4");
  EXPECT_EQ(e.row.fas, "");
  EXPECT_EQ(e.row.code, "");
  EXPECT_EQ(e.hdb, "HDB3");
  EXPECT_EQ(e.crcIn, "Вкл");
  EXPECT_EQ(e.crcOut, "Вкл");
  EXPECT_TRUE(e.los && e.lof);
  EXPECT_FALSE(e.ais || e.ra || e.genAis);

  b.e1[0].lineFlags = 0x01;  // code counting: BBE and BBER empty, the counter under CODE
  refreshUnitView(v, b, juViewInfo(0x01));
  EXPECT_EQ(v.e1[0].row.code, "500");
  EXPECT_EQ(v.e1[0].row.bbe, "");
  EXPECT_EQ(v.e1[0].row.bber.mantissa, "");
  EXPECT_EQ(v.e1[0].hdb, "AMI");
  b.e1[0].lineFlags = 0x00;  // neither: FAS
  refreshUnitView(v, b, juViewInfo(0x01));
  EXPECT_EQ(v.e1[0].row.fas, "500");
  EXPECT_EQ(v.e1[0].crcIn, "Выкл");

  // Out of service: the row empties and the alarms grey although the block is stored.
  refreshUnitView(v, b, juViewInfo(0x00));
  EXPECT_EQ(v.e1[0].row.es, "");
  EXPECT_EQ(v.e1[0].row.fas, "");
  EXPECT_FALSE(v.e1[0].los);
  // Ports 3 and 4 wait for their own reply.
  refreshUnitView(v, b, juViewInfo(0x0F));
  EXPECT_EQ(v.e1[1].row.es, "0");
  EXPECT_EQ(v.e1[2].row.es, "");
}

TEST(JuPathView, EthernetLoopAndIndicator) {
  UnitBlocks b;
  b.receivedFlags = 0x08;
  b.eth = {0x01, 0x01};
  UnitViewLabels v;
  refreshUnitView(v, b, juViewInfo(0x10, 0x40, 0));
  EXPECT_TRUE(v.ethShown);
  EXPECT_TRUE(v.ethLinkAlarm);
  EXPECT_EQ(v.ethFilter, "Выкл");
  EXPECT_EQ(v.loopText, "Вкл");
  EXPECT_EQ(v.loopButton, "Выключить");
  EXPECT_EQ(v.left, UnitColour::Green);
  EXPECT_EQ(v.right, UnitColour::Yellow);
  refreshUnitView(v, b, juViewInfo(0x00, 0x00, 1));
  EXPECT_FALSE(v.ethShown);
  EXPECT_EQ(v.loopText, "Выкл");
  EXPECT_EQ(v.loopButton, "Включить");
  EXPECT_EQ(v.left, UnitColour::Red);
  EXPECT_EQ(v.right, UnitColour::Red);
}

}  // namespace
