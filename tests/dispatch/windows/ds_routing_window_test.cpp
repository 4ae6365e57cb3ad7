// The DS routing window over the simulated sample network: the tree, the tables, the checks and the table write.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QButtonGroup>
#include <QSpinBox>
#include <QTimer>
#include <QLabel>
#include <QMessageBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "app/main/TMessageBoxAdv.h"
#include "common/ByteReader.h"
#include "dispatch/engine/ds_traffic.h"
#include "dispatch/engine/dsnet.h"
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dispatch/windows/TfrmSetPhone.h"
#include "dispatch/windows/TwndDsCmd.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndDsSettings.h"
#include "dispatch/windows/ds_commands.h"
#include "dispatch/windows/ds_routing_checks.h"
#include "dispatch/windows/ds_tree_hooks.h"
#include "common/file_util.h"
#include <QTreeWidgetItemIterator>
#include "support/ds_engine_peer.h"
#include "support/window_checks.h"

namespace {

using namespace dispatch;
using namespace dispatch::engine;

class DsRoutingWindowSim : public ::testing::Test {
 protected:
  DsRoutingWindowSim() : engine(peer.threadedPorts()) {
    peer.network = dstest::dsSimSampleNetwork();
    dsGlobals().use_knet_tout = 1;
    dir = (std::filesystem::temp_directory_path() / ("ds_routing_window_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    engine.setSettingsFiles(dsSettingsFilesIn(dir));
    window = std::make_unique<TwndDsRouting>(engine);
    window->deviceTable = [this] { return peer.table; };
    window->askYesNo = [this](QWidget*, const QString& text, const QString&) {
      questions.push_back(text.toStdString());
      return answerYes;
    };
    window->FormShow();
    engine.setGate(peer.gate);
  }
  ~DsRoutingWindowSim() override {
    window->FormClose();
    window.reset();
    std::filesystem::remove_all(dir);
  }
  template <class T>
  T* child(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  QTreeWidget* tree() { return child<QTreeWidget>("tvPlaces"); }
  void scan() {
    child<QAction>("mniNewScan")->trigger();
    ASSERT_TRUE(window->scanned());
  }

  dstest::DsEnginePeer peer;
  DsNet engine;
  std::string dir;
  std::unique_ptr<TwndDsRouting> window;
  std::vector<std::string> questions;
  bool answerYes = true;
};

// The routing window takes the DS traffic from the console through the engine's owner: shown, the console lets
// go and its step under way is let finish; closed, the console takes it back; a shown console keeps the views.
TEST(DsRoutingTrafficHandOver, ConsoleLetsGoWhileTheWindowWorks) {
  const DsTrafficOwner kept = dsTraffic();
  std::vector<bool> listened;
  int busyAsked = 0;
  bool shown = false;
  dsTraffic().consoleListen = [&](bool on) { listened.push_back(on); };
  dsTraffic().consoleBusy = [&] { return ++busyAsked < 3; };
  dsTraffic().consoleShown = [&] { return shown; };
  dstest::DsEnginePeer peer;
  peer.network = dstest::dsSimSampleNetwork();
  DsNet engine(peer.ports());
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("ds_traffic_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  engine.setSettingsFiles(dsSettingsFilesIn(dir));
  {
    TwndDsRouting window(engine);
    window.deviceTable = [&peer] { return peer.table; };
    window.FormShow();
    EXPECT_EQ(listened, std::vector<bool>{false});
    EXPECT_EQ(busyAsked, 3);
    EXPECT_FALSE(window.consoleVisible());
    shown = true;
    EXPECT_TRUE(window.consoleVisible());
    window.FormClose();
    EXPECT_EQ(listened, (std::vector<bool>{false, true}));
  }
  std::filesystem::remove_all(dir);
  dsTraffic() = kept;
}

TEST_F(DsRoutingWindowSim, ScanFillsTheTreeAndTablesAndTheWriteLeavesTheTablesOnEveryNode) {
  EXPECT_FALSE(child<QAction>("mniWriteRoutes")->isEnabled());
  EXPECT_EQ(child<QLabel>("lblGate")->text(), QStringLiteral("Шлюз в сеть ДС: автоматически"));
  scan();
  EXPECT_TRUE(child<QAction>("mniWriteRoutes")->isEnabled());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Настройка диспетчерской связи (устройств - 4, абонентов - 12)"));
  // Depth first: the gate, its first neighbour, the loop's other end under it, the version-1 node under that.
  ASSERT_EQ(tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* gate = tree()->topLevelItem(0);
  ASSERT_EQ(gate->childCount(), 2);  // " ТА: " and the first neighbour
  EXPECT_EQ(gate->child(0)->text(0), QStringLiteral(" ТА: "));
  EXPECT_EQ(gate->child(0)->childCount(), 3);
  EXPECT_FALSE(gate->child(0)->isExpanded());  // expand level 1 keeps the sets folded
  QTreeWidgetItem* yq = gate->child(1);
  ASSERT_EQ(yq->childCount(), 2);
  QTreeWidgetItem* qy = yq->child(1);
  ASSERT_EQ(qy->childCount(), 2);
  EXPECT_EQ(qy->child(1)->child(0)->child(0)->text(0).left(5), QStringLiteral("40101"));
  EXPECT_EQ(child<QTableWidget>("sgDevices")->rowCount(), 4);
  EXPECT_EQ(child<QTableWidget>("sgPlaces")->rowCount(), 12);
  EXPECT_EQ(child<QTableWidget>("sgPlaces")->item(0, 0)->text(), QStringLiteral("10101"));

  // A set of the loop's node: its ports and its text.
  window->tvPlacesSelect(qy->child(0)->child(2));
  EXPECT_EQ(DsSelectedPhone(), 2);
  ASSERT_TRUE(DsSelectedNode());
  EXPECT_EQ(DsSelectedNode(), engine.nodes()[2].get());
  EXPECT_EQ(child<QLineEdit>("edNumber")->text(), QStringLiteral("30303"));
  const auto* ports = child<QTableWidget>("sgDevPorts");
  ASSERT_EQ(ports->rowCount(), 3);
  EXPECT_EQ(ports->item(2, 1)->text(), QStringLiteral("0000000F"));
  EXPECT_EQ(ports->item(2, 2)->text(), QStringLiteral("4"));
  EXPECT_TRUE(child<QAction>("mniPhoneStat")->isEnabled());  // a set is selected

  child<QAction>("mniWriteRoutes")->trigger();
  EXPECT_TRUE(window->routesWritten());
  EXPECT_TRUE(questions.empty());
  for (const char* name : {"IB2-KB5", "IB2-YQ326", "IB3-QY516", "IB4-YQ324"}) {
    EXPECT_EQ(peer.network->find(name)->routes.size(), 23u) << name;
    EXPECT_EQ(peer.network->find(name)->routeWrites, 1u) << name;
  }
  EXPECT_EQ(peer.network->find("IB2-YQ326")->params.size(), 14u);
  // After a rescan the nodes that report the checksum of what they hold are not written again.
  scan();
  EXPECT_FALSE(window->routesWritten());
  child<QAction>("mniWriteRoutes")->trigger();
  EXPECT_TRUE(window->routesWritten());
  EXPECT_EQ(peer.network->find("IB2-KB5")->routeWrites, 1u);
  EXPECT_EQ(peer.network->find("IB4-YQ324")->routeWrites, 2u);
}

TEST_F(DsRoutingWindowSim, DuplicatesStopTheWriteAndAMaskNoEndsIt) {
  scan();
  DsNode& yq = *engine.nodes()[1];
  const auto saved = yq.phones[3];
  yq.phones[3] = engine.nodes()[3]->phones[1];
  const int boxes = app::MessageBoxAdvPending();
  child<QAction>("mniWriteRoutes")->trigger();
  EXPECT_EQ(app::MessageBoxAdvPending(), boxes + 1);
  EXPECT_FALSE(window->routesWritten());
  yq.phones[3] = saved;

  DsNode& qy = *engine.nodes()[2];
  for (std::size_t i = 0; i < qy.portCount(); ++i)
    if (qy.ports[i].port == 2) qy.ports[i].mask = 0x80000009;
  answerYes = false;
  child<QAction>("mniWriteRoutes")->trigger();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_FALSE(window->routesWritten());
  EXPECT_EQ(peer.network->find("IB2-KB5")->routeWrites, 0u);
  answerYes = true;
  child<QAction>("mniWriteRoutes")->trigger();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(window->routesWritten());
}

TEST_F(DsRoutingWindowSim, ExpandLevelStaysInRangeAndTheGateIsReset) {
  scan();
  for (int i = 0; i < 4; ++i) child<QToolButton>("btnExpand")->click();
  EXPECT_EQ(window->expandLevel(), 2);
  EXPECT_TRUE(tree()->topLevelItem(0)->child(0)->isExpanded());
  for (int i = 0; i < 4; ++i) child<QToolButton>("btnCollapse")->click();
  EXPECT_EQ(window->expandLevel(), 0);
  EXPECT_FALSE(tree()->topLevelItem(0)->isExpanded());
  window->DsRoutingShowGate();
  EXPECT_EQ(child<QLabel>("lblGate")->text().left(16), QStringLiteral("Шлюз в сеть ДС: "));
  EXPECT_NE(child<QLabel>("lblGate")->text(), QStringLiteral("Шлюз в сеть ДС: автоматически"));
  child<QAction>("NGate")->trigger();
  EXPECT_FALSE(engine.gate());
  EXPECT_EQ(child<QLabel>("lblGate")->text(), QStringLiteral("Шлюз в сеть ДС: автоматически"));
  // The number table sorts by the column clicked.
  child<QToolButton>("btnTable")->click();
  EXPECT_FALSE(tree()->isVisibleTo(window.get()));
}

}  // namespace

namespace {

// "Команды": "Завершить" for a set of the loop's node goes to that node as its DS command.
TEST_F(DsRoutingWindowSim, CommandsDialogSendsTheEndCommandToTheNodeHoldingTheNumber) {
  scan();
  QAction* commands = child<QAction>("mniCommands");
  ASSERT_TRUE(commands->isEnabled());
  commands->trigger();
  auto* dialog = window->findChild<dispatch::windows::TwndDsCmd*>(QStringLiteral("wndDsCmd"));
  ASSERT_TRUE(dialog);
  dialog->Memo1->setPlainText(QStringLiteral("30302\n"));
  dialog->cmbCmd->setCurrentIndex(dispatch::windows::kDsCmdItemEnd);
  dialog->Button1->click();
  const auto& got = peer.network->find("IB3-QY516")->commands;
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 10u);
  EXPECT_EQ(got[0][0], 3);
  EXPECT_TRUE(peer.network->find("IB2-KB5")->commands.empty());
  EXPECT_EQ(engine.dsnet_result(), kDsOk);
  // Too few lines for "Дать голос": nothing is sent.
  dialog->cmbCmd->setCurrentIndex(dispatch::windows::kDsCmdItemGiveVoice);
  dialog->Button1->click();
  EXPECT_EQ(got.size(), 1u);
  dialog->close();
}

// "Сохранить профиль" keeps the scanned tree in ds_tree.cfg; "Открыть профиль" shows it again after the list was
// emptied.
TEST_F(DsRoutingWindowSim, ProfileTreeSavedAndOpenedAgain) {
  scan();
  ASSERT_TRUE(child<QAction>("mniSave")->isEnabled());
  child<QAction>("mniSave")->trigger();
  ASSERT_TRUE(std::filesystem::exists(dir + "/ds_tree.cfg"));
  engine.nodes().clear();
  window->TreeRenew(true);
  child<QAction>("mniOpen")->trigger();
  ASSERT_EQ(engine.nodes().size(), 4u);
  EXPECT_EQ(engine.nodes()[2]->phone_count, 3);
  ASSERT_EQ(tree()->topLevelItemCount(), 1);
  EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(DsSelectedNode(), nullptr);
}

}  // namespace

namespace {

// A set chosen in the tree is edited in the panel and written to its node; a rescan reads it back from there. A
// refused read leaves the set and its node as they were.
TEST_F(DsRoutingWindowSim, SetEditedInThePanelIsOnItsNodeAfterARescan) {
  scan();
  std::vector<std::string> boxes;
  window->setPhoneFrame()->inform = [&](QWidget*, const QString& text, const QString&) {
    boxes.push_back(text.toStdString());
  };
  QTreeWidgetItem* qy = tree()->topLevelItem(0)->child(1)->child(1);
  window->tvPlacesSelect(qy->child(0)->child(1));
  ASSERT_EQ(DsSelectedPhone(), 1);
  TfrmSetPhone* f = window->setPhoneFrame();
  EXPECT_TRUE(f->btnSetAddr->isEnabled());
  const QString before = qy->child(0)->child(1)->text(0);
  const auto shown = DsSelectedNode()->phones[1];
  const auto simBefore = peer.network->find("IB3-QY516")->phones.at(1);

  f->edNumber->setText(QStringLiteral("303"));
  f->btnSetAddr->click();
  EXPECT_EQ(boxes, std::vector<std::string>{"Недостаточно цифр в номере!"});
  EXPECT_EQ(DsSelectedNode()->phones[1], shown);
  EXPECT_EQ(peer.network->find("IB3-QY516")->phones.at(1), simBefore);

  f->edNumber->setText(QStringLiteral("30399"));
  f->cbZone->setCurrentIndex(3);
  f->chkZone[2]->setChecked(true);
  f->btnSetAddr->click();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(DsSelectedNode()->phones_to_write, 0);  // written
  EXPECT_NE(qy->child(0)->child(1)->text(0), before);
  EXPECT_EQ(qy->child(0)->child(1)->text(0).left(5), QStringLiteral("30399"));

  scan();
  const DsNode* node = engine.nodes()[2].get();
  ASSERT_EQ(node->phone_count, 3);
  EXPECT_EQ(ds_bcd_to_number(node->phones[1].number()), "30399");
  EXPECT_EQ(node->phones[1].bytes[11], 3);
  EXPECT_EQ(node->phones[1].bytes[12], shown.bytes[12] | 0x04);
  EXPECT_EQ(ds_bcd_to_number(node->phones[0].number()), "30301");
  // Nothing selected after the scan: the panel is off.
  EXPECT_FALSE(f->btnSetAddr->isEnabled());
}

}  // namespace

namespace {

// "Прочитать настройки" on the gate after a table write: its parameter block, its 23 route entries and its call
// queues are read and handed to the settings dialog, whose hook keeps the item off while it is missing; the route
// lists are let go afterwards. The statistics windows' requests refuse an offline view.
TEST_F(DsRoutingWindowSim, SettingsReadFromTheGateAndTheStatisticsRequests) {
  scan();
  child<QAction>("mniWriteRoutes")->trigger();
  ASSERT_TRUE(window->routesWritten());
  QTreeWidgetItem* gate = tree()->topLevelItem(0);
  std::size_t routesSeen = 0;
  const auto installed = dsRoutingHooks().showSettingsFromNode;
  int shown = 0;
  dsRoutingHooks().showSettingsFromNode = [&](QWidget*) {
    ++shown;
    routesSeen = DsSelectedNode()->routes.size();
  };
  window->tvPlacesSelect(gate);
  ASSERT_TRUE(child<QAction>("NGetCfg")->isEnabled());
  child<QAction>("NGetCfg")->trigger();
  dsRoutingHooks().showSettingsFromNode = installed;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(routesSeen, 23u);
  EXPECT_TRUE(DsSelectedNode()->routes.empty());
  EXPECT_EQ(engine.dsnet_result(), kDsOk);

  // The set states of one set of the gate.
  window->tvPlacesSelect(gate->child(0)->child(1));
  ASSERT_EQ(DsSelectedPhone(), 1);
  EXPECT_EQ(DsRoutingReadPhoneStates(*window, 0), 0);
  EXPECT_FALSE(DsSelectedNode()->state_records.empty());
  EXPECT_EQ(engine.nodes()[1]->state_request, 0);
  DsOfflineView() = true;
  EXPECT_EQ(DsRoutingReadStats(*window, 1, 0), -1);
  DsOfflineView() = false;
  DsSelectedNode() = nullptr;
  EXPECT_EQ(DsRoutingReadEvents(*window, nullptr, 1), -1);
}

}  // namespace

namespace {

// The write goes sets, route tables, call queues, parameters, in that order.
TEST_F(DsRoutingWindowSim, TableWriteOrder) {
  scan();
  engine.nodes()[1]->phones_to_write = 255;
  {
    std::lock_guard<std::mutex> g(peer.lock);
    peer.sent.clear();
  }
  child<QAction>("mniWriteRoutes")->trigger();
  ASSERT_TRUE(window->routesWritten());
  std::vector<int> order;
  std::lock_guard<std::mutex> g(peer.lock);
  for (const auto& f : peer.sent) {
    if (f.size() <= 28) continue;
    const int cmd = f[28];
    if (cmd == kDsCmdIdentify || cmd == kDsCmdKeepAlive) continue;
    if (std::find(order.begin(), order.end(), cmd) == order.end()) order.push_back(cmd);
  }
  EXPECT_EQ(order, (std::vector<int>{kDsCmdWritePhones, kDsCmdRouteData, kDsCmdRouteAnnounce, kDsCmdWriteQueue,
                                     kDsCmdWriteParams}));
}

// Shown at its size, the node and cross-connect tables show their headers whole and every row (the sample's
// four nodes, a node's three links) without scrolling.
TEST_F(DsRoutingWindowSim, NodeAndLinkTablesShowHeadersAndRowsWhole) {
  window->show();
  engine.setGate(peer.gate);
  scan();
  window->tvPlacesSelect(tree()->topLevelItem(0)->child(1)->child(1));  // IB3-QY516, three links
  testsupport::settleLayouts();
  for (const char* name : {"sgDevices", "sgDevPorts"}) {
    SCOPED_TRACE(name);
    auto* t = child<QTableWidget>(name);
    const QHeaderView* h = t->horizontalHeader();
    for (int c = 0; c < t->columnCount(); ++c)
      EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << t->horizontalHeaderItem(c)->text().toStdString();
    ASSERT_GE(t->rowCount(), 3);
    EXPECT_GE(t->viewport()->height(), t->rowCount() * t->rowHeight(0));
  }
  window->hide();
}

// The text of the box titled `title` once the window thread has shown it (closed then), or "" when none comes
// within ten seconds.
std::string dsRoutingTakeBox(const QString& title) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle() == title) {
        const std::string text = box->text().toStdString();
        box->done(QMessageBox::Ok);
        QApplication::processEvents();
        return text;
      }
  }
  return {};
}

// Every box shown or still queued (earlier writes' among them) closed, within ten seconds.
void dsRoutingCloseBoxes() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app::MessageBoxAdvPending() > 0 && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(QMessageBox::Ok);
  }
}

// While the operator console shows, the scans are refused and the operator is told why, from the menu, the
// tool bar's button and the rescan alike; nothing is scanned. Closed, the console lets the scan run.
TEST_F(DsRoutingWindowSim, ScansRefusedWithTheReasonWhileTheConsoleShows) {
  bool consoleShown = true;
  window->consoleVisible = [&] { return consoleShown; };
  window->show();
  QAction* full = child<QAction>("mniNewScan");
  QWidget* fullButton = child<QToolBar>("tbMain")->widgetForAction(full);
  ASSERT_TRUE(fullButton);
  const std::vector<std::function<void()>> asks = {
      [&] { full->trigger(); },
      [&] { QTest::mouseClick(fullButton, Qt::LeftButton); },
      [&] { child<QAction>("N12")->trigger(); },
  };
  for (std::size_t i = 0; i < asks.size(); ++i) {
    asks[i]();
    EXPECT_EQ(dsRoutingTakeBox(QStringLiteral("Предупреждение")),
              "Сканирование невозможно, пока открыто окно \"Управление диспетчерской связью\".\n"
              "Закройте его и повторите сканирование.")
        << i;
    EXPECT_FALSE(window->scanned()) << i;
    EXPECT_TRUE(engine.nodes().empty()) << i;
  }
  consoleShown = false;
  full->trigger();
  EXPECT_TRUE(window->scanned());
  window->hide();
}

// The writing ends with each node's result, from the tool bar as from the menu: in a box over the window and in
// its log; a second write after a rescan finds the gate's table unchanged; a node that refuses a table frame
// breaks the writing there and leaves the nodes after it unwritten.
TEST_F(DsRoutingWindowSim, WriteTellsEachNodesResult) {
  window->show();  // its log keeps lines only while it shows; shown, it applies the settings again
  engine.setGate(peer.gate);
  scan();
  std::vector<std::string> nodes;
  for (const auto& n : engine.nodes()) nodes.push_back(windows::dsRoutingNodeText(*n));
  ASSERT_EQ(nodes.size(), 4u);
  const QString title = window->windowTitle();
  // Only the gate's version (0x0314) holds call queues.
  const std::string written = ": маршрутная таблица записана (записей: 23)", queues = ", очереди вызовов записаны",
                    params = ", настройки записаны", same = ": маршрутная таблица не изменилась";
  struct Case {
    const char* what;
    const char* action;
    bool rescan;
    int refusing;  // the node refusing its first table frame, -1 none
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"first write", "tbWriteRoutes", false, -1,
       {"Маршрутные таблицы записаны", "", nodes[0] + written + queues + params, nodes[1] + written + params,
        nodes[2] + written + params, nodes[3] + written + params}},
      {"unchanged tables", "mniWriteRoutes", true, -1,
       {"Маршрутные таблицы записаны", "", nodes[0] + same + queues + params, nodes[1] + same + params,
        nodes[2] + same + params, nodes[3] + written + params}},  // the version-1 node reports no checksum
      {"refused frame", "mniWriteRoutes", true, 2,
       {"Запись маршрутных таблиц прервана", "", nodes[0] + same, nodes[1] + same,
        nodes[2] + ": маршрутная таблица не записана", nodes[3] + ": маршрутная таблица не записана"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rescan) scan();
    if (c.refusing >= 0) {
      // The node's table differs from what it holds, and the node refuses the first frame of it.
      DsNode& n = *engine.nodes()[std::size_t(c.refusing)];
      n.ds_header[13] ^= 0xFF;
      static const char* const kScanOrder[4] = {"IB2-KB5", "IB2-YQ326", "IB3-QY516", "IB4-YQ324"};
      auto* sim = peer.network->find(kScanOrder[c.refusing]);
      ASSERT_TRUE(sim);
      sim->refuseFrame = sim->routeFrames + 1;
    }
    dsRoutingCloseBoxes();
    child<QPlainTextEdit>("mmoLog")->clear();
    child<QAction>(c.action)->trigger();
    if (c.refusing >= 0) EXPECT_NE(dsRoutingTakeBox(QStringLiteral("ОШИБКА!!!")), "");
    std::string want;
    for (std::size_t i = 0; i < c.want.size(); ++i) want += (i ? "\n" : "") + c.want[i];
    EXPECT_EQ(dsRoutingTakeBox(title), want);
    QStringList logged;
    for (const QString& l : child<QPlainTextEdit>("mmoLog")->toPlainText().split(QLatin1Char('\n')))
      logged << l.mid(l.indexOf(QStringLiteral(": ")) + 2);  // after the time stamp
    std::vector<std::string> wantLog = c.want;
    wantLog.erase(wantLog.begin() + 1);
    std::string gotLog;  // the engine's own lines (the scan's, its retries) may come between the writes
    for (const QString& l : logged) gotLog += l.toStdString() + "\n";
    std::string wantLogText;
    for (const auto& l : wantLog) wantLogText += l + "\n";
    EXPECT_NE(gotLog.find(wantLogText), std::string::npos) << gotLog;
  }
  window->hide();
}

}  // namespace

namespace {

// Runs `act` on the modal settings window once it is up, then presses one of its buttons.
void dsRoutingOnSettingsWindow(const std::function<void(windows::TwndDsSettings&)>& act, const char* button) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act, button] {
    auto* w = qobject_cast<windows::TwndDsSettings*>(QApplication::activeModalWidget());
    if (!w) return;
    timer->stop();
    timer->deleteLater();
    act(*w);
    w->findChild<QPushButton*>(QString::fromLatin1(button))->click();
  });
  timer->start();
}

// "Показать" opens the profile's settings; "Применить" stores them and the next table write sends them.
TEST_F(DsRoutingWindowSim, SettingsShownAppliedAndSentByTheNextTableWrite) {
  scan();
  ASSERT_TRUE(child<QAction>("N9")->isEnabled());
  bool seen = false;
  dsRoutingOnSettingsWindow([&](windows::TwndDsSettings& w) {
    seen = true;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Настройка диспетчерской связи"));
    w.edKeepCarrier->setText(QStringLiteral("77"));
    w.rgRtMode->button(2)->setChecked(true);
    w.cbRtGroup->setCurrentIndex(3);
  }, "btnApply");
  child<QAction>("N9")->trigger();
  ASSERT_TRUE(seen);
  child<QAction>("mniWriteRoutes")->trigger();
  ASSERT_TRUE(window->routesWritten());
  std::lock_guard<std::mutex> g(peer.lock);
  const net::sim::DsSimNode* gate = peer.network->find("IB2-KB5");
  ASSERT_TRUE(gate);
  ASSERT_GE(gate->params.size(), 17u);
  EXPECT_EQ(gate->params[14], 8);  // group "4"
  EXPECT_EQ(common::loadU16Be(gate->params.data() + 15), 77);
}

// "Прочитать настройки" shows the node's own configuration; "Закрыть" stores nothing.
TEST_F(DsRoutingWindowSim, SettingsReadFromANodeAreShownAndClosedUnchanged) {
  scan();
  child<QAction>("mniWriteRoutes")->trigger();
  ASSERT_TRUE(window->routesWritten());
  window->tvPlacesSelect(tree()->topLevelItem(0));
  ASSERT_TRUE(child<QAction>("NGetCfg1")->isEnabled());
  const bool existed = std::filesystem::exists(engine.settingsFiles().dsCfg);
  int digits = 0;
  dsRoutingOnSettingsWindow([&](windows::TwndDsSettings& w) { digits = w.udDigits->value(); }, "btnClose");
  child<QAction>("NGetCfg1")->trigger();
  EXPECT_EQ(digits, 5);  // the node's number length
  EXPECT_EQ(std::filesystem::exists(engine.settingsFiles().dsCfg), existed);
}

}  // namespace

namespace {

QTreeWidgetItem* dsRoutingFindItem(QTreeWidget* tree, const engine::DsNode* node) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->data(0, Qt::UserRole + 1).toInt() == 2 &&
        reinterpret_cast<engine::DsNode*>((*it)->data(0, Qt::UserRole).value<quintptr>()) == node)
      return *it;
  return nullptr;
}

// A node switched off shows red and italic after "Сканирование"; "Удалить" takes it out of the tree.
// A node that answers only on a rescan is new: bold green in the tree and in the number table's rows of its sets;
// the others stay regular black.
TEST_F(DsRoutingWindowSim, NodeFoundByARescanShownNewInBoldGreen) {
  peer.network->find("IB4-YQ324")->silent = true;
  scan();
  ASSERT_EQ(engine.nodes().size(), 3u);
  peer.network->find("IB4-YQ324")->silent = false;
  child<QAction>("N12")->trigger();
  ASSERT_EQ(engine.nodes().size(), 4u);
  const engine::DsNode* fresh = nullptr;
  for (const auto& n : engine.nodes())
    if (n->display_flags & 0x01) fresh = n.get();
  ASSERT_TRUE(fresh);
  for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
    const bool isNew = dsRoutingFindItem(tree(), fresh) == *it;
    EXPECT_EQ((*it)->font(0).bold(), isNew) << (*it)->text(0).toStdString();
    EXPECT_FALSE((*it)->font(0).italic());
    EXPECT_EQ((*it)->foreground(0).color(), isNew ? QColor(0, 128, 0) : QColor(Qt::black));
  }
  auto* table = child<QTableWidget>("sgPlaces");
  int newRows = 0;
  for (int r = 0; r < table->rowCount(); ++r) {
    const auto* row = reinterpret_cast<engine::DsNode*>(table->item(r, 1)->data(Qt::UserRole).value<quintptr>());
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(table->item(r, c)->font().bold(), row == fresh) << r;
      EXPECT_EQ(table->item(r, c)->foreground().color(), row == fresh ? QColor(0, 128, 0) : QColor(Qt::black)) << r;
    }
    newRows += row == fresh;
  }
  EXPECT_GT(newRows, 0);
}

TEST_F(DsRoutingWindowSim, SwitchedOffNodeShownMissingAfterARescanAndDeleted) {
  scan();
  peer.network->find("IB4-YQ324")->silent = true;
  child<QAction>("N12")->trigger();
  ASSERT_EQ(engine.nodes().size(), 4u);
  engine::DsNode* gone = engine.nodes()[3].get();
  ASSERT_EQ(gone->display_flags, windows::kDsNodeMissingFlag);
  QTreeWidgetItem* item = dsRoutingFindItem(tree(), gone);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->font(0).italic());
  EXPECT_EQ(item->foreground(0).color(), QColor(255, 0, 0));
  EXPECT_TRUE(std::filesystem::exists(dir + "/dstree.dot"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/dstree.log"));
  // The number table draws the missing node's sets as the tree does; the others stay regular black.
  auto* table = child<QTableWidget>("sgPlaces");
  int missingRows = 0;
  for (int r = 0; r < table->rowCount(); ++r) {
    const auto* row = reinterpret_cast<engine::DsNode*>(table->item(r, 1)->data(Qt::UserRole).value<quintptr>());
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(table->item(r, c)->font().italic(), row == gone) << r;
      EXPECT_FALSE(table->item(r, c)->font().bold()) << r;
      EXPECT_EQ(table->item(r, c)->foreground().color(), row == gone ? QColor(255, 0, 0) : QColor(Qt::black)) << r;
    }
    missingRows += row == gone;
  }
  EXPECT_EQ(missingRows, 2);
  window->tvPlacesSelect(item);
  // Moving the mouse over the selected device shows its address and version; anywhere else no hint.
  const QString hint = tree()->toolTip();
  EXPECT_TRUE(hint.startsWith(QStringLiteral("Сетевой адрес: "))) << hint.toStdString();
  tree()->scrollToItem(tree()->topLevelItem(0));
  window->tvPlacesMouseMove(tree()->visualItemRect(tree()->topLevelItem(0)).center());
  EXPECT_EQ(tree()->toolTip(), QString());
  tree()->scrollToItem(item);
  window->tvPlacesMouseMove(tree()->visualItemRect(item).center());
  EXPECT_EQ(tree()->toolTip(), hint);
  window->tvPlacesMouseMove(QPoint(5, tree()->viewport()->height() - 2));
  if (!tree()->itemAt(QPoint(5, tree()->viewport()->height() - 2))) EXPECT_EQ(tree()->toolTip(), QString());
  EXPECT_EQ(DsSelectedPhone(), -1);
  ASSERT_TRUE(child<QAction>("mniDel")->isVisible());
  child<QAction>("mniDel")->trigger();
  EXPECT_EQ(engine.nodes().size(), 3u);
  EXPECT_EQ(child<QTableWidget>("sgDevices")->rowCount(), 3);
  EXPECT_FALSE(DsSelectedNode());
}

// The .dsc dialogs list only .dsc files, and a name typed without the extension gets it.
TEST(DsDscFileDialog, FilterAndDefaultExtension) {
  const std::string dir = ::testing::TempDir();
  for (bool save : {true, false}) {
    QFileDialog d;
    d.setOption(QFileDialog::DontUseNativeDialog);
    windows::dsDscFileDialogSetup(d, save);
    EXPECT_EQ(d.nameFilters(), QStringList{QStringLiteral("Файл конфигурации сети ДС (*.dsc)")});
    EXPECT_EQ(d.defaultSuffix(), QStringLiteral("dsc"));
    EXPECT_EQ(d.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  }
  QFileDialog d;
  d.setOption(QFileDialog::DontUseNativeDialog);
  windows::dsDscFileDialogSetup(d, true);
  d.setDirectory(QString::fromStdString(dir));
  d.selectFile(QStringLiteral("net"));
  ASSERT_EQ(d.selectedFiles().size(), 1);
  EXPECT_TRUE(d.selectedFiles().front().endsWith(QStringLiteral("/net.dsc"))) << d.selectedFiles().front().toStdString();
}

// The network's sets to a .dsc file and back: an edited set is marked and the next write sends the sets.
TEST_F(DsRoutingWindowSim, DscFileSavedEditedAndOpenedIsWrittenToTheNodes) {
  scan();
  const std::string file = dir + "/net.dsc";
  windows::dsDscFileDialog() = [file](QWidget*, bool) { return file; };
  ASSERT_TRUE(child<QAction>("mniSaveCfg")->isEnabled());
  child<QAction>("mniSaveCfg")->trigger();
  auto image = common::readWholeFile(file);
  ASSERT_TRUE(image);
  // The gate's first set gets zone 3 in the file.
  const std::size_t set = 8 + kDsHeaderBytes + 1 + engine.nodes()[0]->portCount() * kDsPortEntrySize + 1;
  (*image)[set + 11] = 2;
  ASSERT_TRUE(common::writeFileAtomic(file, *image));
  child<QAction>("mniLoad")->trigger();
  ASSERT_EQ(engine.nodes().size(), 4u);
  EXPECT_EQ(engine.nodes()[0]->phones_to_write, 255);
  EXPECT_EQ(engine.nodes()[1]->phones_to_write, 0);
  child<QAction>("mniWriteRoutes")->trigger();
  ASSERT_TRUE(window->routesWritten());
  {
    std::lock_guard<std::mutex> g(peer.lock);
    EXPECT_EQ(peer.network->find("IB2-KB5")->phones[0][11], 2);
  }
  // A file of another network leaves the list empty with a box.
  (*image)[8 + 4] ^= 1;
  ASSERT_TRUE(common::writeFileAtomic(file, *image));
  const int boxes = app::MessageBoxAdvPending();
  child<QAction>("mniLoad")->trigger();
  EXPECT_TRUE(engine.nodes().empty());
  EXPECT_EQ(tree()->topLevelItemCount(), 0);
  EXPECT_EQ(app::MessageBoxAdvPending(), boxes + 1);
}

}  // namespace
