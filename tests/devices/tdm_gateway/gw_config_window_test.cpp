// The gateway editor without a device: its grids (draw, in-place editors, commit), the network page's commit,
// the checks before a write and the two link dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <filesystem>
#include <vector>

#include <unistd.h>

#include "common/ByteReader.h"
#include "devices/common/device_dialogs.h"
#include "devices/tdm_gateway/TwndHN45_config.h"
#include "devices/tdm_gateway/gw_cfg_file.h"
#include "devices/tdm_gateway/gw_cfg_frames.h"
#include "devices/tdm_gateway/gw_link_dialogs.h"
#include "support/window_checks.h"

using namespace devices::gw;

namespace {

// Catches message texts in place of modal boxes. The sink points to this object, so it is declared
// before the window under test and outlives it; the destructor puts an empty sink back so that
// later tests do not call into a dead object. Questions are answered yes and not recorded.
struct GwCfgBoxes {
  std::vector<QString> texts;
  GwCfgBoxes() {
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { texts.push_back(t); },
                            [](const QString&, const QString&) { return true; }});
  }
  ~GwCfgBoxes() { devices::setDialogSink({}); }
};

// Chooses an item in the editor over a cell, so openEditor has to run first to fill the list. The
// text must match exactly, spaces and case included. A missing item ends just this helper, not the
// test.
void gwCfgPick(GwCfgGridFrame& f, const QString& item) {
  auto* cb = f.findChild<QComboBox*>("cbEdit");
  const int i = cb->findText(item);
  ASSERT_GE(i, 0) << item.toStdString();
  // Qt emits activated for a user's choice, not for setCurrentIndex, so the signal is sent by
  // hand. The box's current index does not move; the choice is in the index passed here.
  emit cb->activated(i);
}

// Writes a link into a slot in working form: numbers little-endian, iface counted from 0, bit n of
// the mask for timeslot n, jitter values in microseconds. Bytes it does not set keep what the slot
// held.
void gwCfgAddLink(GwModel& m, std::size_t slot, std::uint16_t id, std::uint8_t iface, std::uint8_t type,
                  std::uint32_t mask) {
  std::uint8_t* l = m.linkAt(slot);
  l[link::kState] = link::kStateOn;
  l[link::kType] = type;
  l[link::kIface] = iface;
  const std::uint8_t ip[4] = {10, 0, 0, std::uint8_t(slot + 1)};
  std::memcpy(l + link::kRemoteIp, ip, 4);
  common::storeU16Le(l + link::kId, id);
  common::storeU32Le(l + link::kTsMask, mask);
  common::storeU16Le(l + link::kPacketSize, 200);
  common::storeU32Le(l + link::kJbMax, 100000);
}

TEST(GwCfgGrids, SwitchRateTypedAndCommitted) {
  GwModel m;
  m.setDefaults();
  TfTDMoP_cfg_switch f;
  // The mask has bits 0-7, 25 and 26 set: ten ports, so ten rows below the title row. The low bits
  // fill rows 1-8 and the two high ones become the SFP rows 9 and 10.
  f.draw(m, 0x060000FF, "SFP1");
  ASSERT_EQ(f.grid()->rowCount(), 11);
  EXPECT_EQ(f.text(9, 0), "SFP1");
  EXPECT_EQ(f.text(10, 0), "SFP2");
  // The commit writes the masks of the present ports only; a rate word without its limit becomes 0.
  GwModel back = m;
  f.commit(back);
  EXPECT_EQ(back.swWord(sw::kAutoNeg), 0x060000FFu);
  EXPECT_EQ(back.swWord(sw::kDuplex), 0u);
  EXPECT_EQ(back.swWord(sw::kRate), 0u);
  EXPECT_EQ(back.swWord(sw::kFlow), 0x060000FFu);

  // A typed K counts 1024, so 64K is 65536 bit/s and just reaches rate code 1, which shows as 65;
  // 64000 falls below it and turns the limit off. 150M stops at 100 in row 1, while in SFP row 9
  // it falls between the steps 144 and 152 and takes the lower.
  struct Case {
    int row;
    const char* typed;
    const char* shown;
  } cases[] = {{1, "64K", "65 Кбит/c"}, {1, "64000", "выкл."}, {1, "150M", "100 Мбит/c"}, {9, "150M", "144 Мбит/c"}};
  for (const Case& c : cases) {
    f.rateTyped(c.row, QString::fromUtf8(c.typed));
    EXPECT_EQ(f.text(c.row, 5), QString::fromUtf8(c.shown)) << c.typed;
  }
  EXPECT_TRUE(f.text(1, 6).isEmpty());  // no limit: no buffer
  // A limit and a buffer on port 2, committed as rate word 1.
  f.rateTyped(2, "64K");
  f.openEditor(2, 6);
  gwCfgPick(f, QStringLiteral(" 18  КБ"));
  // Speed 10 on port 3: half duplex until chosen otherwise.
  f.openEditor(3, 2);
  gwCfgPick(f, "10");
  EXPECT_EQ(f.text(3, 3), "полу");
  f.openEditor(3, 3);
  gwCfgPick(f, "полный");
  f.openEditor(1, 2);
  EXPECT_EQ(f.findChild<QComboBox*>("cbEdit")->count(), 3);  // "1000" only on the optical ports
  f.commit(back);
  // Rate words are four bytes apart, so port 2 is at kRate + 4. The word joins the on flag, the
  // buffer code in bits 8-10 and the rate code in the low byte.
  EXPECT_EQ(back.swWord(sw::kRate + 4), sw::kRateOn | (2u << 8) | gwCodeFromRate(65536));
  // Port 3 is bit 2 in these words. Choosing a speed turned its autonegotiation off, full duplex
  // set its bit, and speed 10 left the speed bit clear.
  EXPECT_EQ((back.swWord(sw::kAutoNeg) >> 2) & 1, 0u);
  EXPECT_EQ((back.swWord(sw::kDuplex) >> 2) & 1, 1u);
  EXPECT_EQ((back.swWord(sw::kSpeed) >> 2) & 1, 0u);
}

// What the device gave and the grids cannot name survives a draw and a commit: a rate buffer code above 5 shows
// "???" and keeps its bits 8-10; an identifier above 32767 shows unsigned.
TEST(GwCfgGrids, UnnamedBufferAndLargeIdentifierKept) {
  GwModel m;
  m.setDefaults();
  const std::size_t at = sw::kRate;  // port 1
  m.setSwWord(at, sw::kRateOn | (6u << 8) | gwCodeFromRate(65536));
  TfTDMoP_cfg_switch sw;
  sw.draw(m, 0x060000FF, "SFP1");
  EXPECT_EQ(sw.text(1, 6), "???");
  GwModel back = m;
  sw.commit(back);
  EXPECT_EQ(back.swWord(at), m.swWord(at));

  gwCfgAddLink(m, 0, 40000, 0, link::kCes, 0x2);
  TfrmTDMoP_cfg_links links;
  links.draw(m);
  // Read as a signed 16-bit number, 40000 would show as -25536.
  EXPECT_EQ(links.text(1, 4), "40000");
  // The target was copied before the link was added, so what its slot 0 holds now came through the
  // grid's commit.
  links.commit(back);
  EXPECT_EQ(common::loadU16Le(back.linkAt(0) + link::kId), 40000);
}

TEST(GwCfgGrids, LinkTableSatopRuleDeleteAndExtrasKept) {
  GwModel m;
  m.setDefaults();
  gwCfgAddLink(m, 0, 2000, 0, link::kSatop, 0xFFFFFFFF);
  gwCfgAddLink(m, 5, 2001, 1, link::kCes, 0x0E);
  TfrmTDMoP_cfg_links f;
  f.draw(m);
  ASSERT_EQ(f.grid()->rowCount(), 4);
  EXPECT_EQ(f.text(1, 6), "SAToP");
  EXPECT_EQ(f.text(1, 8), "0-31");
  EXPECT_EQ(f.value(2, 0), 5);

  // A new link on the SAToP link's interface: CES only, and no timeslot of the SAToP link.
  f.openEditor(3, 1);
  gwCfgPick(f, "Вкл.");
  f.setCell(3, 2, "10.0.0.9");
  f.setCell(3, 4, "3000");
  f.openEditor(3, 6);
  // Just CES is left in the list, since a SAToP link claims all 32 timeslots and the new row
  // starts on the same interface.
  EXPECT_EQ(f.findChild<QComboBox*>("cbEdit")->count(), 1);
  f.timeslotsTyped(3, "1-3");
  EXPECT_TRUE(f.text(3, 8).isEmpty());
  // Moved to interface 3, it takes its timeslots.
  f.openEditor(3, 5);
  // Interfaces are shown from 1 and stored from 0, so 3 becomes 2 in the record.
  gwCfgPick(f, "3");
  f.timeslotsTyped(3, "1-15,17-31");
  EXPECT_EQ(std::uint32_t(f.value(3, 8)), 0xFFFEFFFEu);
  // An empty timeslot list commits the link as off.
  f.timeslotsTyped(2, "");
  // The SAToP link deleted: a blank row the commit skips.
  f.openEditor(1, 1);
  gwCfgPick(f, "Удалить");
  EXPECT_TRUE(f.text(1, 2).isEmpty());

  GwModel out = m;
  // The commit packs the table: with row 1 blank, the link from slot 5 moves to slot 0, the new
  // one goes to slot 1, and slot 2 is left free.
  f.commit(out);
  const std::uint8_t* a = out.linkAt(0);
  EXPECT_EQ(common::loadU16Le(a + link::kId), 2001);
  EXPECT_EQ(a[link::kState], link::kStateOff);
  EXPECT_EQ(common::loadU16Le(a + link::kPacketSize), 200);  // kept with the link
  EXPECT_EQ(common::loadU32Le(a + link::kJbMax), 100000u);
  const std::uint8_t* b = out.linkAt(1);
  EXPECT_EQ(common::loadU16Le(b + link::kId), 3000);
  EXPECT_EQ(b[link::kState], link::kStateOn);
  EXPECT_EQ(b[link::kIface], 2);
  EXPECT_EQ(common::loadU16Le(b + link::kPacketSize), 0);  // new: the transfer gives the default
  EXPECT_EQ(out.linkAt(2)[link::kState], link::kStateFree);

  // A full table offers no blank row.
  for (std::size_t k = 0; k < kLinkCount; ++k) gwCfgAddLink(m, k, std::uint16_t(2000 + k), 0, link::kCes, 0x2);
  f.draw(m);
  EXPECT_EQ(f.grid()->rowCount(), int(kLinkCount) + 1);
}

TEST(GwCfgGrids, LinkDialogsThroughTheGrid) {
  GwModel m;
  m.setDefaults();
  gwCfgAddLink(m, 0, 2000, 0, link::kCes, 0x06);
  gwCfgAddLink(m, 1, 2001, 0, link::kCes, 0x30);
  TfrmTDMoP_cfg_links f;
  f.draw(m);
  std::uint32_t offered = 0;
  // These callbacks are static and the first one refers to a local variable, so they have to be
  // cleared before the test ends.
  TfrmTDMoP_cfg_links::setDialogsForTests(
      [&](std::uint32_t avail, std::uint32_t& sel) {
        offered = avail;
        sel = 0x300;
        return true;
      },
      [](std::uint8_t* l) {
        common::storeU16Le(l + link::kPacketSize, 500);
        return true;
      });
  f.openEditor(1, 8);
  f.findChild<QPushButton*>("btnTs")->click();
  // The offer leaves out timeslots 4 and 5, taken by the other link on this interface, but
  // includes the link's own 1 and 2 so that they can be chosen again.
  EXPECT_EQ(offered, ~0x30u);
  f.hideEditors();  // leaving the edit takes the chosen list
  EXPECT_EQ(f.text(1, 8), "8-9");
  f.openEditor(2, 9);
  TfrmTDMoP_cfg_links::setDialogsForTests({}, {});
  f.commit(m);
  EXPECT_EQ(common::loadU32Le(m.linkAt(0) + link::kTsMask), 0x300u);
  EXPECT_EQ(common::loadU16Le(m.linkAt(1) + link::kPacketSize), 500);
}

// Ports count from 0 in the model and from row 1 in the grid, so port 1 is row 2. Byte 7 goes with
// the adaptive clock mode in byte 2, so leaving that mode has to clear it.
TEST(GwCfgGrids, E1PortsDrawnAndCommitted) {
  GwModel m;
  m.setDefaults();
  std::uint8_t* p = m.portAt(1);
  p[0] = 0x02;            // local loopback
  p[1] = 0x02;            // CRC4
  p[2] = 0x01;            // adaptive
  p[3] = 7;               // kept
  common::storeU16Le(p + 4, 2000);
  p[7] = 8 | 16 | 1;      // Stratum4, switches, FLL
  m.portAt(2)[0] = 0x10;  // AMI
  TfTDMoP_cfg_e1 f;
  f.draw(m);
  EXPECT_EQ(f.text(2, 2), "Локальный");
  EXPECT_EQ(f.text(2, 6), "Stratum4");
  EXPECT_EQ(f.text(2, 7), "Коммутаторы");
  EXPECT_EQ(f.text(2, 8), "FLL");
  EXPECT_EQ(f.text(3, 1), "AMI");
  EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*f.grid())), "");  // titles and values whole
  GwModel out = m;
  f.commit(out);
  EXPECT_EQ(out.f4, m.f4);
  // Back to the receive clock: the adaptive columns empty, the class byte cleared.
  f.openEditor(2, 4);
  gwCfgPick(f, "От приема");
  f.commit(out);
  EXPECT_EQ(out.portAt(1)[2], 0);
  EXPECT_EQ(out.portAt(1)[7], 0);
  EXPECT_EQ(out.portAt(1)[3], 7);
}

TEST(GwCfgEditorChecks, NetworkPageCommit) {
  GwCfgBoxes boxes;
  TwndHN45_config w;
  w.redraw();
  struct Case {
    const char* edit;
    const char* text;
    const char* box;
  } cases[] = {{"edtIpExt", "10.0.0.300", "Неправильно задан IP адрес !"},
               {"edtIpExt1", "10.0.0", "Неправильно задан IP адрес !"},
               {"edtGateWay", "a.b.c.d", "Неправильно задан IP адрес шлюза !"},
               {"edtNetMask1", "255.255.255.256", "Неправильно задана маска подсети !"}};
  for (const Case& c : cases) {
    // Puts valid text back into the field the previous case spoiled; otherwise that error could be
    // reported again instead of this case's.
    w.redraw();
    auto* e = w.findChild<QLineEdit*>(c.edit);
    e->setText(c.text);
    const GwModel before = w.model();
    boxes.texts.clear();
    EXPECT_FALSE(w.commit()) << c.text;
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], QString::fromUtf8(c.box));
    EXPECT_TRUE(w.model() == before);
  }
  w.redraw();
  w.findChild<QLineEdit*>("edtIpExt")->setText("10.0.0.44");
  w.findChild<QLineEdit*>("edtIpExt1")->setText("0.0.0.0");
  w.findChild<QRadioButton*>("rbDef1")->setChecked(true);
  ASSERT_TRUE(w.commit());
  const std::uint8_t* i0 = w.model().ifaceAt(0);
  const std::uint8_t* i1 = w.model().ifaceAt(1);
  EXPECT_EQ(i0[13], 44);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(i0), 4), std::string("em0\0", 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(i1), 4), std::string("   \0", 4));
  EXPECT_EQ(i0[22], 1);
  EXPECT_EQ(i1[22], 0x81);
}

TEST(GwCfgEditorChecks, IdentifiersAndBundlesBeforeAWrite) {
  GwCfgBoxes boxes;
  TwndHN45_config w;
  // The limits are tried from both sides: identifier 1023 is refused and 1024 accepted, then a
  // port bundle of 1025 has no link to match while 1024 has. A bundle of 0 leaves the ports at
  // their defaults.
  struct Case {
    std::uint16_t id, bundle;
    std::vector<const char*> found;
  } cases[] = {
      {1023, 0, {"Соединение №1\n    Идентификатор соединения (udp порт)\n     должен быть больше 1023."}},
      {1024, 0, {}},
      {1024, 1025, {"Адаптивная синхронизация порта №2: \n      соединения с идентификатором 1025 не существует."}},
      {1024, 1024, {}},
  };
  for (const Case& c : cases) {
    w.model().setDefaults();
    gwCfgAddLink(w.model(), 0, c.id, 0, link::kCes, 0x2);
    if (c.bundle) {
      w.model().portAt(1)[2] = 1;
      common::storeU16Le(w.model().portAt(1) + 4, c.bundle);
    }
    boxes.texts.clear();
    EXPECT_EQ(w.checkModel(), c.found.empty()) << c.id << " " << c.bundle;
    ASSERT_EQ(boxes.texts.size(), c.found.size());
    for (std::size_t i = 0; i < c.found.size(); ++i) EXPECT_EQ(boxes.texts[i], QString::fromUtf8(c.found[i]));
  }
}

// Save, New, Open and export run in that order on one window. New empties the link table, so a
// matching model after Open can have come just from the file.
TEST(GwCfgEditorChecks, FileMenuSavesOpensAndExportsWithTheExtensionAdded) {
  GwCfgBoxes boxes;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("gw_cfg_menu_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The answer has no extension, so gw.cfg and gw.txt exist later because the handlers add it. The
  // callback is static and refers to dir, hence the reset after its last use.
  TwndHN45_config::setFileAsk([&](bool, const QString&, const QString&) { return QString::fromStdString((dir / "gw").string()); });
  TwndHN45_config w;
  gwCfgAddLink(w.model(), 0, 2000, 0, link::kCes, 0x6);
  w.redraw();
  w.miSaveClick();
  const GwModel saved = w.model();
  w.miNewClick();
  EXPECT_EQ(w.model().linkAt(0)[link::kState], link::kStateFree);
  w.miOpenClick();
  EXPECT_TRUE(w.model() == saved);
  w.miSaveTextClick();
  TwndHN45_config::setFileAsk({});
  EXPECT_EQ(std::filesystem::file_size(dir / "gw.cfg"), kCfgFileSize);
  EXPECT_GT(std::filesystem::file_size(dir / "gw.txt"), 0u);
  EXPECT_TRUE(boxes.texts.empty());
  std::filesystem::remove_all(dir);
}

// Timeslots 0-15 are on offer while the given choice is 0, 1 and 16. Timeslot 16 is disabled and
// drops out, leaving 3; the All button likewise yields no more than the offered sixteen.
TEST(GwLinkDialogs, TimeslotChooser) {
  TwndTsSelect d;
  d.prepare(0x0000FFFF, 0x00010003);
  EXPECT_FALSE(d.findChild<QCheckBox*>("cbTs16")->isEnabled());
  EXPECT_EQ(d.findChild<QCheckBox*>("cbTs31")->text(), "КИ 31");
  EXPECT_EQ(d.chosen(), 0x3u);  // a disabled box does not count
  d.findChild<QPushButton*>("btnAll")->click();
  EXPECT_EQ(d.chosen(), 0xFFFFu);
  d.findChild<QPushButton*>("btnNone")->click();
  EXPECT_EQ(d.chosen(), 0u);
}

// The dialog keeps the record's address from prepare and accept_ writes through it, so the record
// must outlive that use. For an empty record prepare itself writes defaults, before anything is
// accepted.
TEST(GwLinkDialogs, PacketSizeAndJitterBuffer) {
  GwCfgBoxes boxes;
  std::uint8_t l[kLinkSize] = {};
  TwndTdmOp_LinkExt d;
  d.prepare(l);
  EXPECT_EQ(common::loadU16Le(l + link::kPacketSize), 965);
  EXPECT_EQ(common::loadU32Le(l + link::kJbMax), 512000u);
  EXPECT_EQ(d.findChild<QLineEdit*>("edJbLevel")->text(), "5");
  // The cases share one record, the refused ones first. Jitter fields are in milliseconds, with
  // comma or dot and outer blanks allowed, so " 14,5 " is stored as 14500; trailing letters, nan,
  // inf and overflow are refused. 600 is cut to 512 ms, and a level equal to the buffer size is
  // accepted.
  struct Case {
    const char *size, *jb, *level;
    bool taken;
    const char* box;
    std::uint32_t jbUs, levelUs;
  } cases[] = {{"", "10", "5", false, "Размер пакета должен быть больше 60", 0, 0},
               {"59", "10", "5", false, "Размер пакета должен быть больше 60", 0, 0},
               {"1515", "10", "5", false, "Размер пакета должен быть меньше 1514", 0, 0},
               {"200", ",", "5", false, "Неверно задан объем буфера джиттера", 0, 0},
               {"200", "10", "", false, "Неверно задан уровень заполнения буфера джиттера", 0, 0},
               {"200", "14,5x", "5", false, "Неверно задан объем буфера джиттера", 0, 0},
               {"200", "nan", "5", false, "Неверно задан объем буфера джиттера", 0, 0},
               {"200", "inf", "5", false, "Неверно задан объем буфера джиттера", 0, 0},
               {"200", "1e400", "5", false, "Неверно задан объем буфера джиттера", 0, 0},
               {"200", " 14,5 ", "14.5", true, nullptr, 14500, 14500},
               {"200", "600", "2,5", true, nullptr, 512000, 2500}};
  for (const Case& c : cases) {
    std::uint8_t before[kLinkSize];
    std::memcpy(before, l, kLinkSize);
    d.findChild<QLineEdit*>("edSize")->setText(c.size);
    d.findChild<QLineEdit*>("edJbSize")->setText(c.jb);
    d.findChild<QLineEdit*>("edJbLevel")->setText(c.level);
    boxes.texts.clear();
    EXPECT_EQ(d.accept_(), c.taken) << c.size;
    EXPECT_EQ(boxes.texts.size(), c.box ? 1u : 0u);
    if (c.box && !boxes.texts.empty()) EXPECT_EQ(boxes.texts[0], QString::fromUtf8(c.box));
    if (!c.taken) {
      EXPECT_EQ(std::memcmp(before, l, kLinkSize), 0);
    } else {
      EXPECT_EQ(common::loadU16Le(l + link::kPacketSize), 200);
      EXPECT_EQ(common::loadU32Le(l + link::kJbMax), c.jbUs);
      EXPECT_EQ(common::loadU32Le(l + link::kJbLevel), c.levelUs);
    }
  }
}

}  // namespace
