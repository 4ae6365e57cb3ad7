// The statistics windows over the simulated sample network: the device counters with the loop port, the packet
// and history listings, a telephone set's last calls, the log viewer, and the collection with its commands, file
// jobs, lock renewal, cancel, clearing, archive and offline view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "app/main/Settings.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/ds_stat_dump.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TwndDsCmd.h"
#include "dispatch/windows/TwndDsMessage.h"
#include "dispatch/windows/TwndDsPcktStat.h"
#include "dispatch/windows/TwndDsPhoneStat.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndDsStat.h"
#include "dispatch/windows/TwndDsStatOv.h"
#include "dispatch/windows/ds_stat_collect.h"
#include "sim/models/ds_network.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch;
using namespace dispatch::engine;
using namespace dispatch::windows;
namespace fs = std::filesystem;

// A transfer that hands each job's device path back as its data; `cancel` ends the run as the operator would.
struct DsStatFakeTransfer : DsStatTransfer {
  struct Log {
    std::vector<std::string> captions;
    std::vector<common::Addr4> addresses;
    std::vector<std::pair<std::uint32_t, std::string>> jobs;
    int result = 1;
    std::function<void()> during;  // runs between the first and the other blocks
  };
  explicit DsStatFakeTransfer(Log& l) : log(l) {}
  void setup(const std::string& caption, const std::string&, const common::Addr4& address) override {
    log.captions.push_back(caption);
    log.addresses.push_back(address);
  }
  bool addJob(std::uint32_t id, const std::string& path, std::uint32_t, net::FftpDataCallback c, void* x) override {
    log.jobs.emplace_back(id, path);
    mine.emplace_back(id, path);
    cb = c;
    ctx = x;
    return true;
  }
  int run() override {
    for (std::size_t k = 0; k < mine.size(); ++k) {
      std::string data = mine[k].second;
      cb(ctx, 0, mine[k].first, 0, reinterpret_cast<std::uint8_t*>(data.data()), std::uint32_t(data.size()));
      if (k == 0 && log.during) log.during();
      cb(ctx, 0, mine[k].first, std::uint32_t(data.size()), nullptr, 0);
    }
    return log.result;
  }
  Log& log;
  std::vector<std::pair<std::uint32_t, std::string>> mine;
  net::FftpDataCallback cb = nullptr;
  void* ctx = nullptr;
};

class DsStatWindows : public ::testing::Test {
 protected:
  DsStatWindows() : engine(peer.threadedPorts()) {
    setenv("TZ", "UTC", 1);
    peer.network = dstest::dsSimSampleNetwork();
    for (auto [name, calls] : {std::pair{"IB2-KB5", 12}, {"IB2-YQ326", 16}, {"IB3-QY516", 9}, {"IB4-YQ324", 6}}) {
      auto* n = peer.network->find(name);
      n->calls = std::uint32_t(calls);
      n->recordCount = std::uint32_t(calls);
      n->eventCount = std::uint32_t(3 * calls);
    }
    dsGlobals().use_knet_tout = 1;
    dir = (fs::temp_directory_path() / ("ds_stat_windows_" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    engine.setSettingsFiles(dsSettingsFilesIn(dir));
    window = std::make_unique<TwndDsRouting>(engine);
    window->deviceTable = [this] { return peer.table; };
    window->FormShow();
    engine.setGate(peer.gate);
    child<QAction>("mniNewScan")->trigger();
    EXPECT_TRUE(window->scanned());
    dsStatTransferFactory() = [this] { return std::make_unique<DsStatFakeTransfer>(transfers); };
  }
  ~DsStatWindows() override {
    dsStatTransferFactory() = nullptr;
    DsOfflineView() = false;
    window->FormClose();
    window.reset();
    fs::remove_all(dir);
  }
  template <class T>
  T* child(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  // The scan's order: the gate, its first neighbour, the loop's other end, the first-form node.
  DsNode* node(const std::string& name) {
    static const char* const order[4] = {"IB2-KB5", "IB2-YQ326", "IB3-QY516", "IB4-YQ324"};
    for (std::size_t i = 0; i < 4 && i < engine.nodes().size(); ++i)
      if (name == order[i]) return engine.nodes()[i].get();
    return nullptr;
  }
  net::sim::DsSimNode& sim(const char* name) { return *peer.network->find(name); }
  void select(const char* name, int phone) {
    DsSelectedNode() = node(name);
    ASSERT_TRUE(DsSelectedNode());
    DsSelectedPhone() = phone;
  }
  // Statistics requests sent so far (the keep-alive frames left out).
  std::size_t sentCount() {
    std::lock_guard<std::mutex> g(peer.lock);
    std::size_t k = 0;
    for (const auto& f : peer.sent)
      if (const auto v = parseDsFrame(f); v && v->command >= 54 && v->command <= 59) ++k;
    return k;
  }
  static QString cell(QTableWidget* g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); }

  dstest::DsEnginePeer peer;
  DsNet engine;
  std::string dir;
  std::unique_ptr<TwndDsRouting> window;
  DsStatFakeTransfer::Log transfers;
};

TEST_F(DsStatWindows, DeviceCountersMoveAndOnlyTheSentGridMarksTheLoop) {
  select("IB2-YQ326", 0);
  child<QAction>("mniBlockStat")->trigger();
  auto* w = window->findChild<TwndDsStat*>();
  ASSERT_TRUE(w);
  ASSERT_EQ(w->sgTx->rowCount(), 3);  // two ports
  EXPECT_EQ(cell(w->sgTx, 0, 1), QStringLiteral("Отправлено"));
  EXPECT_EQ(cell(w->sgTx, 2, 0), QStringLiteral("2 (петля)"));
  EXPECT_EQ(cell(w->sgRx, 2, 0), QStringLiteral("2"));
  EXPECT_EQ(w->sgTS->rowCount(), 5);
  const QString before = w->edDsnetRx->text();
  EXPECT_FALSE(before.isEmpty());
  w->Button1Click();
  EXPECT_NE(w->edDsnetRx->text(), before);  // the node answered more requests since
  // Clearing asks the packet groups too and the device starts again from its calls.
  const std::size_t asked = sentCount();
  w->Button3Click();
  bool clearedPackets = false;
  {
    std::lock_guard<std::mutex> g(peer.lock);
    for (const auto& f : peer.sent)
      if (const auto v = parseDsFrame(f); v && v->command == kDsCmdReadStats && v->payload.size() >= 2 &&
                                          v->payload[0] == 1 && v->payload[1] == 6)
        clearedPackets = true;
  }
  EXPECT_GT(sentCount(), asked);
  EXPECT_TRUE(clearedPackets);
  w->close();
}

// The owner of each progress window shown while `act` runs (one entry per showing).
std::vector<QWidget*> dsStatProgressOwners(const std::function<void()>& act) {
  std::vector<QWidget*> owners;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&owners] {
    auto* m = qobject_cast<TwndDsMessage*>(QApplication::activeModalWidget());
    if (m && (owners.empty() || owners.back() != m->parentWidget())) owners.push_back(m->parentWidget());
  });
  watch.start(1);
  act();
  return owners;
}

// The gate's statistics after a call through it, as the operator reads them: "Статистика блока" shows its
// timeslot and packet rows, "Обновить" after the call moves the counters, the history of the device and of the
// calling set list the call first, trace 1 has its three records more. Each read's progress window is owned by
// the window that asked, which so stays above the routing window.
TEST_F(DsStatWindows, GateStatisticsFollowACallAndTheirReadsStayAboveTheRoutingWindow) {
  window->show();  // shown, it applies the profile's settings again: the gate is the test's
  engine.setGate(peer.gate);
  select("IB2-KB5", -1);
  auto* w = new TwndDsStat(*window, window.get());  // as "Статистика блока" makes it
  std::vector<QWidget*> owners = dsStatProgressOwners([w] { w->show(); });
  EXPECT_EQ(owners, std::vector<QWidget*>{w});
  ASSERT_EQ(w->sgTS->rowCount(), 5);  // the header and four timeslot rows
  ASSERT_EQ(w->sgRx->rowCount(), 3);  // two ports
  ASSERT_EQ(w->sgTx->rowCount(), 3);
  for (QTableWidget* g : {w->sgTS, w->sgRx, w->sgTx})
    for (int r = 1; r < g->rowCount(); ++r) EXPECT_NE(cell(g, r, 1), QString()) << g->objectName().toStdString();
  EXPECT_NE(w->edDsnetRx->text(), QStringLiteral("0"));
  const QString rx = w->edDsnetRx->text(), ts = cell(w->sgTS, 1, 1), sent = cell(w->sgTx, 1, 1);

  peer.network->takeCall("IB2-KB5", 10101, 20201);
  owners = dsStatProgressOwners([w] { w->Button1Click(); });
  EXPECT_EQ(owners, std::vector<QWidget*>{w});
  EXPECT_NE(w->edDsnetRx->text(), rx);
  EXPECT_NE(cell(w->sgTS, 1, 1), ts);
  EXPECT_NE(cell(w->sgTx, 1, 1), sent);

  // "История вызовов" of the device (mode 3) and of the set 10101 (mode 4): the call comes first.
  for (int mode : {3, 4}) {
    SCOPED_TRACE(mode);
    DsSelectedPhone() = mode == 4 ? 0 : -1;
    TwndDsPcktStat* p = nullptr;
    owners = dsStatProgressOwners([&] { p = &ShowDsPcktStat(*window, mode); });
    ASSERT_TRUE(p);
    EXPECT_EQ(owners, std::vector<QWidget*>{p});
    p->mmoStat->clear();
    const QString dayBefore = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    owners = dsStatProgressOwners([p] { p->btn4Click(); });  // "Прочитать"
    const QString dayAfter = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(owners, std::vector<QWidget*>{p});
    const QStringList lines = p->mmoStat->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("==========="));
    // The call was made now: its line carries today's date, not a date of the simulated history.
    EXPECT_TRUE(lines[1].startsWith(dayBefore) || lines[1].startsWith(dayAfter)) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" 013: <")) &&
                lines[1].endsWith(QStringLiteral("> исходящий: 10101 --> 20201  - успешно")))
        << lines[1].toStdString();
    if (mode == 3) EXPECT_EQ(lines.size(), 1 + 13);
  }
  // trace1: the sample's 36 records and the call's 3.
  TwndDsPcktStat& t = ShowDsPcktStat(*window, 5);
  EXPECT_EQ(t.mmoStat->toPlainText().split(QLatin1Char('\n')).size(), 1 + 39);
  t.close();
  w->close();
  delete w;
  window->hide();
}

TEST_F(DsStatWindows, PacketCountersTwiceAndTheNodeHistoryLastFirst) {
  select("IB2-YQ326", 0);
  TwndDsPcktStat& p = ShowDsPcktStat(*window, 0);
  EXPECT_EQ(p.windowTitle(), QStringLiteral("Статистика пакетов ДС"));
  p.btn4Click();
  const QStringList lines = p.mmoStat->toPlainText().split(QLatin1Char('\n'));
  EXPECT_EQ(lines.count(QStringLiteral("==============")), 2);
  EXPECT_TRUE(lines.contains(QStringLiteral("  port2 (петля):")));
  ShowDsPcktStat(*window, 3);
  const QStringList history = p.mmoStat->toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(history.size(), 17);
  EXPECT_EQ(history[0], QStringLiteral("==========="));
  // From 0x030E on the lines carry their dates; the last record comes first.
  EXPECT_TRUE(history[1].startsWith(QStringLiteral("06.12.2025 08:16:40 |  016: <001> "))) << history[1].toStdString();
  EXPECT_TRUE(history[16].contains(QStringLiteral("001: <000> исходящий: 20201 --> 20202  - успешно")))
      << history[16].toStdString();
  // A trace of the device: 48 records, at most 10 when asked so.
  p.Tag = 5;
  p.FormShow();
  EXPECT_EQ(p.mmoStat->toPlainText().split(QLatin1Char('\n')).size(), 49);
  p.edtTo->setText(QStringLiteral("10"));
  p.mmoStat->clear();
  p.btn4Click();
  EXPECT_EQ(p.mmoStat->toPlainText().split(QLatin1Char('\n')).size(), 11);
  p.btn1Click();
  EXPECT_EQ(p.edtTo->text(), QStringLiteral("-1"));
  p.close();
}

TEST_F(DsStatWindows, PhoneStatisticsShowTheSetsLastCalls) {
  select("IB2-YQ326", 0);  // 20201
  child<QAction>("mniPhoneStat")->trigger();
  auto* w = window->findChild<TwndDsPhoneStat*>();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->height(), 293);
  EXPECT_EQ(w->btnExt->text(), QStringLiteral("  Подробнее >>>  "));
  // Sixteen calls over four sets: four for 20201, two each way.
  EXPECT_EQ(w->edInCall->text(), QStringLiteral("2"));
  EXPECT_EQ(w->edOutCall->text(), QStringLiteral("2"));
  // Its calls were the first: outgoing to 20202 succeeded, incoming from 20202 ended by the other side.
  EXPECT_EQ(w->edLastNumber_Out->text(), QStringLiteral("20202"));
  EXPECT_EQ(w->edLastEv_Out->toPlainText(), QStringLiteral("Успешно."));
  EXPECT_EQ(w->edLastEv_Out->palette().color(QPalette::Text), QColor(0, 128, 0));
  EXPECT_EQ(w->edLastNumber_In->text(), QStringLiteral("20202"));
  EXPECT_EQ(w->edLastEv_In->toPlainText(), QStringLiteral("Завершено."));
  EXPECT_EQ(w->edLastAct->text(), QStringLiteral("Исходящий вызов - линия 0"));
  const int line = w->edAcLine->text().toInt();
  ASSERT_TRUE(line == 1 || line == 2);
  EXPECT_EQ((line == 1 ? w->grpLine0 : w->grpLine1)->font().bold(), true);
  EXPECT_EQ((line == 1 ? w->grpLine1 : w->grpLine0)->font().bold(), false);
  EXPECT_TRUE((line == 1 ? w->grpLine0 : w->grpLine1)->isEnabled());
  EXPECT_EQ((line == 1 ? w->edChState0 : w->edChState1)->text(), QStringLiteral("Разговор"));
  EXPECT_EQ((line == 1 ? w->edChState1 : w->edChState0)->text(), QStringLiteral("Неизвестно"));
  w->btnExtClick();
  EXPECT_EQ(w->height(), 595);
  EXPECT_EQ(w->btnExt->text(), QStringLiteral("  Подробнее <<<  "));
  w->close();
}

TEST_F(DsStatWindows, LogViewerListsTheDevicesFilesAndTurnsToTheTrace) {
  select("IB2-KB5", 0);
  TwndDsPcktStat& p = ShowDsPcktStat(*window, 0);
  for (const auto& [rel, bytes] : net::sim::DsSimLogFiles(sim("IB2-KB5"))) {
    if (rel != "log/ds/errors/dserr.tar" && rel != "log/ds/trace/trace1.0") continue;
    const std::string path = dir + "/" + fs::path(rel).filename().string();
    ASSERT_TRUE(common::writeFileAtomic(path, bytes));
    p.askOpenFile = [path] { return QString::fromStdString(path); };
    p.mmoStat->clear();
    p.btn5Click();
    const QStringList lines = p.mmoStat->toPlainText().split(QLatin1Char('\n'));
    if (rel.find("dserr") != std::string::npos) {
      EXPECT_EQ(lines.value(1), QStringLiteral("Файл ошибок:"));
      EXPECT_EQ(lines.value(8), QStringLiteral(" соединение: 1; id: 35; host: 6 --   \"Connect\" - ТА занят (32)"));
    } else {
      EXPECT_EQ(lines.value(1), QStringLiteral("Файл трассировки:"));
      EXPECT_EQ(lines.size(), 7 + 1 + 4);
      EXPECT_EQ(p.Tag, 7);
    }
  }
  // In the file's trace mode "Прочитать" lists the node's own trace without a request; "Очистить" asks 130.
  const std::size_t before = sentCount();
  p.btn4Click();
  EXPECT_EQ(sentCount(), before);
  p.close();
}

TEST(DsStatCollectPlain, FileListsAndTheTransferAddress) {
  DsStatOptions o;
  o.snapshot = false;
  o.errFiles = o.trace1Files = o.trace2Files = o.sanityFiles = 0;
  EXPECT_TRUE(DsStatFileList(o).empty());
  o.errFiles = 1;
  auto files = DsStatFileList(o);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "log\\ds\\errors\\dserr.tar");
  o.errFiles = 3;
  o.snapshot = true;
  o.trace2Files = 2;
  files = DsStatFileList(o);
  std::vector<std::string> paths, names;
  for (const auto& f : files) {
    paths.push_back(f.path);
    names.push_back(f.shortName);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"log\\ds\\dssnap.tar", "log\\ds\\errors\\dserr.tar",
                                             "log\\ds\\errors\\dserr.0", "log\\ds\\errors\\dserr.1",
                                             "log\\ds\\trace\\trace2.log", "log\\ds\\trace\\trace2.0"}));
  EXPECT_EQ(names.back(), "trace2.0");
  EXPECT_EQ(files[0].estimate, 19096u);
  EXPECT_EQ(files[4].estimate, 32768u);
  EXPECT_EQ(DsStatMask(DsStatOptions{}, false), 0x00FF);
  DsStatOptions none{false, false, false, false, false, false, false, false, false, 0, 0, 0, 0};
  EXPECT_EQ(DsStatMask(none, true), 0x0800);
  // The scan leaves the node address empty: the device table's record of the node's address gives it.
  DsNode n;
  n.record.address = {10, 20, 3, 7};
  common::DeviceRecord rec;
  rec.address = {10, 20, 3, 7};
  rec.net_address = {10, 20, 3, 0x27};
  EXPECT_EQ(DsStatNodeAddress(n, {}), (common::Addr4{10, 20, 3, 7}));
  EXPECT_EQ(DsStatNodeAddress(n, {rec}), (common::Addr4{10, 20, 3, 0x27}));
  // Only a collection folder is ever removed.
  const std::string other = (fs::temp_directory_path() / ("ds_stat_keep_" + std::to_string(::getpid()))).string();
  fs::create_directories(other);
  EXPECT_FALSE(DsStatDeleteFolderTree(other));
  EXPECT_TRUE(fs::exists(other));
  fs::create_directories(other + "/dsstat_tmp/a");
  EXPECT_TRUE(DsStatDeleteFolderTree(other + "/dsstat_tmp"));
  EXPECT_FALSE(fs::exists(other + "/dsstat_tmp"));
  fs::remove_all(other);
}

TEST_F(DsStatWindows, CollectionOfOneNodeFetchesItsFilesWithTheLockRenewed) {
  select("IB2-YQ326", 0);
  DsStatCollector c(engine);
  std::uint32_t now = 1000;
  c.clock = [&now] { return now; };
  c.runOperation = [this](int (DsNet::*starter)()) {
    const int rc = (engine.*starter)();
    if (rc == kDsStarted) ShowDsOperationProgress(engine, window.get());
    return rc;
  };
  c.deviceTable = [this] { return peer.table; };
  c.profileFolder = dir;
  c.options.errFiles = 3;
  c.options.trace1Files = 1;
  c.options.trace2Files = 0;
  c.options.sanityFiles = 0;
  fs::create_directories(dir + "/dsstat_tmp/old");
  transfers.during = [&now] { now += 121; };
  ASSERT_EQ(c.run(DsSelectedNode(), false), 0);
  // Operations 7, 10, 8 and 6, one step for the device and one per file.
  EXPECT_EQ(c.progressMaximum(), 4 + 1 + 1 + 3 + 1);
  EXPECT_EQ(c.progressPosition(), c.progressMaximum());
  ASSERT_EQ(transfers.jobs.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(transfers.jobs[i].first, i);
  EXPECT_EQ(transfers.jobs[4].second, "log\\ds\\trace\\trace1.log");
  EXPECT_EQ(transfers.addresses, (std::vector<common::Addr4>{{10, 20, 3, 7}}));
  EXPECT_EQ(sim("IB2-YQ326").commands,
            (std::vector<std::vector<std::uint8_t>>{{6}, {7, 1}, {7, 1}, {7, 0}}));
  EXPECT_TRUE(sim("IB2-KB5").commands.empty());
  EXPECT_FALSE(sim("IB2-YQ326").logLocked);
  // The folder holds only this collection: the device folder with its header and files at their paths.
  EXPECT_FALSE(fs::exists(dir + "/dsstat_tmp/old"));
  const std::string dev = c.deviceFolder();
  EXPECT_EQ(fs::path(dev).parent_path().filename(), "dsstat_tmp");
  EXPECT_EQ(fs::path(dev).filename().string().rfind("2_", 0), 0u);
  const auto header = common::readWholeFile(dev + "/_header.txt");
  ASSERT_TRUE(header);
  const std::string model = common::GetDeviceModelName(DsSelectedNode()->record);
  ASSERT_EQ(header->size(), model.size() + 64);
  EXPECT_EQ(std::string(header->begin(), header->begin() + std::ptrdiff_t(model.size())), model);
  EXPECT_EQ(common::readWholeFile(dev + "/log/ds/errors/dserr.1").value_or(std::vector<std::uint8_t>{}).size(),
            std::string("log\\ds\\errors\\dserr.1").size());
  // The history came by operation 10 (0x0310), the route table and the states were read.
  EXPECT_EQ(DsSelectedNode()->record_count, 16u);
  EXPECT_EQ(DsSelectedNode()->state_records.size(), 4u * 51);
}

// The command dialog and the collection's commands take the engine's time unit from the keep-alive time and the
// retries as every other operation does: at least 1, at most 255.
TEST_F(DsStatWindows, CommandsTakeTheTimeUnitWithinItsRange) {
  auto& set = app::settings();
  const auto keptAlive = set.knetKeepAliveTime;
  const auto keptReplies = set.knetReplyNum;
  TwndDsCmd dialog(engine);
  dialog.showProgress = [](DsNet& e, QWidget*) {
    for (int i = 0; i < 6000 && e.dsnet_current_operation() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  };
  DsStatCollector c(engine);
  std::uint8_t collectionUnit = 0;
  c.runOperation = [this, &collectionUnit](int (DsNet::*)()) {
    collectionUnit = engine.timeoutUnit();
    return -1;
  };
  const struct { std::uint16_t keepAlive; std::uint8_t replies, unit; } cases[] = {
      {40, 4, 10}, {2, 3, 1}, {0, 1, 1}, {1000, 2, 255}, {600, 1, 255}};
  for (const auto& k : cases) {
    set.knetKeepAliveTime = k.keepAlive;
    set.knetReplyNum = k.replies;
    engine.dsnet_set_timeout_unit(77);
    EXPECT_EQ(dialog.DsCmdSendCommand(node("IB2-YQ326")->id(), {9}), 0);
    EXPECT_EQ(engine.timeoutUnit(), k.unit) << k.keepAlive << "/" << int(k.replies);
    EXPECT_EQ(c.DsStatSendCommand(node("IB2-YQ326"), {6}, 0), -1);
    EXPECT_EQ(collectionUnit, k.unit) << k.keepAlive << "/" << int(k.replies);
  }
  set.knetKeepAliveTime = keptAlive;
  set.knetReplyNum = keptReplies;
}

TEST_F(DsStatWindows, CancelStopsWithoutTheUnlockAndClearingAlwaysSendsItsCommand) {
  DsStatCollector c(engine);
  c.runOperation = [this](int (DsNet::*starter)()) {
    const int rc = (engine.*starter)();
    if (rc == kDsStarted) ShowDsOperationProgress(engine, window.get());
    return rc;
  };
  c.profileFolder = dir;
  transfers.result = 2;
  EXPECT_EQ(c.run(nullptr, false), DsStatCollector::kRunCancelled);
  // The gate comes first in the list: its transfer was cancelled, the other device's never started.
  EXPECT_EQ(transfers.captions.size(), 1u);
  EXPECT_EQ(sim("IB2-KB5").commands, (std::vector<std::vector<std::uint8_t>>{{6}, {7, 1}}));
  EXPECT_EQ(sim("IB2-YQ326").commands, (std::vector<std::vector<std::uint8_t>>{{6}}));
  EXPECT_TRUE(sim("IB3-QY516").commands.empty());  // 0x030E: no log files
  // 0x030E asks its history by operation 10, the first form as group 10.
  EXPECT_EQ(node("IB3-QY516")->record_count, 9u);
  EXPECT_EQ(node("IB4-YQ324")->record_count, 6u);

  // Clearing with no box ticked: operation 7 with only the clearing bit, then command 8.
  c.options = DsStatOptions{false, false, false, false, false, false, false, false, false, 0, 0, 0, 0};
  for (const char* n : {"IB2-KB5", "IB2-YQ326"}) sim(n).commands.clear();
  sim("IB2-KB5").traffic = 500;
  EXPECT_EQ(c.run(nullptr, true), 0);
  // Operation 7, then the file counts of the two devices that keep files, though clearing fetches none.
  EXPECT_EQ(c.progressMaximum(), 3);
  EXPECT_EQ(c.progressPosition(), 1);
  for (auto& n : engine.nodes()) EXPECT_EQ(n->stats_request, 0x0800);
  EXPECT_EQ(sim("IB2-KB5").commands, (std::vector<std::vector<std::uint8_t>>{{8}}));
  EXPECT_EQ(sim("IB2-YQ326").commands, (std::vector<std::vector<std::uint8_t>>{{8}}));
  EXPECT_TRUE(sim("IB4-YQ324").commands.empty());
  EXPECT_LT(sim("IB2-KB5").traffic, 500u);
}

TEST_F(DsStatWindows, FileCountsAreKeptInTheSettingsWithTheLinkedDevice) {
  DsSettings s;
  DsSettingsLoad(s, engine.settingsFiles(), peer.table);
  s.linked_device = peer.table[1];
  DsSettingsSave(s, engine.settingsFiles());
  {
    TwndDsStatOv w(*window, nullptr, window.get());
    w.FormShow();
    EXPECT_EQ(w.cbbErr->currentText(), QStringLiteral("10"));  // never set: 10, 10, 5, 0
    EXPECT_EQ(w.cbbTrace1->currentText(), QStringLiteral("5"));
    EXPECT_EQ(w.cbbTrace2->currentText(), QStringLiteral("0"));
    w.cbbErr->setCurrentIndex(4);
    w.cbbSanity->setCurrentIndex(2);
    w.FormClose();
  }
  DsSettings back;
  DsSettingsLoad(back, engine.settingsFiles(), peer.table);
  EXPECT_EQ(back.stat_counts_set, 1);
  EXPECT_EQ(back.stat_err_files, 4);
  EXPECT_EQ(back.stat_sanity_files, 2);
  EXPECT_EQ(back.stat_trace1_files, 5);
  EXPECT_TRUE(back.linked_device);
  TwndDsStatOv again(*window, nullptr, window.get());
  again.FormShow();
  EXPECT_EQ(again.cbbErr->currentText(), QStringLiteral("4"));
  EXPECT_EQ(again.cbbSanity->currentText(), QStringLiteral("2"));
}

TEST_F(DsStatWindows, SavedArchiveListsWithTarAndTheSnapshotOpensOffline) {
  select("IB2-YQ326", 0);
  TwndDsStatOv w(*window, DsSelectedNode(), window.get());
  w.cbbErr->setCurrentIndex(1);
  w.cbbTrace1->setCurrentIndex(1);
  w.cbbTrace2->setCurrentIndex(0);
  w.cbbSanity->setCurrentIndex(0);
  w.collector().runOperation = [this](int (DsNet::*starter)()) {
    const int rc = (engine.*starter)();
    if (rc == kDsStarted) ShowDsOperationProgress(engine, window.get());
    return rc;
  };
  w.Button1Click(0);
  EXPECT_FALSE(w.pb1->isVisible());
  const std::string archive = dir + "/saved.dss";
  w.askSaveFile = [&] { return QString::fromStdString(archive); };
  std::vector<QString> errors;
  w.showError = [&](const QString& t, const QString&) { errors.push_back(t); };
  w.Button2Click();
  EXPECT_TRUE(errors.empty());
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(archive + ".part"));
  const std::string listing = dir + "/listing.txt";
  ASSERT_EQ(std::system(("tar --quoting-style=literal -tf '" + archive + "' > '" + listing + "' 2>&1").c_str()), 0);
  const auto names = common::readWholeFile(listing).value_or(std::vector<std::uint8_t>{});
  const std::string text(names.begin(), names.end());
  EXPECT_NE(text.find("dsstat_tmp\\stat.dss"), std::string::npos) << text;
  EXPECT_NE(text.find("\\_header.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("\\log\\ds\\trace\\trace1.log"), std::string::npos) << text;

  // The archive fails the magic and leaves the nodes; stat.dss opens offline with the same counters.
  const std::vector<std::uint8_t> counters(DsSelectedNode()->link_counters.begin(),
                                           DsSelectedNode()->link_counters.end());
  w.askOpenFile = [&] { return QString::fromStdString(archive); };
  w.Button3Click();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], QStringLiteral("Ошибка чтения файла."));
  EXPECT_EQ(engine.nodes().size(), 4u);
  w.askOpenFile = [&] { return QString::fromStdString(dir + "/dsstat_tmp/stat.dss"); };
  w.Button3Click();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(DsOfflineView());
  // The sample's nodes read back write the same bytes again.
  const auto saved = common::readWholeFile(dir + "/dsstat_tmp/stat.dss");
  ASSERT_TRUE(saved);
  const auto again = encodeDsStatDump(engine.nodes(), 1, 0);
  ASSERT_EQ(again.size(), saved->size());
  EXPECT_TRUE(std::equal(again.begin() + kDsStatHeadSize, again.end(), saved->begin() + kDsStatHeadSize));
  EXPECT_FALSE(window->scanned());
  EXPECT_FALSE(child<QAction>("mniWriteRoutes")->isEnabled());
  ASSERT_EQ(engine.nodes().size(), 4u);
  select("IB2-YQ326", 0);
  const std::size_t before = sentCount();
  child<QAction>("mniBlockStat")->trigger();
  auto* stat = window->findChild<TwndDsStat*>();
  ASSERT_TRUE(stat);
  EXPECT_EQ(sentCount(), before);
  EXPECT_EQ(std::vector<std::uint8_t>(DsSelectedNode()->link_counters.begin(), DsSelectedNode()->link_counters.end()),
            counters);
  EXPECT_EQ(stat->edDsnetLen->text().toUInt(), unsigned(counters[0] | (counters[1] << 8)));
  stat->close();
  w.FormClose();
}

}  // namespace
