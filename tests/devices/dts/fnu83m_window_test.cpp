// The ФНУ-83М window offscreen against the simulated pair: both units come on line, the channel pictures and
// the agreed plan fill; a reply from an address of neither unit changes nothing. Configuration mode: the
// access gate, the questions on leaving and closing, plan editing by the mouse and the subscriber menu, the
// write (remote first, the station 2 s later, the configuration word coming back changed), the ".cfg" files,
// the options dialog and the statistics window, and each new window read as an operator reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <tuple>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/device_binding.h"
#include "app/users/access_level.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/dts/TFNU83M_dialogs.h"
#include "devices/dts/TFNU83M_wndMain.h"
#include "devices/dts/dts_windows.h"
#include "devices/dts/fnu83m_pictures.h"
#include "support/sim_fixture.h"
#include "support/window_checks.h"

using namespace devices::dts;
namespace fs = std::filesystem;

namespace {

const char* kFwIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 fnus
  PORT 65 fnur
  PORT 66 fnus2
  PORT 67 fnur2
DEVICE fnus ID 0xb HARD 0x1 SOFT 0x0205
  PORT 1 host
DEVICE fnur ID 0xb HARD 0x81 SOFT 0x0205
  PORT 1 host
DEVICE fnus2 ID 0xb HARD 0x1 SOFT 0x0205
  PORT 1 host
DEVICE fnur2 ID 0xb HARD 0x81 SOFT 0x0205
  PORT 1 host
)";
// The pair the window is on, and a second pair (not wired to it) that the tree may open meanwhile.
const simtest::Ip4 kFwStation{1, 1, 2, 2}, kFwRemote{1, 1, 2, 3}, kFwStation2{1, 1, 2, 4}, kFwRemote2{1, 1, 2, 5};

struct FwSent {
  common::Addr4 to;
  std::vector<std::uint8_t> bytes;
};

// The pair in the simulator and the window on it, with the boxes answered by `answer` and written down.
class FnuPair : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir);
    ASSERT_TRUE(net.start(kFwIni, [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kFwStation;
      c.devices[2].nodeAddr = kFwRemote;
      c.devices[3].nodeAddr = kFwStation2;
      c.devices[4].nodeAddr = kFwRemote2;
    }));
    net.helloAndAsk();
    net.tick(5);
    net.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({node, {d.begin(), d.end()}});
      net.send(node, port, d);
    });
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString& t) { boxes << c + ": " + t; },
                            [this](const QString& c, const QString& t) {
                              boxes << c + ": " + t;
                              return answer;
                            }});
    app::SetCurrentUser("Оператор", app::kAccessOperator);
    w.lastConfigPath = (dir / kLastConfigFile).string();
    common::DeviceRecord r;
    r.type_code = 11;
    r.net_address = kFwStation;
    r.setName("FNU");
    w.setUnitAddresses(kFwStation, kFwRemote);
    w.openForDevice(r);
  }
  void TearDown() override {
    answer = true;
    w.close();
    devices::setDeviceSender({});
    devices::setDialogSink({});
    app::SetAccessRefusalPresenter({});
    fs::remove_all(dir);
  }
  void deliver(int ticks = 10) {
    net.tick(ticks);
    for (auto& p : std::exchange(net.received, {})) {
      w.LastPacketLength = std::uint32_t(p.payload.size());
      w.HandlePacket(p.payload.data(), p.srcPort, p.src.data());
    }
  }
  void second() {
    w.Timer1Timer();
    deliver();
  }
  void onLine() {
    for (int i = 0; i < 20 && !(w.link().station().state == kMonitoring && w.link().remote().state == kMonitoring);
         ++i)
      second();
    ASSERT_EQ(w.link().remote().state, kMonitoring);
  }
  // Events and the simulator run until `cond` holds (a generous deadline: the window's own timers run too).
  bool pumpUntil(const std::function<bool()>& cond, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    // The simulator's clock keeps to the real one (a tick is 10 ms), as the window's timers do.
    while (!cond() && t.elapsed() < ms) {
      QTest::qWait(10);
      deliver(1);
    }
    return cond();
  }
  template <class T>
  T* child(const char* name) {
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  QString statusText() { return child<QLabel>("lbMessage")->text(); }
  static QPoint shapeCentre(int i) { return {10 + 22 * i + 10, 32}; }
  QPoint channelCentre(int k) {
    return w.findChild<QLabel*>(QString("shChan_%1").arg(k + 1))->geometry().center();
  }
  void drag(int index, const QPoint& to) {
    // A shape still on its way home is pressed where it stands.
    pumpUntil([&] { return w.findChild<QLabel*>(QString("shClient_%1").arg(index + 1))->pos() == shapeCentre(index) - QPoint(10, 10); });
    w.planPress(shapeCentre(index), Qt::LeftButton);
    w.planMove(to);
    w.planRelease(to);
  }
  // The tree's record of a pair (type 11) at its station's address.
  static common::DeviceRecord pairRecord(const simtest::Ip4& station, const char* name) {
    common::DeviceRecord r;
    r.type_code = 11;
    r.net_address = station;
    r.setName(name);
    return r;
  }
  void enterConfig() {
    onLine();
    child<QAction>("mConfig")->trigger();
    ASSERT_TRUE(w.configMode());
  }
  // A write of 12 DSL channels, the remote written and the station's write waiting; what was sent and said
  // before is cleared.
  void startWriteWaitingForTheStation() {
    enterConfig();
    child<QSlider>("tbChans")->setValue(12);
    child<QPushButton>("btnCfgWrite")->click();
    ASSERT_TRUE(w.writePending());
    sent.clear();
    boxes.clear();
  }

  fs::path dir = fs::temp_directory_path() / ("fnu83m_w_" + std::to_string(::getpid()));
  simtest::SimProgram net;
  TFNU83M_wndMain w;
  std::vector<FwSent> sent;
  QStringList boxes;
  bool answer = true;
};

TEST_F(FnuPair, BothUnitsOnLineWithPlanAndPictures) {
  EXPECT_FALSE(child<QAction>("mConfig")->isEnabled());  // until the station's configuration is read
  onLine();
  EXPECT_TRUE(child<QAction>("mConfig")->isEnabled());
  EXPECT_EQ(child<QLabel>("lbStation")->text(), "Станция: на связи");
  EXPECT_EQ(child<QLabel>("lbRemote")->text(), "Выносной блок: на связи");
  // The VIP subscriber 3, idle: its picture with the number, told in the hint.
  auto* chan = child<QLabel>("imChan_1");
  EXPECT_EQ(chan->property("picture").toInt(), 2);
  EXPECT_EQ(chan->property("number").toInt(), 3);
  EXPECT_EQ(chan->toolTip(), "Абонентский канал: абонент свободен, абонент 3");
  EXPECT_EQ(chan->pixmap().toImage(), FnuChannelPixmap(2, 3).toImage());
  auto* grid = child<QTableWidget>("sgCfgMatched");
  EXPECT_EQ(grid->item(0, 0)->text(), "ФНУ83С-ЧР8-ЯЮ4-Eth");
  EXPECT_EQ(grid->item(0, 1)->text(), "ФНУ83В-ЧТ8-ЯЮ4-Eth-Т");
  EXPECT_EQ(grid->item(3, 2)->text(), "Ethernet");
  EXPECT_TRUE(w.windowTitle().startsWith("ФНУ-83М [FNU], адрес: [1.1.2.2]   ФНУ83С-ЧР8-ЯЮ4-Eth")) << w.windowTitle().toStdString();
  EXPECT_EQ(child<QLabel>("shChan_1")->text(), "3");  // VIP channel 1 with its owner
  EXPECT_FALSE(child<QWidget>("pnlPlan")->isEnabled());

  // A station reply from another address is not the station's.
  const auto before = w.state().station;
  std::vector<std::uint8_t> foreign(29, 0xFF);
  foreign[0] = 0x02;
  const std::uint8_t other[4] = {1, 1, 2, 9};
  w.LastPacketLength = std::uint32_t(foreign.size());
  w.HandlePacket(foreign.data(), kDtsServicePort, other);
  EXPECT_EQ(w.state().station, before);
}

TEST_F(FnuPair, ConfigurationModeGateAndQuestions) {
  onLine();
  // Refused by the gate: nothing changes.
  QString refusal;
  app::SetCurrentUser("Гость", app::kAccessGuest);
  app::SetAccessRefusalPresenter([&](const QString& t) { refusal = t; });
  child<QAction>("mConfig")->trigger();
  EXPECT_FALSE(refusal.isEmpty());
  EXPECT_FALSE(w.configMode());
  app::SetCurrentUser("Оператор", app::kAccessOperator);

  const QString bannerBefore = child<QLabel>("lbBanner")->text();
  child<QAction>("mConfig")->trigger();
  ASSERT_TRUE(w.configMode());
  EXPECT_EQ(child<QLabel>("lbBanner")->text(), "КОНФИГУРАЦИЯ");
  EXPECT_EQ(statusText(), "Выбран режим конфигурирования");
  EXPECT_TRUE(child<QPushButton>("btnCfgWrite")->isVisible());
  EXPECT_FALSE(child<QLabel>("imChan_1")->isVisible());
  EXPECT_EQ(child<QAction>("mConfig")->text(), "Выключить режим &конфигурирования");
  // Polling stops.
  sent.clear();
  second();
  second();
  EXPECT_TRUE(sent.empty());
  // Out again without a change: no question, the banner as it was.
  child<QAction>("mConfig")->trigger();
  EXPECT_FALSE(w.configMode());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_EQ(child<QLabel>("lbBanner")->text(), bannerBefore);
  EXPECT_EQ(statusText(), "Выбран режим телеконтроля");

  // A change: the question; Cancel stays, OK restores the units' configuration.
  child<QAction>("mConfig")->trigger();
  const auto unitsRecord = w.state().station;
  ASSERT_TRUE(w.prepareClientMenu(0));
  child<QAction>("mClientBlock")->trigger();
  EXPECT_TRUE(w.state().station[18] & 0x80);
  // Opened again from the tree meanwhile: the edits stay.
  w.openForDevice(pairRecord(kFwStation, "FNU"));
  EXPECT_TRUE(w.configMode());
  EXPECT_TRUE(w.state().station[18] & 0x80);
  answer = false;
  child<QAction>("mConfig")->trigger();
  EXPECT_TRUE(w.configMode());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("ФНУ-83М. Конфигурирование оборудования: Конфигурация, отображаемая на экране"));
  // Closing with the change asks too; No keeps the window open.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(boxes.last().contains("Закрыть окно?"));
  answer = true;
  child<QAction>("mConfig")->trigger();
  EXPECT_FALSE(w.configMode());
  EXPECT_EQ(w.state().station, unitsRecord);
}

TEST_F(FnuPair, PlanEditingByMouseAndMenu) {
  enterConfig();
  auto& st = w.state();
  // Subscriber 3 holds VIP channel 1; the VIP count goes to 3.
  child<QSlider>("tbVIPs")->setValue(3);
  EXPECT_EQ(st.station[16], 3);
  EXPECT_EQ(child<QLabel>("lbVIPsText")->text(), "3 канала VIP-абонентов");
  // Onto VIP channel 1, below the assigned slots: refused, the subscriber stays ordinary.
  drag(0, channelCentre(0));
  EXPECT_FALSE(st.flags[0] & kFlagVip);
  // Onto VIP channel 2: the first free slot and the VIP flag.
  drag(0, channelCentre(1));
  EXPECT_TRUE(st.flags[0] & kFlagVip);
  EXPECT_EQ(st.station[7], 0);
  EXPECT_EQ(child<QLabel>("shChan_2")->text(), "1");
  // A trunk position cannot be dragged (positions 13-16 with 4 trunk lines).
  drag(12, channelCentre(2));
  EXPECT_EQ(st.station[8], kFreeVip);
  // A drag from a VIP channel dropped elsewhere gives the slot back.
  w.planPress(channelCentre(1), Qt::LeftButton);
  w.planMove({400, 80});
  w.planRelease({400, 80});
  EXPECT_FALSE(st.flags[0] & kFlagVip);
  EXPECT_EQ(st.station[7], kFreeVip);
  // The shape goes home in its steps.
  EXPECT_TRUE(pumpUntil([&] { return child<QLabel>("shClient_1")->pos() == QPoint(10, 22); }));

  // The menu: a blocked subscriber offers both items; unblocking all brings back what the agreed plan has.
  w.planPress(shapeCentre(1), Qt::RightButton);
  EXPECT_FALSE(child<QAction>("mClientUnblockAll")->isVisible());
  child<QAction>("mClientBlock")->trigger();
  EXPECT_TRUE(st.flags[1] & kFlagBlocked);
  ASSERT_TRUE(w.prepareClientMenu(1));
  EXPECT_EQ(child<QAction>("mClientBlock")->text(), "Разблокировать &абонента");
  EXPECT_TRUE(child<QAction>("mClientUnblockAll")->isVisible());
  child<QAction>("mClientUnblockAll")->trigger();
  EXPECT_FALSE(st.flags[1] & kFlagBlocked);
  EXPECT_EQ(st.station[18], 0);
}

TEST_F(FnuPair, WriteRemoteThenStationAndTheWordComesBackChanged) {
  enterConfig();
  auto& st = w.state();
  child<QSlider>("tbVIPs")->setValue(3);
  drag(0, channelCentre(1));
  ASSERT_EQ(st.station[16], 3);
  const std::uint16_t wordBefore = st.station.word();

  // Cancel: nothing sent, the VIP count kept.
  answer = false;
  sent.clear();
  child<QPushButton>("btnCfgWrite")->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("ФНУ-83М. Запись конфигурации: Не все VIP-каналы в DSL-линии заняты"));
  EXPECT_EQ(statusText(), "Конфигурация не записана: отмена записи");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(st.station[16], 3);

  // OK: the free VIP channel goes, the remote is written at once and the station after the wait.
  answer = true;
  child<QPushButton>("btnCfgWrite")->click();
  EXPECT_EQ(st.station[16], 2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, kFwRemote);
  ASSERT_EQ(sent[0].bytes.size(), 26u);
  EXPECT_EQ(sent[0].bytes[0], 0x03);
  EXPECT_EQ(sent[0].bytes[17], 2);  // record byte 16
  EXPECT_TRUE(w.writePending());
  EXPECT_FALSE(child<QPushButton>("btnCfgRead")->isEnabled());
  EXPECT_FALSE(child<QAction>("mConfig")->isEnabled());
  EXPECT_TRUE(pumpUntil([&] { return !w.writePending(); }));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].to, kFwStation);
  EXPECT_EQ(sent[1].bytes, sent[0].bytes);
  EXPECT_TRUE(pumpUntil([&] { return st.station.word() != wordBefore; }));
  EXPECT_EQ(st.station.word(), wordBefore + 1);

  // Read back: both units hold the plan written.
  st.station[16] = 0;
  child<QPushButton>("btnCfgRead")->click();
  EXPECT_EQ(statusText(), "Производится чтение конфигурации из устройств...");
  EXPECT_TRUE(pumpUntil([&] { return st.station[16] == 2; }));
  EXPECT_EQ(st.station[7], 0);
  EXPECT_EQ(st.station[6], 2);
  EXPECT_TRUE(pumpUntil([&] { return st.remote[16] == 2; }));
}

// Two different units: the grid's remote cell, "Исполнение выноса" and the caption name the remote by its own
// record, not by the plan both can carry.
TEST_F(FnuPair, RemoteVariantFromTheRemotesOwnRecord) {
  w.close();
  Fnu83mConfig station, remote;
  setDefaultRecord(station);
  station[2] = 2, station[3] = 2, station[4] = 0;  // 8 subscribers, 8 trunk lines, no port
  remote = station;
  remote[2] = 4, remote[4] = 2, remote[5] = 0;  // 16 subscribers, Ethernet
  net.send(kFwStation, kDtsServicePort, writeCommand(station));
  net.send(kFwRemote, kDtsServicePort, writeCommand(remote));
  net.tick(10);
  net.received.clear();
  common::DeviceRecord r;
  r.type_code = 11;
  r.net_address = kFwStation;
  r.setName("FNU");
  w.openForDevice(r);
  onLine();
  ASSERT_TRUE(pumpUntil([&] { return !w.link().grid().remoteCode.empty(); }));
  w.RefreshView();
  EXPECT_EQ(remoteCode(w.state().agreed), "ФНУ83В-ЧТ8-ЯЮ8");
  EXPECT_EQ(child<QTableWidget>("sgCfgMatched")->item(0, 1)->text(), "ФНУ83В-ЧТ16-ЯЮ8-Eth");
  EXPECT_EQ(child<QLabel>("lbReleaseV")->text(), "Исполнение выноса  : ФНУ83В-ЧТ16-ЯЮ8-Eth");
  EXPECT_TRUE(w.windowTitle().endsWith("   ФНУ83В-ЧТ16-ЯЮ8-Eth")) << w.windowTitle().toStdString();
}

TEST_F(FnuPair, ClosingDuringTheWaitFinishesTheWrite) {
  startWriteWaitingForTheStation();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].to, kFwStation);
  EXPECT_EQ(sent[0].bytes[0], 0x03);
  EXPECT_EQ(sent[0].bytes[15], 12);  // record byte 14
  // What was written is what the window keeps for the next start.
  const auto last = common::readWholeFile(w.lastConfigPath);
  ASSERT_TRUE(last && last->size() == kLastConfigFileSize);
  EXPECT_EQ((*last)[14], 12);
}

// An edited configuration and the tree opening the other pair: the close's question is asked; No keeps the
// window on the first pair with the edits, Yes ends configuration mode with the units' configuration and the
// window turns to the second pair.
TEST_F(FnuPair, AnotherPairAsksBeforeAnEditedConfigurationIsDropped) {
  enterConfig();
  ASSERT_TRUE(w.prepareClientMenu(0));
  child<QAction>("mClientBlock")->trigger();
  ASSERT_TRUE(w.state().station[18] & 0x80);
  const common::DeviceRecord other = pairRecord(kFwStation2, "FNU2");
  boxes.clear();
  answer = false;
  w.openForDevice(other);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("ФНУ-83М. Конфигурирование оборудования: Конфигурация изменена."));
  EXPECT_TRUE(boxes[0].endsWith("Открыть другое устройство?"));
  EXPECT_EQ(w.DeviceAddress(), kFwStation);
  EXPECT_TRUE(w.configMode());
  EXPECT_TRUE(w.state().station[18] & 0x80);
  answer = true;
  w.setUnitAddresses(kFwStation2, kFwRemote2);
  w.openForDevice(other);
  EXPECT_EQ(boxes.size(), 2);
  EXPECT_EQ(w.DeviceAddress(), kFwStation2);
  EXPECT_FALSE(w.configMode());
}

// The window as the program opens it, through the family window registry, with an edited configuration: the
// tree opens the second pair and the operator keeps the edits. The window stays on the first pair in full:
// its binding and its dialogs' live, "Прочитать" reaches both units of the first pair and nothing goes to the
// second. Then the profile's session closes: the window cannot stay on the pair, so it closes without asking,
// says the edits are lost, and sends nothing more.
TEST_F(FnuPair, RefusedTurnKeepsThePairAndTheProfilesCloseEndsIt) {
  ProvideDtsWindows();
  app::startupWindows().createAll();
  auto* rw = qobject_cast<TFNU83M_wndMain*>(app::startupWindows().window("TFNU83M_wndMain"));
  ASSERT_TRUE(rw);
  rw->lastConfigPath = (dir / "registry_last.cfg").string();
  QStringList said;
  app::bindings().setSayer([&](QWidget*, const QString& t) { said << t; });
  const auto open = [](common::DeviceRecord r, const simtest::Ip4& station, const simtest::Ip4& remote) {
    app::OpenRequest req;
    req.device = &r;
    req.choice = app::chooseDeviceWindow(r);
    req.choice.stationAddress = station;
    req.choice.remoteAddress = remote;
    return app::familyWindows().open(req).outcome;
  };
  const auto deliverTo = [&] {
    net.tick(10);
    for (auto& p : std::exchange(net.received, {})) {
      rw->LastPacketLength = std::uint32_t(p.payload.size());
      rw->HandlePacket(p.payload.data(), p.srcPort, p.src.data());
    }
  };
  ASSERT_EQ(open(pairRecord(kFwStation, "FNU"), kFwStation, kFwRemote), app::OpenOutcome::Opened);
  ASSERT_TRUE(rw->isVisible());
  for (int i = 0; i < 20 && rw->link().remote().state != kMonitoring; ++i) {
    rw->Timer1Timer();
    deliverTo();
  }
  ASSERT_EQ(rw->link().remote().state, kMonitoring);
  rw->findChild<QAction*>("mConfig")->trigger();
  ASSERT_TRUE(rw->configMode());
  ASSERT_TRUE(rw->prepareClientMenu(0));
  rw->findChild<QAction*>("mClientBlock")->trigger();
  ASSERT_TRUE(rw->state().station[18] & 0x80);

  // A dialog of the window that holds a binding of its own to the station.
  auto* dialog = new QWidget(rw, Qt::Dialog);
  ASSERT_TRUE(app::bindings().bind(dialog, {kFwStation}).live());

  boxes.clear();
  answer = false;  // the operator keeps the edits
  EXPECT_EQ(open(pairRecord(kFwStation2, "FNU2"), kFwStation2, kFwRemote2), app::OpenOutcome::Opened);
  EXPECT_TRUE(app::bindings().heldBy(dialog).live());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].endsWith("Открыть другое устройство?"));
  EXPECT_EQ(rw->DeviceAddress(), kFwStation);
  EXPECT_TRUE(rw->binding().live());
  EXPECT_TRUE(rw->configMode());
  EXPECT_TRUE(rw->state().station[18] & 0x80);
  EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
  sent.clear();
  rw->findChild<QPushButton*>("btnCfgRead")->click();
  const auto reached = [&](const simtest::Ip4& to) {
    return std::count_if(sent.begin(), sent.end(), [&](const FwSent& x) { return x.to == to; });
  };
  EXPECT_EQ(reached(kFwStation), 1);
  EXPECT_EQ(reached(kFwRemote), 1);
  EXPECT_EQ(reached(kFwStation2) + reached(kFwRemote2), 0);

  // The profile's session closes with the edits still on screen.
  boxes.clear();
  sent.clear();
  app::familyWindows().leaveProfile();
  EXPECT_FALSE(rw->isVisible());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();  // no question it could not honour
  ASSERT_EQ(said.size(), 1);
  EXPECT_EQ(said[0], "Правка конфигурации ФНУ-83М [FNU], адрес: [1.1.2.2] прервана: профиль закрыт. Изменения "
                     "конфигурации утеряны");
  EXPECT_FALSE(rw->configMode());
  EXPECT_FALSE(app::bindings().heldBy(dialog).live());
  rw->Timer1Timer();
  rw->statWindow()->Timer_Get_Stat_1secTimer();
  rw->findChild<QPushButton*>("btnCfgRead")->click();
  EXPECT_TRUE(sent.empty());

  app::bindings().setSayer({});
  app::startupWindows().destroyAll();
  app::familyWindows().clear();
}

// The profile's session closes while the station's write waits its 2 s: the station cannot be written any
// more, and the window says so as it closes (no question, nothing sent).
TEST_F(FnuPair, ProfilesCloseDuringTheWaitSaysTheStationIsNotWritten) {
  startWriteWaitingForTheStation();
  if (HasFatalFailure()) return;
  QStringList said;
  app::bindings().setSayer([&](QWidget*, const QString& t) { said << t; });
  app::bindings().endAll(app::BindingEnd::ProfileClosed);
  app::bindings().setSayer({});
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.writePending());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_EQ(said, QStringList{"Запись конфигурации в ФНУ-83М [FNU], адрес: [1.1.2.2] прервана: профиль закрыт. "
                              "Ближнее устройство не записано"});
  EXPECT_TRUE(sent.empty());
}

// The tree opens a pair (the first again, or the second) while the station's write waits its 2 s.
struct FnuRetargetCase {
  const char* name;
  bool otherPair;
};
class FnuRetarget : public FnuPair, public ::testing::WithParamInterface<FnuRetargetCase> {};

TEST_P(FnuRetarget, TheWaitingWriteEndsOnItsOwnPair) {
  startWriteWaitingForTheStation();
  if (HasFatalFailure()) return;
  common::DeviceRecord r;
  r.type_code = 11;
  r.net_address = GetParam().otherPair ? kFwStation2 : kFwStation;
  r.setName(GetParam().otherPair ? "FNU2" : "FNU");
  // The opener's order: the unit addresses first, then the window.
  w.setUnitAddresses(GetParam().otherPair ? kFwStation2 : kFwStation, GetParam().otherPair ? kFwRemote2 : kFwRemote);
  w.openForDevice(r);
  if (GetParam().otherPair) {
    // Finished at once on the first pair's station, and said.
    EXPECT_FALSE(w.writePending());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "ФНУ-83М. Запись конфигурации: Запись конфигурации в ФНУ-83М [FNU], адрес: [1.1.2.2] "
                        "завершена до открытия другого устройства.");
  } else {
    // The same pair: the wait goes on.
    EXPECT_TRUE(w.writePending());
    EXPECT_TRUE(pumpUntil([&] { return !w.writePending(); }));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  }
  // The window's timers run on a while (polls of the pair shown).
  pumpUntil([] { return false; }, 2500);
  std::size_t writesToFirst = 0;
  for (const FwSent& s : sent) {
    const bool write = !s.bytes.empty() && s.bytes[0] == 0x03;
    EXPECT_FALSE(write && (s.to == kFwStation2 || s.to == kFwRemote2)) << "a write reached the second pair";
    if (write && s.to == kFwStation) {
      ++writesToFirst;
      EXPECT_EQ(s.bytes[15], 12);
    }
    if (GetParam().otherPair) EXPECT_NE(s.to, kFwRemote) << "nothing goes to the first pair's remote again";
  }
  EXPECT_EQ(writesToFirst, 1u);
}

INSTANTIATE_TEST_SUITE_P(ByPair, FnuRetarget,
                         ::testing::Values(FnuRetargetCase{"OtherPair", true}, FnuRetargetCase{"SamePair", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FnuPair, ConfigurationFiles) {
  enterConfig();
  auto& st = w.state();
  const std::string good = (dir / "plan.cfg").string(), bad = (dir / "bad.cfg").string();
  QString chosen = QString::fromStdString((dir / "plan").string());
  w.chooseCfgFile = [&](bool) { return chosen; };
  child<QAction>("mSaveFile")->trigger();  // the extension is added
  EXPECT_EQ(statusText().toStdString(), "Конфигурация сохранена в файл \"" + good + "\"!");
  const auto saved = st.station;
  std::vector<std::uint8_t> v2 = encodeCfgFile(saved);
  v2[16] = 2;
  ASSERT_TRUE(common::writeFileAtomic(bad, std::span<const std::uint8_t>(v2)));

  child<QSlider>("tbChans")->setValue(10);
  ASSERT_NE(st.station[14], saved[14]);
  st.station.setWord(0x1234);
  chosen = QString::fromStdString(bad);
  child<QAction>("mOpenFile")->trigger();
  EXPECT_EQ(statusText(), "Неправильная версия файла!");
  EXPECT_EQ(st.station[14], 10);
  chosen = QString::fromStdString(good);
  child<QAction>("mOpenFile")->trigger();
  EXPECT_EQ(st.station[14], saved[14]);
  EXPECT_EQ(st.station.word(), 0x1234);  // the word in memory stays
  EXPECT_EQ(child<QSlider>("tbChans")->value(), saved[14]);
  chosen.clear();  // a cancelled dialog does nothing
  child<QAction>("mOpenFile")->trigger();
  EXPECT_EQ(st.station[14], saved[14]);

  // The last configuration is kept at close and read at the next show.
  answer = true;
  w.close();
  const auto last = common::readWholeFile(w.lastConfigPath);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->size(), kLastConfigFileSize);

  // One file serves every pair: another pair shown in the window does not get this pair's record, this pair
  // gets it back.
  Fnu83mConfig kept = st.station;
  kept[14] = 12;
  kept.setWord(0x4321);
  const common::Addr4 otherStation{1, 1, 3, 1}, otherRemote{1, 1, 3, 2};
  common::DeviceRecord r;
  r.type_code = 11;
  r.setName("FNU2");
  for (const auto& [station, remote, shown] :
       {std::tuple{otherStation, otherRemote, false}, std::tuple{kFwStation, kFwRemote, true}}) {
    ASSERT_TRUE(saveLastConfig(w.lastConfigPath, kFwStation, kept, nullptr));
    r.net_address = station;
    w.setUnitAddresses(station, remote);
    w.openForDevice(r);
    EXPECT_EQ(st.station.word(), shown ? 0x4321 : 0) << shown;  // the default record's word is 0
    if (shown) EXPECT_EQ(st.station[14], 12);
    w.close();
  }
}

TEST_F(FnuPair, OptionsDialogAndStatisticsWindow) {
  enterConfig();
  auto& st = w.state();
  st.station[22] = 0x8F;
  std::string shown;
  w.runOptions = [&](TFNU83M_dlgCfgOptions& d) {
    shown = std::to_string(d.cseClients->value()) + (d.cbDP_Off->isChecked() ? " dp" : "") +
            (d.cbProtect_Chan1->isChecked() ? " p1" : "") + (d.cbProtect_Chan2->isChecked() ? " p2" : "") +
            (d.chkAnavailableSignal->isChecked() ? " sig" : "");
    d.cseClients->setValue(9);
    d.tbProtect_Chan1->setValue(20);
    d.cbProtect_Chan1->setChecked(false);  // greyed, its value still stored
    EXPECT_FALSE(d.tbProtect_Chan1->isEnabled());
    EXPECT_EQ(d.findChild<QLabel*>("lbProtect_Chan1")->text(), "Отключение через 20 сек");
    return true;
  };
  child<QPushButton>("btnCfgOptions")->click();
  EXPECT_EQ(shown, "16 dp p1 p2 sig");
  EXPECT_EQ(st.station[22], 0x1D);
  EXPECT_EQ(st.station[23], 20);
  EXPECT_EQ(st.maxSubscribers, 9);
  w.runOptions = [](TFNU83M_dlgCfgOptions& d) {
    d.cseClients->setValue(16);
    return false;
  };
  child<QPushButton>("btnCfgOptions")->click();
  EXPECT_EQ(st.station[22], 0x1D);  // Cancel changes nothing

  // Statistics: not asked in configuration mode, asked each second otherwise.
  child<QAction>("mStat")->trigger();
  TFNU83M_wndStat* stat = w.statWindow();
  ASSERT_TRUE(stat->isVisible());
  sent.clear();
  stat->Timer_Get_Stat_1secTimer();
  EXPECT_TRUE(sent.empty());
  answer = true;
  child<QAction>("mConfig")->trigger();
  ASSERT_FALSE(w.configMode());
  EXPECT_TRUE(pumpUntil([&] { return !stat->findChild<QLabel*>("lbSLAVES_PRESENT")->text().isEmpty(); }));
  EXPECT_EQ(stat->findChild<QLabel*>("lbSLAVES_PRESENT")->text(), "00.00.00.03");
  EXPECT_TRUE(stat->findChild<QLabel*>("lbTime")->text().startsWith("         00:"));
  sent.clear();
  stat->findChild<QPushButton*>("BitBtn2")->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, kFwStation);
  EXPECT_EQ(sent[0].bytes, std::vector<std::uint8_t>{0x06});
}

// The new windows as an operator reads them: nothing cut, nothing left in Qt's English.
TEST_F(FnuPair, NewWindowsReadable) {
  enterConfig();
  child<QAction>("mStat")->trigger();
  auto* options = w.findChild<TFNU83M_dlgCfgOptions*>();
  ASSERT_NE(options, nullptr);
  options->FormShow(w.state().station);
  options->show();
  testsupport::settleLayouts();
  for (QWidget* win : {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.statWindow()), static_cast<QWidget*>(options)}) {
    SCOPED_TRACE(win->objectName().toStdString());
    EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*win)), "");
    EXPECT_EQ(testsupport::joinLines(testsupport::englishStandardTexts(*win)), "");
  }
  options->hide();
}

// Every channel state has a picture and a hint of its own; the number is part of the picture.
TEST(FnuChannelPictures, EachStateToldApart) {
  const int states[] = {0, 1, 2, 4, 6, 8, 9};
  for (int a : states) {
    EXPECT_FALSE(FnuChannelPixmap(a, 0).isNull());
    EXPECT_NE(FnuChannelPixmap(a, 0).toImage(), FnuChannelPixmap(a, 5).toImage()) << a;
    for (int b : states) {
      if (a == b) continue;
      EXPECT_NE(FnuChannelPixmap(a, 0).toImage(), FnuChannelPixmap(b, 0).toImage()) << a << " " << b;
      EXPECT_NE(FnuChannelHint(a, 0), FnuChannelHint(b, 0)) << a << " " << b;
    }
  }
}

}  // namespace
