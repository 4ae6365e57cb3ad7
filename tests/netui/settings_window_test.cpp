// The settings window offscreen: the page tree's levels and preconditions, the connection grid and its
// buttons, adding and deleting links, the remote host page, the notification page, and what every close
// writes (the apply's settings keys and sound.cfg; connect.dat and rhost.dat also after "Закрыть").
#include <gtest/gtest.h>

#include <QHeaderView>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>

#include "app/alarms/alarm_sounds.h"
#include "app/main/Settings.h"
#include "app/users/access_level.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/ConnectionRecord.h"
#include "net/net_system.h"
#include "netui/TdlgLinksSelect.h"
#include "netui/TwndConnections.h"
#include "netui/TwndRHost.h"
#include "platform/Sound.h"
#include "platform/program_folder.h"
#include "support/window_checks.h"
#include "sim/sim_dial.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"
#include "support/window_checks.h"

namespace {

namespace fs = std::filesystem;
using netui::TwndConnections;

net::ConnectionRecord linkSettingsWindow(const char* name, std::uint8_t kind, std::uint8_t state = 0) {
  net::ConnectionRecord r;
  r.text = name;
  r.linkName = name;
  r.kind = kind;
  r.state = state;
  return r;
}

struct SettingsWindow : ::testing::Test {
  fs::path dir;
  net::ConnectionTable table;
  net::ConfiguredRemoteHosts hosts;
  app::DeviceTables devices;
  std::unique_ptr<TwndConnections> w;
  std::vector<QString> infos, errors, refusals;
  std::function<int(QDialog&)> exec = [](QDialog&) { return int(QDialog::Rejected); };

  void SetUp() override {
    dir = fs::temp_directory_path() / ("linko_settings_window_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    platform::setProgramFolderForTests(dir.string());
    app::settings() = app::Settings{};
    app::SetCurrentUser("admin", app::kAccessAdmin);
    app::SetAccessRefusalPresenter([this](const QString& t) { refusals.push_back(t); });
    w = std::make_unique<TwndConnections>(table, hosts, devices);
    w->dialogs().information = [this](const QString&, const QString& t) { infos.push_back(t); };
    w->dialogs().error = [this](const QString&, const QString& t) { errors.push_back(t); };
    w->dialogs().confirm = [](const QString&, const QString&) { return true; };
    w->dialogs().exec = [this](QDialog& d) { return exec(d); };
    w->connectDatPath = [this] { return (dir / "connect.dat").string(); };
    w->rhostDatPath = [this] { return (dir / "rhost.dat").string(); };
    w->soundCfgPath = [this] { return (dir / "sound.cfg").string(); };
    w->show();
  }
  void TearDown() override {
    w.reset();
    app::SetAccessRefusalPresenter({});
    app::SetCurrentUser("", 0);
    app::settings() = app::Settings{};
    fs::remove_all(dir);
  }
  void click(int node) { w->tvOptionsMouseDown(w->node(node)); }
  QString page() const { return w->currentPage()->objectName(); }
  QString cellText(QTableWidget* g, int r, int c) const { return g->item(r, c) ? g->item(r, c)->text() : QString(); }
};

// Every page's name in the tree shows whole (the dispatcher page's among them).
TEST_F(SettingsWindow, PageTreeShowsEveryNameWhole) {
  testsupport::settleLayouts();
  QTreeWidget* t = w->tvOptions;
  std::string cut;
  for (QTreeWidgetItemIterator it(t); *it; ++it) {
    const QRect r = t->visualItemRect(*it);
    if (r.left() + t->fontMetrics().horizontalAdvance((*it)->text(0)) + 4 > t->viewport()->width())
      cut += " '" + (*it)->text(0).toStdString() + "'";
  }
  EXPECT_EQ(cut, "");
}

TEST_F(SettingsWindow, ShowOpensTheConnectionsPage) {
  EXPECT_EQ(page(), QStringLiteral("pnlCon"));
  EXPECT_EQ(w->selectedNode(), 1);
  EXPECT_FALSE(w->fix_KnetId->isVisible());
  EXPECT_EQ(w->eTime1->text(), QStringLiteral("60"));
  EXPECT_EQ(w->edtBlinkRetry->text(), QStringLiteral("250"));
  // No connections: one empty row and the three buttons off.
  w->ConTimerTimer();
  EXPECT_EQ(w->sgConList->rowCount(), 1);
  EXPECT_FALSE(w->LinkDel->isEnabled());
  EXPECT_FALSE(w->btnConnect->isEnabled());
  EXPECT_FALSE(w->btnDisconnect->isEnabled());
  // The later links' pages and the dispatcher page are not offered yet.
  for (int n : {4, 5, 15}) EXPECT_FALSE(w->node(n)->flags() & Qt::ItemIsEnabled) << n;
}

TEST_F(SettingsWindow, PageClicksPerLevelAndPrecondition) {
  app::SetCurrentUser("op", app::kAccessOperator);
  click(9);  // the poll timers need level 2
  EXPECT_EQ(refusals.size(), 1u);
  EXPECT_EQ(w->selectedNode(), 0);
  EXPECT_EQ(page(), QStringLiteral("pnlCon"));
  click(8);
  EXPECT_EQ(page(), QStringLiteral("pnlGeneral"));
  click(7);
  EXPECT_EQ(page(), QStringLiteral("pnlBlank"));
  app::SetCurrentUser("admin", app::kAccessAdmin);
  click(14);
  EXPECT_EQ(page(), QStringLiteral("pnlKNET"));
  // No open Ethernet link: the local network page is refused with its box.
  click(2);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(infos[0].startsWith(QStringLiteral("Нет подключения к локальной сети.")));
  EXPECT_EQ(page(), QStringLiteral("pnlCon"));
  EXPECT_EQ(w->selectedNode(), 1);
  click(3);  // the remote host page wants an Ethernet link in any state
  EXPECT_EQ(infos.size(), 2u);
  table.records[0] = linkSettingsWindow("eth0", net::kLinkEthernet);
  table.count = 1;
  click(3);
  EXPECT_EQ(page(), QStringLiteral("pnlRHosts"));
  for (const auto& [name, kind] : {std::pair{"ETH_SIMULATE", net::kLinkSimulated}, std::pair{"COMM #1", net::kLinkCom}}) {
    SCOPED_TRACE(name);
    table.records[0] = linkSettingsWindow(name, kind);
    click(8);
    click(3);  // the simulated link stands for an Ethernet link; a COM link does not
    EXPECT_EQ(page(), kind == net::kLinkSimulated ? QStringLiteral("pnlRHosts") : QStringLiteral("pnlCon"));
  }
  EXPECT_EQ(infos.size(), 3u);
  table.records[0] = linkSettingsWindow("eth0", net::kLinkEthernet);
  click(3);
  // Keys move the selection only.
  w->tvOptions->setCurrentItem(w->node(13));
  EXPECT_EQ(page(), QStringLiteral("pnlRHosts"));
}

TEST_F(SettingsWindow, GridFollowsLinkStatesAndDeletesRenumber) {
  table.records[0] = linkSettingsWindow("eth0", net::kLinkEthernet, 2);
  table.records[1] = linkSettingsWindow("eth1", net::kLinkEthernet, 0);
  table.records[2] = linkSettingsWindow("ETH_SIMULATE", net::kLinkSimulated, 1);
  table.count = 3;
  w->statTimerTimer();
  EXPECT_EQ(w->sgConList->rowCount(), 3);
  EXPECT_EQ(cellText(w->sgConList, 1, 0), QStringLiteral("Ethernet #2"));
  EXPECT_EQ(cellText(w->sgConList, 2, 0), QStringLiteral("Ethernet (sim)"));
  EXPECT_EQ(table.records[1].enabled, 1);  // every listed connection is marked enabled
  EXPECT_EQ(w->sgConListDrawCell(0), 0);
  EXPECT_EQ(w->sgConListDrawCell(1), 2);
  EXPECT_EQ(w->sgConListDrawCell(2), 3);
  w->sgConList->setCurrentCell(1, 0);
  w->ConTimerTimer();
  EXPECT_TRUE(w->btnConnect->isEnabled());
  EXPECT_FALSE(w->btnDisconnect->isEnabled());
  w->sgConList->setCurrentCell(0, 0);
  w->ConTimerTimer();
  EXPECT_FALSE(w->btnConnect->isEnabled());
  EXPECT_TRUE(w->btnDisconnect->isEnabled());

  w->LinkDelClick();  // the first Ethernet link
  EXPECT_EQ(table.count, 2);
  EXPECT_EQ(table.records[0].linkName, "eth1");
  EXPECT_EQ(cellText(w->sgConList, 0, 0), QStringLiteral("Ethernet #1"));
  w->sgConList->setCurrentCell(0, 0);
  app::SetCurrentUser("op", app::kAccessOperator);
  w->LinkDelClick();  // deleting needs level 2
  EXPECT_EQ(table.count, 2);
  EXPECT_EQ(refusals.size(), 1u);
}

TEST_F(SettingsWindow, ButtonsRefreshOnlyWhileShownAndTheGridAlways) {
  table.records[0] = linkSettingsWindow("eth0", net::kLinkEthernet, 0);
  table.count = 1;
  w->statTimerTimer();
  w->sgConList->setCurrentCell(0, 0);
  EXPECT_TRUE(w->ConTimer->isActive());
  EXPECT_EQ(w->ConTimer->interval(), 10);
  // Hidden, the buttons' 10 ms refresh rests; the grid's refresh goes on.
  w->hide();
  EXPECT_FALSE(w->ConTimer->isActive());
  EXPECT_TRUE(w->statTimer->isActive());
  // The link comes up meanwhile: shown again, the buttons follow it at once.
  table.records[0].state = 2;
  w->show();
  EXPECT_TRUE(w->ConTimer->isActive());
  EXPECT_FALSE(w->btnConnect->isEnabled());
  EXPECT_TRUE(w->btnDisconnect->isEnabled());
  EXPECT_TRUE(w->LinkDel->isEnabled());
}

TEST_F(SettingsWindow, AddingLinksNeedsLevelTwoAndOffersTheSimulatedOnce) {
  app::SetCurrentUser("op", app::kAccessOperator);
  bool shown = false;
  exec = [&](QDialog&) {
    shown = true;
    return int(QDialog::Rejected);
  };
  w->LinkAddClick();
  EXPECT_FALSE(shown);
  EXPECT_EQ(refusals.size(), 1u);

  app::SetCurrentUser("admin", app::kAccessAdmin);
  exec = [&](QDialog& d) {
    auto& dlg = dynamic_cast<netui::TdlgLinksSelect&>(d);
    dlg.FormActivate();
    // The network system is not started here: only the simulated candidate (no adapters, no SOCKS5 or COM).
    EXPECT_EQ(dlg.candidates().size(), 1u);
    dlg.SelList->item(0)->setSelected(true);
    dlg.OKBtnClick();
    return int(QDialog::Accepted);
  };
  w->LinkAddClick();
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.records[0].linkName, "ETH_SIMULATE");
  EXPECT_EQ(table.records[0].kind, net::kLinkSimulated);
  EXPECT_TRUE(w->linkCandidatesNow().empty());  // a kind-5 link exists now

  table.count = 255;
  std::vector<net::ConnectionRecord> one{linkSettingsWindow("x", net::kLinkSimulated)};
  w->addLinks(one);
  EXPECT_EQ(table.count, 255);
  EXPECT_EQ(infos.size(), 1u);  // the 256th link is refused with a message
}

// The sample network's dial-up link is the record this window writes for the simulated dial layer's phone-book
// entry: offered by the link dialog while the network system runs, added unchanged, enabled by the status tick and
// written to connect.dat on close.
TEST_F(SettingsWindow, ThePhoneBookEntryIsWrittenAsTheSampleNetworkHasIt) {
  net::sim::InstallSimulatedLinkKind();  // adds the simulated dial provider
  net::NetStartOptions o;
  o.runThreads = false;
  o.bindTunnelSocket = false;
  o.refreshAdapters = false;
  ASSERT_EQ(net::NetStart(table, o), 0);
  struct Stop {
    ~Stop() { net::NetStop(); }
  } stop;
  bool offered = false;
  exec = [&](QDialog& d) {
    auto& dlg = dynamic_cast<netui::TdlgLinksSelect&>(d);
    dlg.FormActivate();
    for (std::size_t i = 0; i < dlg.candidates().size(); ++i)
      if (dlg.candidates()[i].linkName == net::sim::kSimDialEntry) {
        offered = true;
        dlg.SelList->item(int(i))->setSelected(true);
      }
    dlg.OKBtnClick();
    return int(QDialog::Accepted);
  };
  w->LinkAddClick();
  ASSERT_TRUE(offered);
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.records[0].state, net::kStateClosed);  // a dial-up link waits for "Подключить"
  w->statTimerTimer();
  w->btnCancel->click();
  std::vector<net::ConnectionRecord> back;
  ASSERT_TRUE(net::LoadConnectDat((dir / "connect.dat").string(), back));
  ASSERT_EQ(back.size(), 1u);
  const net::ConnectionRecord sample = app::makeSimNetwork(app::SimNetworkLayout{}).dialConnection;
  EXPECT_EQ(net::EncodeConnectionRecord(back[0]), net::EncodeConnectionRecord(sample));
}

TEST_F(SettingsWindow, RemoteHostPageAddEditRemove) {
  table.records[0] = linkSettingsWindow("eth0", net::kLinkEthernet);
  table.count = 1;
  click(3);
  EXPECT_EQ(w->sgRemoteHost->rowCount(), 1);  // one empty row
  // Every column holds its header's text and its cells' texts, empty or full.
  EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*w->sgRemoteHost)), "") << "empty";
  auto typeInto = [this](const char* ext, const char* gw, const char* mask) {
    exec = [=](QDialog& d) {
      auto& dlg = dynamic_cast<netui::TwndRHost&>(d);
      dlg.setResult(QDialog::Rejected);  // as exec starts
      dlg.FormShow();
      dlg.eIPext->setText(QString::fromLatin1(ext));
      dlg.eGateway->setText(QString::fromLatin1(gw));
      dlg.eNetMask->setText(QString::fromLatin1(mask));
      dlg.btnOkClick();
      return dlg.result();
    };
  };
  // An address part past 255, a sign or a number past 32 bits is refused with the field's message and no host
  // is added (300 was stored as 44).
  for (const char* ext : {"300.1.2.3", "-1.1.2.3", "256.1.2.3", "4294967297.1.2.3", "10.1.2.3x"}) {
    errors.clear();
    typeInto(ext, "10.0.0.1", "255.255.255.0");
    w->btnAddHostClick();
    EXPECT_TRUE(hosts.records.empty()) << ext;
    ASSERT_EQ(errors.size(), 1u) << ext;
    EXPECT_EQ(errors.back(), QStringLiteral("Неправильно задан IP адрес !")) << ext;
  }
  errors.clear();
  typeInto("10.1.2.3", "10.0.0.1", " 255.255.255.0 ");
  w->btnAddHostClick();
  ASSERT_EQ(hosts.records.size(), 1u);
  EXPECT_EQ(hosts.records[0].externalIp, (net::Ip4{10, 1, 2, 3}));
  EXPECT_EQ(hosts.records[0].mask, (net::Ip4{255, 255, 255, 0}));  // blanks around an address are no fault
  EXPECT_EQ(w->sgRemoteHost->rowCount(), 1);  // the first host fills the empty row
  EXPECT_EQ(cellText(w->sgRemoteHost, 0, 1), QStringLiteral("10.1.2.3"));

  typeInto("1.2.3", "10.0.0.1", "255.255.255.0");
  w->btnAddHostClick();
  EXPECT_EQ(hosts.records.size(), 1u);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), QStringLiteral("Неправильно задан IP адрес !"));

  typeInto("5.6.7.8", "5.6.7.1", "255.0.0.0");
  w->btnAddHostClick();
  typeInto("9.9.9.9", "9.9.9.1", "255.0.0.0");
  w->btnAddHostClick();
  ASSERT_EQ(hosts.records.size(), 3u);
  w->sgRemoteHost->setCurrentCell(1, 1);  // the middle one
  w->btnRemoveHostClick();
  ASSERT_EQ(hosts.records.size(), 2u);
  EXPECT_EQ(hosts.records[1].externalIp, (net::Ip4{9, 9, 9, 9}));
  w->FillRemoteHostGrid();
  EXPECT_EQ(cellText(w->sgRemoteHost, 1, 0), QStringLiteral("2"));
  EXPECT_EQ(cellText(w->sgRemoteHost, 1, 2), QStringLiteral("9.9.9.1 "));
  EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*w->sgRemoteHost)), "") << "two hosts";

  hosts.records.assign(1000, net::RhostRecord{});
  const std::size_t before = infos.size();
  w->btnAddHostClick();
  EXPECT_EQ(infos.size(), before + 1);  // a 1001st host is refused
  EXPECT_EQ(hosts.records.size(), 1000u);
  EXPECT_EQ(netui::dottedAddressText({0, 1, 2, 3}), QString());
}

TEST_F(SettingsWindow, ApplyWritesItsKeysAndSoundCfgThenTheCloseFiles) {
  devices.allocate(2);
  for (std::uint16_t i = 1; i <= 2; ++i) {
    devices.DeviceTable[i].tree_index = i;
    devices.DeviceTable[i].type_code = 7;
    devices.PollTable[i].unacknowledged = 1;
  }
  devices.DeviceTable[2].setName(common::utf8ToCp1251("Контроллер ЦТ-73 узла связи Северный [44]"));
  app::settings().ackEnabled = 1;
  w->FormShow();
  click(10);
  EXPECT_EQ(page(), QStringLiteral("pnlNotify"));
  ASSERT_EQ(w->sgSounds->rowCount(), 2);
  // The block column shows each block's name whole, however long, and stays at least its 120 pixels.
  EXPECT_GE(w->sgSounds->columnWidth(1), 120);
  EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*w->sgSounds)), "");
  w->sgSoundsMouseDown(1, 4);  // the alarm column
  EXPECT_TRUE(w->pnlSoundCfg->isVisible());
  EXPECT_EQ(w->lblName->text(), QStringLiteral("Установка звукового оповещения для аварийного состояния"));
  w->chkSoundOn->setChecked(true);
  w->edtSoundPath->setText(QStringLiteral("/tmp/авария.wav"));
  w->btnApplyAllClick();

  w->eTimerState->setText(QStringLiteral("0"));
  w->eTime1->setText(QStringLiteral("60"));
  w->Edit4->setText(QStringLiteral("5"));
  w->edtSoundRetry->setText(QStringLiteral("300"));
  w->chkEventAck->setChecked(false);
  w->chkMinToTray->setChecked(true);
  w->btnOKClick();
  EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
  EXPECT_FALSE(w->isVisible());
  const auto& s = app::settings();
  EXPECT_EQ(s.timerState, 1);
  EXPECT_EQ(s.time1, 60000u);
  EXPECT_EQ(s.knetReplyNum, 5);
  EXPECT_EQ(s.soundRetry, 44);
  EXPECT_EQ(s.ackEnabled, 0);
  EXPECT_TRUE(s.minToTray);
  EXPECT_EQ(devices.PollTable[1].unacknowledged, 0);  // acknowledgement off clears every waiting flag
  EXPECT_EQ(devices.PollTable[2].unacknowledged, 0);

  common::IniFile ini(platform::settingsFilePath());
  ini.reload();
  EXPECT_EQ(ini.readInteger("Timers", "TimerState", -5), 1);
  EXPECT_EQ(ini.readInteger("Timers", "Time1", -5), 60000);
  EXPECT_EQ(ini.readInteger("Knet_settings", "Knet_reply_num", -5), 5);
  EXPECT_EQ(ini.readInteger("Sound", "Retry", -5), 44);
  EXPECT_FALSE(ini.readBool("Acknowledgement", "Enabled", true));
  EXPECT_TRUE(ini.readBool("GeneralOptions", "MinToTray", false));

  const auto sound = common::readWholeFile((dir / "sound.cfg").string());
  ASSERT_TRUE(sound);
  ASSERT_EQ(sound->size(), 2 * app::kSoundEntrySize);
  const auto alarm = app::copyDeviceSoundSlot(devices, 2, 3);
  EXPECT_TRUE(alarm->enabled);
  EXPECT_EQ(common::cp1251ToUtf8(alarm->path), "/tmp/авария.wav");
  EXPECT_TRUE(common::fileExists((dir / "connect.dat").string()));
  EXPECT_TRUE(common::fileExists((dir / "rhost.dat").string()));
}

TEST_F(SettingsWindow, RefusedNodeProtocolValueKeepsTheWindowOpen) {
  w->Edit4->setText(QStringLiteral("300"));
  w->eTimerState->setText(QStringLiteral("700"));
  w->btnOKClick();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("Количество повторов")));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(app::settings().timerState, 200);
  EXPECT_FALSE(common::fileExists(platform::settingsFilePath()));
  EXPECT_FALSE(common::fileExists((dir / "connect.dat").string()));
}

TEST_F(SettingsWindow, CloseWithoutApplyStillWritesConnectAndRhost) {
  table.records[0] = linkSettingsWindow("ETH_SIMULATE", net::kLinkSimulated);
  table.count = 1;
  hosts.records.push_back({{10, 1, 1, 1}, {10, 1, 1, 254}, {255, 255, 255, 0}});
  w->eTimerState->setText(QStringLiteral("999"));
  w->btnCancel->click();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(app::settings().timerState, 200);  // nothing applied
  std::vector<net::ConnectionRecord> back;
  ASSERT_TRUE(net::LoadConnectDat((dir / "connect.dat").string(), back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].linkName, "ETH_SIMULATE");
  std::vector<net::RhostRecord> rh;
  ASSERT_TRUE(net::LoadRhostDat((dir / "rhost.dat").string(), rh).ok);
  EXPECT_EQ(rh, hosts.records);
  EXPECT_FALSE(common::fileExists((dir / "sound.cfg").string()));

  // A file that cannot be written is reported.
  w->connectDatPath = [this] { return (dir / "no" / "such" / "connect.dat").string(); };
  w->show();
  w->btnCancel->click();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("connect.dat")));
}

TEST_F(SettingsWindow, SoundTestPlaysAsynchronously) {
  auto player = std::make_shared<platform::RecordingSoundPlayer>();
  platform::setSoundPlayer(player);
  w->edtAckSoundPath->setText(QStringLiteral("/tmp/ack.wav"));
  w->btnSoundTestClick(true);
  ASSERT_EQ(player->plays().size(), 1u);
  EXPECT_EQ(player->plays()[0].path, "/tmp/ack.wav");
  EXPECT_FALSE(player->plays()[0].sync);
  platform::setSoundPlayer(nullptr);
}

}  // namespace
