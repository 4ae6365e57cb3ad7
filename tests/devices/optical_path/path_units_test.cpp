// The optical path unit list and unit poll without windows: slot silence with the configuration windows'
// visibility, the 0x80 reply's sender and length checks, button and unit captions, glyphs, and the poll cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/optical_path/UnitPoll.h"
#include "devices/optical_path/UnitSlots.h"
#include "devices/optical_path/path_codec.h"

using namespace devices::jupath;

namespace {

const Addr4 kJuDevice{10, 0, 0, 19}, kJuUnitA{10, 0, 0, 20}, kJuUnitB{10, 0, 0, 21};

// Builds the shortest list reply that is accepted, 22 bytes: the operation in byte 1, the slot in
// byte 2, the unit's address in bytes 4 to 7 and the model in byte 14. The rest stays 0.
std::vector<std::uint8_t> juListReply(std::uint8_t slot, const Addr4& unit, std::uint8_t model = 1) {
  std::vector<std::uint8_t> r(22, 0);
  r[1] = kOpUnitList;
  r[2] = slot;
  std::copy(unit.begin(), unit.end(), r.begin() + 4);
  r[14] = model;
  return r;
}

TEST(JuPathSlots, SilentUnitLosesButtonAndWindowOnTheRightTick) {
  bool configOpen = false;
  // The callback captures configOpen by reference, so changing the variable below changes what the
  // next tick sees.
  UnitSlots units([&] { return configOpen; });
  ASSERT_EQ(units.takeUnitList(juListReply(0, kJuUnitA), kJuDevice, kJuDevice), 0);
  units.setWindow(0, true);
  // With a limit of 150 the button survives 31 silent ticks and goes on the 32nd, the first tick
  // after this loop.
  for (int t = 1; t <= 31; ++t) {
    const auto a = units.tick(150);
    ASSERT_FALSE(a[0].hideButton) << t;
  }
  configOpen = true;  // the editor is open: the button goes, the window stays
  auto a = units.tick(150);
  EXPECT_TRUE(a[0].hideButton);
  EXPECT_FALSE(a[0].destroyWindow);
  EXPECT_TRUE(units.slot(0).hasWindow);
  a = units.tick(150);
  EXPECT_TRUE(a[0].hideButton);
  EXPECT_FALSE(a[0].destroyWindow);
  configOpen = false;  // the first tick after both windows closed destroys it
  // hideButton is reported on each silent tick past the limit, but destroyWindow waits for the
  // editor to close. The tick clears hasWindow itself, while present stays set: the slot is
  // silent, not forgotten.
  a = units.tick(150);
  EXPECT_TRUE(a[0].destroyWindow);
  EXPECT_FALSE(units.slot(0).hasWindow);
  EXPECT_TRUE(units.slot(0).present);
  // The next reply makes the slot live again.
  ASSERT_EQ(units.takeUnitList(juListReply(0, kJuUnitA), kJuDevice, kJuDevice), 0);
  // A reply starts the silence count again; without that the very next tick would hide the button.
  EXPECT_FALSE(units.tick(150)[0].hideButton);
}

TEST(JuPathSlots, UnitListRepliesTakenOnlyWhenSound) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    Addr4 source;
    int slot;
  };
  auto shortReply = juListReply(1, kJuUnitB);
  // Only the length is wrong here, so the refusal can have no other cause.
  shortReply.pop_back();
  const Case cases[] = {
      {"slot 0", juListReply(0, kJuUnitA), kJuDevice, 0},
      {"slot 1", juListReply(1, kJuUnitB), kJuDevice, 1},
      {"slot byte 2", juListReply(2, kJuUnitB), kJuDevice, -1},
      {"slot byte 255", juListReply(255, kJuUnitB), kJuDevice, -1},
      {"another sender", juListReply(0, kJuUnitB), kJuUnitA, -1},
      {"21 bytes", shortReply, kJuDevice, -1},
  };
  for (const Case& c : cases) {
    UnitSlots units;
    // Slot 0 is filled with unit A first. The refused replies carry unit B, so a reply stored
    // before its checks would show as a changed address or a present slot 1.
    ASSERT_EQ(units.takeUnitList(juListReply(0, kJuUnitA), kJuDevice, kJuDevice), 0);
    EXPECT_EQ(units.takeUnitList(c.data, c.source, kJuDevice), c.slot) << c.what;
    if (c.slot < 0) {  // the stored units stay
      EXPECT_EQ(units.slot(0).info.address(), kJuUnitA) << c.what;
      EXPECT_FALSE(units.slot(1).present) << c.what;
    }
  }
}

TEST(JuPathTexts, CaptionsAndGlyphs) {
  // The slot argument counts from 0 and the caption from 1. The trailing spaces are part of the
  // text.
  EXPECT_EQ(unitButtonCaption(1, 0), "ЯУ-19 (2E1\\Eth) [1]          ");
  EXPECT_EQ(unitButtonCaption(2, 1), "ЯУ-20 (2E1)      [2]          ");

  UnitInfoRecord info;
  info.raw[12] = 0x02;
  // Byte 16 is the equipment: 0x0C gives four E1 streams and Ethernet, while 0x02 further down
  // gives two streams and no Ethernet.
  info.raw[16] = 0x0C;
  EXPECT_EQ(unitWindowCaption(info, 1), "ЯУ-20 [2] ( Оптический тракт , 4 потока E1 , Ethernet (100Base-TX) )");
  // The model is the code's low four bits, 1 to 4 ЯУ-19 to ЯУ-22, in the button and the caption alike.
  struct Model {
    std::uint8_t code;
    const char *name, *button;
  };
  // Each name is tried with and without high bits: 0x13 has low bits 3 and gives ЯУ-21 just as 3
  // does. Low bits 0 and 5 lie outside 1 to 4 and give the unknown name.
  const Model models[] = {
      {1, "ЯУ-19", "ЯУ-19 (2E1\\Eth) [1]          "}, {0x11, "ЯУ-19", "ЯУ-19 (2E1\\Eth) [1]          "},
      {3, "ЯУ-21", "ЯУ-21           [1]          "},    {0x13, "ЯУ-21", "ЯУ-21           [1]          "},
      {4, "ЯУ-22", "ЯУ-22           [1]          "},    {0x14, "ЯУ-22", "ЯУ-22           [1]          "},
      {0, "ЯУ-???", "ЯУ-???           [1]          "},   {0x15, "ЯУ-???", "ЯУ-???           [1]          "},
  };
  for (const Model& m : models) {
    info.raw[12] = m.code;
    EXPECT_EQ(unitButtonCaption(m.code, 0), m.button) << int(m.code);
    // Lengths are in bytes, not letters. The name's own size plus the five ASCII characters of "
    // [1] " therefore cuts the caption at a character boundary, Cyrillic included.
    EXPECT_EQ(unitWindowCaption(info, 0).substr(0, std::string(m.name).size() + 5), std::string(m.name) + " [1] ")
        << int(m.code);
  }
  info.raw[12] = 0;
  info.raw[16] = 0x02;
  EXPECT_EQ(unitWindowCaption(info, 0), "ЯУ-??? [1] ( Оптический тракт , 2 потока E1 )");

  struct Glyph {
    std::uint8_t alarm, loopByte;
    int glyph;
  };
  // Bit 0x40 alone marks the loop: 0xBF sets every other bit and still gives glyph 2. The alarm
  // selects between 0 and 3, its absence between 2 and 1, the loop deciding within each pair.
  for (const Glyph g : {Glyph{1, 0x00, 0}, Glyph{1, 0x40, 3}, Glyph{0, 0x40, 1}, Glyph{0, 0x00, 2}, Glyph{0, 0xBF, 2}}) {
    info.raw[19] = g.alarm;
    info.raw[18] = g.loopByte;
    EXPECT_EQ(unitGlyph(info), g.glyph) << int(g.alarm) << " " << int(g.loopByte);
  }
}

TEST(JuPathPoll, CycleAndRepliesOfThisUnitOnly) {
  UnitPoll poll;
  poll.restart();
  const std::uint8_t expected[] = {kOpLineState, kOpE1Ports12, kOpE1Ports34, kOpEthernet};
  // Two rounds of five ticks show that the cycle wraps: after the empty fifth step the line state
  // is asked for again.
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (std::uint8_t op : expected) {
      const auto r = poll.tick();
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, (std::vector<std::uint8_t>{0x00, op, 0x00, 0x00}));
    }
    EXPECT_FALSE(poll.tick());  // step 4 sends nothing
  }

  std::vector<std::uint8_t> line(36, 0);
  line[1] = kOpLineState;
  line[4] = 7;  // ES = 7, little-endian
  EXPECT_FALSE(poll.take(line, kJuUnitB, kJuUnitA));  // the other unit
  EXPECT_EQ(poll.blocks().receivedFlags, 0);
  // 35 bytes from the right unit, so this refusal rests on the length alone.
  std::vector<std::uint8_t> shortLine(line.begin(), line.end() - 1);
  EXPECT_FALSE(poll.take(shortLine, kJuUnitA, kJuUnitA));
  ASSERT_TRUE(poll.take(line, kJuUnitA, kJuUnitA));
  EXPECT_EQ(poll.blocks().line.es, 7u);

  // Two header bytes and two port blocks of 22 bytes each. Port 4's block starts at 2 + 22, with
  // ES at offset 4, low byte first, and the line flags at offset 20.
  std::vector<std::uint8_t> ports(46, 0);
  ports[1] = kOpE1Ports34;
  ports[2 + 22 + 4] = 0x01;  // port 4 ES = 0x04030201
  ports[2 + 22 + 5] = 0x02;
  ports[2 + 22 + 6] = 0x03;
  ports[2 + 22 + 7] = 0x04;
  ports[2 + 22 + 20] = 0x08;
  ASSERT_TRUE(poll.take(ports, kJuUnitA, kJuUnitA));
  EXPECT_EQ(poll.blocks().e1[3].es, 0x04030201u);
  EXPECT_EQ(poll.blocks().e1[3].lineFlags, 0x08);
  std::vector<std::uint8_t> eth{0x00, kOpEthernet, 0, 1};  // 4 bytes: short
  EXPECT_FALSE(poll.take(eth, kJuUnitA, kJuUnitA));
  eth.push_back(1);
  ASSERT_TRUE(poll.take(eth, kJuUnitA, kJuUnitA));
  // Line state 0x01, ports 3 and 4 0x04 and Ethernet 0x08 make 0x0D. Bit 0x02 is missing because
  // no reply for ports 1 and 2 was taken, and refused replies set nothing.
  EXPECT_EQ(poll.blocks().receivedFlags, 0x0D);
  poll.restart();  // a new show: nothing received, the blocks kept
  EXPECT_EQ(poll.blocks().receivedFlags, 0);
  EXPECT_EQ(poll.blocks().line.es, 7u);
}

}  // namespace
