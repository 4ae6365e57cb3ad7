// Model names at their type and version boundaries, display names, error texts and conversions.
#include "common/device_names.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/cp1251.h"

using namespace common;

namespace {
// Only the three fields that choose a model are set; the rest of the record keeps its defaults.
// The name comes back in Windows-1251, so it is converted to UTF-8 here to compare directly with
// the literals in the tests.
std::string model(std::uint16_t type, std::uint16_t hw = 0, std::uint16_t sw = 0) {
  DeviceRecord r;
  r.type_code = type;
  r.hw_version = hw;
  r.sw_version = sw;
  return cp1251ToUtf8(GetDeviceModelName(r));
}
}  // namespace

TEST(DeviceModelNames, BoundariesOfTypeAndVersion) {
  struct Case { std::uint16_t type, hw, sw; const char* text; };
  const Case cases[] = {
      {0, 0, 0, "???"}, {10, 0, 0, "???"}, {15, 0, 0, "???"}, {22, 0, 0, "???"}, {24, 0, 0, "???"},
      {31, 0, 0, "???"}, {33, 0, 0, "???"}, {40, 0, 0, "???"}, {0xFFFF, 0, 0, "???"},
      {1, 0, 0, "ЩЮ-007"},
      {2, 0x4F, 0, "ЯХ-24"}, {2, 0x50, 0, "ЯХ-25"}, {2, 0x60, 0, "ЯХ-25"}, {2, 0x61, 0, "ЯХ-32"},
      {2, 0x0150, 0, "ЯХ-25"},  // only the low byte chooses
      {7, 61, 0, "КЮ-84"}, {7, 64, 3, "KY-86"}, {7, 64, 4, "KY-88"}, {7, 65, 0x0104, "KY-89"},
      {7, 70, 6, "Блок КЮ89"}, {7, 70, 7, "Блок КЮ???"}, {7, 71, 11, "Блок КЮ88"}, {7, 71, 10, "Блок КЮ???"},
      {7, 66, 0, "KY-???"},
      {8, 2, 0, "ЛЮС-Т 1xEth"}, {8, 39, 0, "ЛЮС-Т-1xEth"}, {8, 6, 0, "ЛЮС-Т ???"}, {8, 80, 0, "ЧЮ-50"},
      {8, 81, 0, "ЛЮС-Т ???"},
      {11, 0x3F, 0, "ФНУ-83C"}, {11, 0x40, 0, "ФНУ-83 ???"}, {11, 0x7F, 0, "ФНУ-83 ???"}, {11, 0x80, 0, "ФНУ-83В"},
      {14, 1, 0, "ЯЧ-28"}, {14, 0x0002, 0, "ЯЧ-29"}, {14, 0x0102, 0, "ЯЧ-29М"}, {14, 0x0402, 0, "ЯЧ-31М"},
      {14, 0x0502, 0, "ЯЧ-29"}, {14, 4, 0, "ЯЧ-31"}, {14, 5, 0, "ЯЧ-???"},
      {16, 0, 0x1001, "ЯШ-62"}, {16, 0, 0x1401, "ЯШ-62"}, {16, 0, 0x1002, "ЯШ-61"},
      {18, 0x0102, 0x0103, "Блок ЦТ-73-1"}, {18, 0x0202, 0x1402, "Плата ЦТ-73-2"}, {18, 2, 0x0102, "Плата ЦТ-73"},
      {19, 2, 0, "ЯУ-20"}, {19, 3, 0, "ЯУ-???"}, {25, 3, 0, "ЯУ-21"}, {25, 4, 0, "ЯУ-22"}, {25, 5, 0, "ЯУ-???"},
      {26, 3, 0, "ЖХ-47"}, {26, 0, 0, "ЖХ-???"}, {27, 1, 0, "ЮД-???"}, {27, 3, 0, "ЮД-57"},
      {29, 4, 0, "ЧЮ-51"}, {29, 5, 0, "ЧЮ-???"}, {30, 9, 0, "ЗГ-80"}, {30, 8, 0, "ЗГ-???"},
      {35, 2, 0, "ЯЧ-32"}, {35, 3, 0, "ЯЧ-???"}, {39, 0, 0, "ЯИ-08"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(model(c.type, c.hw, c.sw), c.text) << "type " << c.type << " hw " << c.hw << " sw " << c.sw;
}

TEST(DeviceModelNames, SiteControllerKindWordAndForms) {
  // A version word holds the major number in its low byte and the minor in its high byte, so
  // 0x1402 reads as 2.20. The result is 1 when the first argument is the later version, with the
  // major compared before the minor.
  EXPECT_EQ(ZtIsFirmwareBelow(0x0103, 0x1402), 1);  // major 3 > 2
  EXPECT_EQ(ZtIsFirmwareBelow(0x1402, 0x1402), 0);  // equal is not later
  EXPECT_EQ(ZtIsFirmwareBelow(0x1502, 0x1402), 1);  // same major, later minor
  EXPECT_EQ(ZtIsFirmwareBelow(0xFF01, 0x1402), 0);  // lower major wins over any minor
  // The last argument picks the form: 2 gives the kind word, 3 the model and 9 both. The first
  // word is the software version and the second the hardware version, whose high byte 1 or 2 adds
  // the "-1" or "-2" suffix; 3 adds none.
  EXPECT_EQ(cp1251ToUtf8(ZtModelName(0x0103, 0x0102, 2)), "Блок");
  EXPECT_EQ(cp1251ToUtf8(ZtModelName(0x0003, 0x0102, 2)), "Плата");  // later, but bit 8 clear
  EXPECT_EQ(cp1251ToUtf8(ZtModelName(0x0103, 0x0202, 3)), "ЦТ-73-2");
  EXPECT_EQ(cp1251ToUtf8(ZtModelName(0x0103, 0x0302, 9)), "Блок ЦТ-73");
}

TEST(DeviceModelNames, DisplayBlockAndInterfaceNames) {
  DeviceRecord r;
  r.type_code = 3;
  EXPECT_EQ(cp1251ToUtf8(GetDeviceDisplayName(r)), "ЖХ-42 []");
  r.setName(utf8ToCp1251("Узел 5"));
  EXPECT_EQ(cp1251ToUtf8(GetDeviceDisplayName(r)), "ЖХ-42 [Узел 5]");
  // Without has_blocks the fallback text is returned; with it set, a block_kind that has no name,
  // such as 4 below, gives the same text.
  EXPECT_EQ(cp1251ToUtf8(GetPolledBlockKindName(r)), "Блок???");
  r.has_blocks = 1;
  r.block_kind = 17;
  EXPECT_EQ(cp1251ToUtf8(GetPolledBlockKindName(r)), "ФНУ-83М");
  r.block_kind = 4;
  EXPECT_EQ(cp1251ToUtf8(GetPolledBlockKindName(r)), "Блок???");
  EXPECT_EQ(GetInterfaceKindName(2), "RS232C - Master");
  EXPECT_EQ(cp1251ToUtf8(GetInterfaceKindName(0)), "Неизвестен");
  // This check goes by the type code alone, while the block name above came from the record's own
  // fields although its type is 3.
  EXPECT_TRUE(HasPolledBlocks(11));
  EXPECT_FALSE(HasPolledBlocks(3));
}

TEST(DeviceModelNames, NodeRequestErrorTexts) {
  EXPECT_EQ(cp1251ToUtf8(GetNodeRequestErrorText(10)), "Устройство не отвечает");
  EXPECT_EQ(cp1251ToUtf8(GetNodeRequestErrorText(25)), "Произошла замена сканируемого устройства");
  // Gaps between known codes, zero and negatives share one fallback text.
  for (int code : {0, 13, 17, 24, -1})
    EXPECT_EQ(cp1251ToUtf8(GetNodeRequestErrorText(code)), "Неопознанная ошибка") << code;
}

TEST(SharedConversions, HasDotHumidityAndLevel) {
  EXPECT_EQ(HasDot(""), 0);
  EXPECT_EQ(HasDot("a.b"), 1);
  EXPECT_EQ(HasDot("abc"), 0);
  EXPECT_EQ(HasDot(nullptr), 0);
  float h = 0, t = 6500;  // 25 degrees
  // Both arguments are converted in place, raw value in and physical value out, so t has to be
  // reloaded with 6500 before each further call.
  ConvertHumidityTemperature(&h, &t);
  EXPECT_FLOAT_EQ(t, 25.0f);
  EXPECT_FLOAT_EQ(h, 0.1f);
  h = 100000;  // the quadratic falls negative far out: clamped up to 0.1
  t = 6500;
  ConvertHumidityTemperature(&h, &t);
  EXPECT_FLOAT_EQ(h, 0.1f);
  h = 7000;  // near the quadratic's top: above 100, clamped down
  t = 6500;
  ConvertHumidityTemperature(&h, &t);
  EXPECT_FLOAT_EQ(h, 100.0f);
  // code 0: x = 120; output 20*log10(120) - 93.226 = -51.6
  EXPECT_EQ(cp1251ToUtf8(LevelCodeToDbText(0, 0)), " -51.6 дБ");
  // The number is right-aligned in six characters with one decimal, hence the leading blanks.
  EXPECT_EQ(cp1251ToUtf8(LevelCodeToDbText(1, 0)), "  44.7 дБ");
}
