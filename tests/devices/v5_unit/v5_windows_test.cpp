// The V5 unit's test and configuration windows offscreen against the simulated unit (PSTN board at place 0,
// ISDN board at place 1): board places and ports, measurements, ISDN readings and commands through their
// dialogs, the state group; the four configuration pages read, a register and a timeslot written and read
// back, and the V5CONF write that leaves before the window closes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <cstring>
#include <vector>

#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/v5_unit/TW305_wndConfig.h"
#include "devices/v5_unit/TW305_wndTest.h"
#include "devices/v5_unit/W305_config_dialogs.h"
#include "devices/v5_unit/W305_test_dialogs.h"
#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_view_apply.h"
#include "support/sim_fixture.h"
#include "support/window_checks.h"

using namespace devices::v5;
using simtest::Ip4;
using simtest::SimProgram;

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* kV5Ini = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 v5
DEVICE v5 ID 0xC HARD 0x100 SOFT 0x100
  PORT 1 host
)";
const Ip4 kV5Addr{1, 1, 2, 2};

template <class W>
class V5WindowRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.start(kV5Ini, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kV5Addr; }));
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({d.begin(), d.end()});
      program.send(node, port, d);
    });
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString& t) { messages.push_back(c + "|" + t); },
                            [](const QString&, const QString&) { return true; }});
  }
  void TearDown() override {
    w.close();
    setW305DialogRunner({});
    devices::setDialogSink({});
    devices::setDeviceSender({});
  }
  common::DeviceRecord record() const {
    common::DeviceRecord r;
    r.node_id = 3;
    r.type_code = 12;
    r.net_address = kV5Addr;
    std::memcpy(r.name.data(), "V5", 2);
    return r;
  }
  // `steps` request steps of 100 ms; the unit's replies handed to the window as the routing does.
  void run(int steps = 1) {
    for (int i = 0; i < steps && w.isVisible(); ++i) {
      w.TimerReqTimer();
      for (int t = 0; t < 10; ++t) {
        program.tick();
        auto replies = std::move(program.received);
        program.received.clear();
        for (auto& r : replies) {
          if (r.srcPort != kW305Port || !w.isVisible()) continue;
          w.LastPacketLength = std::uint32_t(r.payload.size());
          w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
        }
      }
    }
  }
  // Steps until nothing waits in the queue and nothing is in flight.
  void settle(int limit = 400) {
    for (int i = 0; i < limit && w.isVisible(); ++i) {
      const W305RequestRing* ring = w305Exchange().ring();
      if (w305Exchange().state().idle && (!ring || ring->empty())) return;
      run();
    }
  }
  QString text(const char* name) {
    QWidget* x = w.template findChild<QWidget*>(name);
    if (auto* l = qobject_cast<QLabel*>(x)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(x)) return g->title();
    return "<no " + QString(name) + ">";
  }
  bool shown(const char* name) { return !w.template findChild<QWidget*>(name)->isHidden(); }
  std::size_t sentCount(const Bytes& q) const { return std::size_t(std::count(sent.begin(), sent.end(), q)); }

  SimProgram program;
  std::vector<Bytes> sent;
  std::vector<QString> messages;
  W w;
};

using V5TestWindow = V5WindowRig<TW305_wndTest>;
using V5ConfigWindow = V5WindowRig<TW305_wndConfig>;

}  // namespace

TEST_F(V5TestWindow, PstnBoardMeasuresAndIsdnBoardReadsAndCommands) {
  w.openFor(record(), 1);
  settle();
  EXPECT_EQ(w.windowTitle(), "Мониторинг блока Ш-305");
  EXPECT_EQ(text("gbKO"), " Плата 0. Тип платы ЧТ-36. Порт 0 ");
  EXPECT_TRUE(shown("gbPSTN"));
  EXPECT_FALSE(shown("gbISDN"));
  // Port 2 talks: state AN5 enables Udc only; its loop voltage measures.
  w.sgPlatePortSelectCell(2);
  EXPECT_EQ(text("gbKO"), " Плата 0. Тип платы ЧТ-36. Порт 2 ");
  EXPECT_FALSE(w.findChild<QPushButton*>("btnGetVoltageUab")->isEnabled());
  w.btnGetPortState_PSTNClick();
  settle();
  EXPECT_EQ(text("lbPortState"), "AN5");
  EXPECT_TRUE(w.findChild<QPushButton*>("btnGetVoltageUdc")->isEnabled());
  w.measureClick(5);
  w.measureClick(0);
  settle();
  EXPECT_EQ(sentCount({0x20, 0x2A, 5}), 1u);
  EXPECT_EQ(text("lbVoltageUab"), " 48.14 В");
  EXPECT_EQ(text("lbResistanceRa0"), "12.359 МОм");
  w.btnRestartPortClick();
  settle();
  EXPECT_EQ(text("lbPortState"), "Произведён перезапуск порта");
  EXPECT_EQ(text("lbVoltageUab"), "");

  // Place 1: the ISDN board, two ports; port 2 is kept, so no ISDN request leaves until port 0 or 1 is picked.
  w.sgPlateNumSelectCell(1);
  settle();
  EXPECT_EQ(text("gbKO"), " Плата 1. Тип платы КЧ-65. Порт 2 ");
  EXPECT_TRUE(shown("gbISDN"));
  EXPECT_EQ(w.findChild<QTableWidget*>("sgPlatePort")->columnCount(), 2);
  const std::size_t before = sent.size();
  w.isdnClick(0x12);
  EXPECT_EQ(sent.size(), before);
  w.sgPlatePortSelectCell(0);
  w.isdnClick(0x12);
  w.isdnClick(0x14);
  w.isdnClick(0x13);
  settle();
  EXPECT_EQ(text("lbACT"), "ACT = 1");
  EXPECT_EQ(text("lbNIB"), "NIB = 1");
  EXPECT_EQ(text("pnEOC_Channel"), "EOC-канал = 0x50, данные для, регенератора №2");
  EXPECT_EQ(text("lbActivateState"), "Состояние активации = активированы U и S/T");

  // NEBE and BERC dialogs taken as they open: 15 and 0; EOC with RTN as a message to all devices.
  std::vector<QString> opened;
  setW305DialogRunner([&](QDialog& d) {
    opened.push_back(d.objectName());
    if (auto* eoc = qobject_cast<TW305_dlgEOC_Channel*>(&d)) {
      d.findChild<QRadioButton*>("rgDevice_7")->click();
      auto* list = d.findChild<QListWidget*>("rgLT_NT_Messages");
      list->setCurrentRow(6);
      eoc->rgLT_NT_MessagesClick();
      eoc->btnOKClick();
      return d.result() == QDialog::Accepted;
    }
    if (auto* c = qobject_cast<W305ChoiceDialog*>(&d)) {
      if (d.objectName() == "TW305_dlgCRC12_BERC") EXPECT_EQ(c->okButton()->text(), "Отключить");
      return true;
    }
    return false;
  });
  w.pnCRC12_NEBEClick();
  w.pnCRC12_BERCClick();
  w.pnEOC_ChannelClick();
  settle();
  EXPECT_EQ(opened, (std::vector<QString>{"TW305_dlgCRC12_NEBE", "TW305_dlgCRC12_BERC", "TW305_dlgEOC_Channel"}));
  EXPECT_EQ(sentCount({0x31, 0x25, 15}), 1u);
  EXPECT_EQ(sentCount({0x31, 0x27, 0}), 1u);
  EXPECT_EQ(sentCount({0x31, 0x44, 0xFF, 0x0F}), 1u);
  EXPECT_EQ(text("pnCRC12_NEBE"), "Генерация ошибок CRC-12 - NEBE включена");
  EXPECT_EQ(text("pnEOC_Channel"), "Запись в EOC-канал передатчика произведена");
  w.isdnClick(0x14);
  settle();
  EXPECT_EQ(text("pnEOC_Channel"), "EOC-канал = 0xFF, сообщение для всех устройств");
}

TEST_F(V5TestWindow, StateGroupFromTheStatusReplyOfItsDevice) {
  w.openFor(record(), 4);
  EXPECT_FALSE(shown("lbE1A"));
  w.stateReply(5, 0x30, 0xFF);  // another device
  EXPECT_EQ(text("lbInterface"), "Интерфейс : ");
  // The simulated unit's own status reply.
  auto status = program.request(kV5Addr, 0x2002);
  ASSERT_TRUE(status && status->size() >= 5);
  w.stateReply(4, (*status)[3], (*status)[4]);
  EXPECT_EQ(text("lbInterface"), "Интерфейс : V5.2");
  EXPECT_EQ(text("lbConnectType"), "Включение блока : концевое");
  EXPECT_EQ(text("lbE1A"), "Е1А : работает");
  EXPECT_EQ(w.findChild<QLabel*>("lbE1A")->property("colorName").toString(), "green");
  EXPECT_EQ(text("lbD2_5"), "PROTb");
  EXPECT_FALSE(shown("lbD2_7"));
  EXPECT_EQ(w.findChild<QLabel*>("lbD2_0")->property("colorName").toString(), "green");
  EXPECT_EQ(w.findChild<QLabel*>("lbD2_7")->property("colorName").toString(), "red");
}

// The unit's state came with a status poll before the window was opened: the window shows it at once, not
// after the unit's next turn in the poll cycle (seconds on a large network); another unit's state is not shown.
TEST_F(V5TestWindow, StateGroupAtOnceFromTheLastStatusReply) {
  auto status = program.request(kV5Addr, 0x2002);
  ASSERT_TRUE(status && status->size() >= 5);
  w.stateReply(4, (*status)[3], (*status)[4]);
  w.stateReply(6, 0x30, 0xFF);
  w.openFor(record(), 4);
  EXPECT_EQ(text("lbInterface"), "Интерфейс : V5.2");
  EXPECT_EQ(text("lbE1A"), "Е1А : работает");
  w.close();
  w.openFor(record(), 5);  // a unit with no status yet
  EXPECT_EQ(text("lbInterface"), "Интерфейс : ");
  w.close();
  w.forgetKnownStates();  // the profile closed
  w.openFor(record(), 4);
  EXPECT_EQ(text("lbInterface"), "Интерфейс : ");
}

TEST_F(V5TestWindow, EocDialogRefusesOutOfRangeData) {
  TW305_dlgEOC_Channel& d = *w.dlgEoc();
  auto* ed = d.findChild<QLineEdit*>("edData");
  for (const char* bad : {"256", "abc"}) {
    messages.clear();
    ed->setText(bad);
    d.btnOKClick();
    ASSERT_EQ(messages.size(), 1u) << bad;
    EXPECT_TRUE(messages[0].startsWith("Введеное число неверно|\"Код сообщения в шестнадцатиричном формате: ")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QString("Число \"%1\" может быть:").arg(bad)));
    EXPECT_TRUE(messages[0].endsWith("    - шестнадцатиричным числом от 0х00 до 0xFF."));
    EXPECT_NE(d.result(), QDialog::Accepted);
  }
  ed->setText("0xFF");
  d.btnOKClick();
  EXPECT_EQ(d.dataByte(), 255);
  // "Данные" disables the standard messages and keeps the text.
  d.findChild<QRadioButton*>("rgType_0")->click();
  EXPECT_FALSE(d.findChild<QListWidget*>("rgLT_NT_Messages")->isEnabled());
  EXPECT_EQ(ed->text(), "0xFF");
  EXPECT_EQ(d.findChild<QLabel*>("lbMessageHexCode")->text(), "Код дынных в шестнадцатиричном формате:");
}

TEST_F(V5ConfigWindow, ReadsEveryPageAndWritesARegisterAndATimeslot) {
  w.openFor(record());
  settle();
  EXPECT_EQ(w.windowTitle(), "Кофигурирование блока Ш-305.");
  EXPECT_EQ(text("gbKO"), " Назначена плата QT-36 (PSTN) ");
  EXPECT_TRUE(shown("gbPSTN"));
  auto* pc = w.findChild<QTabWidget*>("pcMain");
  for (int page = 0; page < 4; ++page) {
    pc->setCurrentIndex(page);
    w.btnReadCfgClick();
    settle();
  }
  EXPECT_EQ(text("lb1_1"), "Режим Е1 : ведущий");
  EXPECT_EQ(text("lb2_1"), "Интерфейс : V5.2");
  EXPECT_EQ(text("lb7_1"), "Время фильтра LINK-протокола = 0.96 с");
  EXPECT_EQ(text("lb8_1"), "Идентификатор интерфейса V5.2 = 123456");
  EXPECT_EQ(text("lb17_1"), "Идентификатор тракта Е1А = 1");
  EXPECT_EQ(text("lb19_1"), "Режим питания порта 0 = 48В");
  EXPECT_EQ(text("lb23_1"), "Логический адрес (L3-адрес) порта 2 = 102");
  EXPECT_EQ(w.findChild<QWidget*>("gbT1LCH")->property("colorName").toString(), "greyed");
  EXPECT_EQ(w.timeslotCell(0, 14), 0x20);
  EXPECT_EQ(w.timeslotCell(1, 1), 0x91);
  EXPECT_EQ(w.timeslotCell(3, 14), 0x60);
  for (int g = 0; g < 4; ++g)
    for (int c = 0; c < 15; ++c) EXPECT_NE(w.timeslotCell(g, c), kV5Undefined) << g << " " << c;
  // The timeslot page shows every cell whole, the leased ones with their four lines.
  pc->setCurrentIndex(2);
  testsupport::flushLayoutRequests();
  for (const char* grid : {"sgKI_A1", "sgKI_A2", "sgKI_B1", "sgKI_B2"})
    EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*w.findChild<QTableWidget*>(grid))), "") << grid;
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)), "");

  // INT0 through its dialog: a number out of range is refused, then 654321 is written and reads back.
  int tries = 0;
  setW305DialogRunner([&](QDialog& d) {
    auto* n = qobject_cast<W305NumberDialog*>(&d);
    if (!n) return false;
    EXPECT_EQ(d.findChild<QLineEdit*>("edId")->text(), "123456");
    EXPECT_EQ(d.findChild<QLabel*>("lbId")->text(), "Идентификатор интерфейса V5.2 = ");
    d.findChild<QLineEdit*>("edId")->setText("16777216");
    n->btnOkClick();
    ++tries;
    EXPECT_NE(d.result(), QDialog::Accepted);
    d.findChild<QLineEdit*>("edId")->setText("654321");
    n->btnOkClick();
    return d.result() == QDialog::Accepted;
  });
  w.groupClick("gbINT0");
  ASSERT_EQ(tries, 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Изменение INT0 |Значение идентификатора должно быть от 0 до 16777215 !");
  EXPECT_EQ(text("lb8_1"), "Идентификатор интерфейса V5.2 = ");
  settle();
  EXPECT_EQ(sentCount({0x90, 0x74, 0xF1, 0xFB, 0x09}), 1u);
  EXPECT_EQ(text("lb8_1"), "Идентификатор интерфейса V5.2 = 654321");
  pc->setCurrentIndex(1);
  w.btnReadCfgClick();
  settle();
  EXPECT_EQ(text("lb8_1"), "Идентификатор интерфейса V5.2 = 654321");

  // The signalling icon dropped on the fifth cell of sgKI_B2: undefined until acknowledged, then signalling.
  w.sgKI_DragDrop(3, 4, "imSignal");
  EXPECT_EQ(w.timeslotCell(3, 4), kV5Undefined);
  settle();
  EXPECT_EQ(sentCount({0x70, 0x35, 0x20}), 1u);
  EXPECT_EQ(w.timeslotCell(3, 4), 0x20);
  // A leased icon for board 1 channel 4; a drop outside the cells writes nothing.
  w.sgPortsSelectCell(1, 4);
  const std::size_t before = sent.size();
  w.sgKI_DragDrop(0, -1, "imLeased");
  settle();
  EXPECT_EQ(sent.size(), before);
  w.sgKI_DragDrop(0, 0, "imLeased");
  settle();
  EXPECT_EQ(w.timeslotCell(0, 0), 0x80 + 4 * 16 + 1);
  pc->setCurrentIndex(2);
  w.btnReadCfgClick();
  settle();
  EXPECT_EQ(w.timeslotCell(0, 0), 0xC1);
}

TEST_F(V5ConfigWindow, V5confWriteLeavesBeforeTheWindowCloses) {
  w.openFor(record());
  settle();
  // A read in flight when the write is queued: the window waits for it to end and for the write to leave.
  w.findChild<QTabWidget*>("pcMain")->setCurrentIndex(0);
  w.btnReadCfgClick();
  w.TimerReqTimer();
  ASSERT_FALSE(w305Exchange().state().idle);
  setW305DialogRunner([](QDialog& d) {
    auto* b = qobject_cast<W305BitsDialog*>(&d);
    if (!b) return false;
    b->preset(0x08);  // V5.1
    return true;
  });
  w.groupClick("gbV5CONF");
  EXPECT_TRUE(w.isVisible());
  run(300);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(sentCount({0x80, 0x2F, 0x08}), 1u);
  // The unit took it (it restarts, silent for three seconds): V5.1. Its acknowledgement came after the close.
  program.runSeconds(3);
  ASSERT_FALSE(program.to(5121).empty());
  EXPECT_EQ(program.to(5121).back().payload, (Bytes{0x80, 0x2F}));
  program.received.clear();
  auto r = program.request(kV5Addr, kW305Port, {0x80, 0x1F});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{0x80, 0x1F, 0x08}));
}

TEST_F(V5TestWindow, SimulatedUnitRestartsSilentAfterAV5confWrite) {
  // Without a window: the write is acknowledged with its two bytes, then nothing answers for three seconds.
  auto ack = program.request(kV5Addr, kW305Port, {0x80, 0x2F, 0x04});
  ASSERT_TRUE(ack);
  EXPECT_EQ(*ack, (Bytes{0x80, 0x2F}));
  EXPECT_FALSE(program.request(kV5Addr, kW305Port, {0x80, 0x1F}, 5121, 150));
  program.runSeconds(2);
  auto r = program.request(kV5Addr, kW305Port, {0x80, 0x1F});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{0x80, 0x1F, 0x04}));
  // Counters reset when read; a board that is not there does not answer its registers.
  auto nebe = program.request(kV5Addr, kW305Port, {0x31, 0x15});
  ASSERT_TRUE(nebe && nebe->size() == 3);
  auto again = program.request(kV5Addr, kW305Port, {0x31, 0x15});
  ASSERT_TRUE(again);
  EXPECT_LE((*again)[2], 1);
  EXPECT_FALSE(program.request(kV5Addr, kW305Port, {0x05, 0x12}, 5121, 50));
  auto empty = program.request(kV5Addr, kW305Port, {0x05, 0x17});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (Bytes{0x05, 0x17, 0x00}));
}

TEST_F(V5ConfigWindow, BoardRegistersWriteOnTheSelectedPlace) {
  w.openFor(record());
  settle();
  std::vector<QString> captions;
  setW305DialogRunner([&](QDialog& d) {
    captions.push_back(d.windowTitle());
    if (auto* n = qobject_cast<W305NumberDialog*>(&d)) {
      d.findChild<QLineEdit*>("edId")->setText("$1234");
      n->btnOkClick();
      return d.result() == QDialog::Accepted;
    }
    d.findChild<QRadioButton*>("rgE1_1")->setChecked(true);  // Е1Б
    d.findChild<QRadioButton*>("rgKI_2")->setChecked(true);  // КИ16
    return true;
  });
  w.groupClick("gbT5PORT");  // the PSTN board at place 0
  settle();
  EXPECT_EQ(sentCount({0x00, 0x5D, 0x34, 0x12}), 1u);
  EXPECT_EQ(text("lb26_1"), "Логический адрес (L3-адрес) порта 5 = 4660");
  // Place 1 is the ISDN board: its column becomes current and DP1LCH goes to object 0x11.
  w.sgPlateNumSelectCell(1);
  settle();
  EXPECT_EQ(text("gbKO"), " Назначена плата KЧ-65 (ISDN) ");
  EXPECT_TRUE(shown("gbISDN"));
  EXPECT_FALSE(shown("gbPSTN"));
  w.groupClick("gbDP1LCH");
  w.groupClick("gbDS0LCH");
  settle();
  EXPECT_EQ(sentCount({0x11, 0x2E, 0x06}), 1u);
  EXPECT_EQ(sentCount({0x11, 0x29, 0x06}), 1u);
  EXPECT_EQ(text("lb37_1"), "Логический С-канал для данных р-типа для PSTN порта 1 : Е1Б КИ16");
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], "Изменение T5PORT ");
  EXPECT_EQ(captions[1], "Изменение DP1LCH ");
  EXPECT_EQ(captions[2], "Изменение DS0LCH ");
}

TEST_F(V5ConfigWindow, LftimeSpinStopsAtOneAndAt255) {
  w.openFor(record());
  auto* d = qobject_cast<TW305_dlgLFTIME*>(w.dialogFor("gbLFTIME"));
  ASSERT_NE(d, nullptr);
  std::uint8_t& stored = w305Exchange().state().image.lftime;
  stored = 254;
  d->spinUpClick();
  d->spinUpClick();
  EXPECT_EQ(stored, 255);
  EXPECT_EQ(d->findChild<QLabel*>("lbTime")->text(), "Время фильтра LINK-протокола = 24.48 с");
  stored = 2;
  d->spinDownClick();
  d->spinDownClick();
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(d->findChild<QLabel*>("lbTime")->text(), "Время фильтра LINK-протокола = 0.10 с");
}

namespace {

// A legend icon dragged with the mouse as the operator does: it snaps above a cell of the grids of timeslots
// 1-15 and below one of 17-31, a release on a cell writes there, a release off the cells slides it home.
TEST_F(V5ConfigWindow, DraggedIconSnapsToTheCellsAndDropsWhereReleased) {
  w.openFor(record());
  settle();
  w.findChild<QTabWidget*>("pcMain")->setCurrentIndex(2);
  testsupport::flushLayoutRequests();
  auto* icon = w.findChild<QLabel*>("imSignal");
  auto* page = icon->parentWidget();
  const QPoint home = icon->pos();
  auto cellOf = [&](const char* gridName, int column) {
    auto* g = w.findChild<QTableWidget*>(gridName);
    const QRect r = g->visualItemRect(g->item(0, column));
    return QRect(page->mapFromGlobal(g->viewport()->mapToGlobal(r.topLeft())), r.size());
  };
  auto toIcon = [&](const QRect& cell) { return icon->mapFromGlobal(page->mapToGlobal(cell.center())); };

  QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(3, 3));
  const QRect b2 = cellOf("sgKI_B2", 4);
  QTest::mouseMove(icon, toIcon(b2));
  EXPECT_EQ(icon->pos(), QPoint(b2.left(), b2.bottom() + 2));
  const QRect a1 = cellOf("sgKI_A1", 0);
  QTest::mouseMove(icon, toIcon(a1));
  EXPECT_EQ(icon->pos(), QPoint(a1.left(), a1.top() - icon->height() - 2));
  QTest::mouseMove(icon, toIcon(b2));
  QTest::mouseRelease(icon, Qt::LeftButton, {}, toIcon(b2));
  EXPECT_EQ(icon->pos(), home);
  EXPECT_EQ(w.timeslotCell(3, 4), kV5Undefined);
  settle();
  EXPECT_EQ(sentCount({0x70, 0x35, 0x20}), 1u);
  EXPECT_EQ(w.timeslotCell(3, 4), 0x20);

  // Released on the page beside the grids: nothing written, the icon back home.
  const std::size_t before = sent.size();
  QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(3, 3));
  const QPoint aside = icon->mapFromGlobal(page->mapToGlobal(QPoint(2, 2)));
  QTest::mouseMove(icon, aside);
  QTest::mouseRelease(icon, Qt::LeftButton, {}, aside);
  EXPECT_EQ(icon->pos(), home);
  settle();
  EXPECT_EQ(sent.size(), before);
}

}  // namespace
