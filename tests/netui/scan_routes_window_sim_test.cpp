// The routing-table commands in the scan window on the simulated network whose devices have empty tables: a
// full scan, "write routing tables", the blocks into the configuration, save and close. Every device then holds
// the planned tables, the saved device table carries them, and no "tables not built" question is asked. A read
// tells, when it ends, what it found on each node and where the plan's logs are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "net/node_protocol.h"
#include "net/route_planner.h"
#include "netui/TwndNetScan.h"
#include "netui/scan_route_commands.h"
#include "sim/simulator.h"
#include "support/scan_window_sim_fixture.h"
#include "tools/lib/sim_profile_generator.h"

using common::DeviceRecord;
using namespace netui;
namespace fs = std::filesystem;

namespace {

class RoutesWindowOnSimulator : public scantest::ScanWindowSimFixture {
 protected:
  std::vector<std::string> logsShown;

  void SetUp() override {
    app::SimNetworkLayout layout;
    layout.emptyTables = true;
    layout.boardFiles = false;
    startOn(layout, "linko_routeswin_sim", [this] {
      provideScanRouteCommands();
      setPlannerLogSeam([this](const std::string& path) { logsShown.push_back(path); });
    });
  }
  void TearDown() override {
    ScanWindowSimFixture::TearDown();
    setPlannerLogSeam({});
    TwndNetScan::setRoutesCommands({}, {});
  }
};

TEST_F(RoutesWindowOnSimulator, ScanWriteRoutesSave) {
  ASSERT_TRUE(TwndNetScan::hasRoutesCommands());
  w->FormShow();
  w->btnScanAllClick();
  ASSERT_EQ(errorBoxes(), "");
  EXPECT_TRUE(w->btnWriteRoutes->isEnabled());
  w->btnWriteRoutesClick();
  ASSERT_EQ(errorBoxes(), "");
  ASSERT_TRUE(logsShown.empty());
  EXPECT_TRUE(w->routesDone());
  bool asked = false;
  for (const auto& b : boxes)
    asked = asked || (b.first == QStringLiteral("Линкоскоп") &&
                      b.second == QStringLiteral("Вы действительно хотите изменить маршрутные таблицы?"));
  EXPECT_TRUE(asked);

  // Every device holds what was planned for it.
  std::map<common::Addr4, std::array<std::array<std::uint8_t, 512>, 3>> planned;
  for (const DeviceRecord* r = scanner.results()->first; r; r = r->next) {
    if (r->table_width == 0) continue;
    planned[r->reported_address] = r->tables;
    const std::size_t len = std::size_t(r->table_width) * 32;
    net::sim::simulator().withDevices([&](std::vector<net::sim::SimDevice>& ds) {
      for (const auto& d : ds) {
        if (d.nodeAddr != r->reported_address) continue;
        for (std::size_t k = 0; k < 3; ++k)
          EXPECT_TRUE(std::equal(r->tables[k].begin(), r->tables[k].begin() + std::ptrdiff_t(len),
                                 net::sim::SimTableBytes(d, k).begin()))
              << r->node_id << " table " << k;
      }
    });
  }
  ASSERT_FALSE(planned.empty());

  copyAllBlocks();
  boxes.clear();
  w->btnSaveClick();
  ASSERT_TRUE(w->savedAndClosed()) << errorBoxes();
  for (const auto& b : boxes) EXPECT_EQ(b.second.indexOf(QStringLiteral("не построены")), -1);
  const app::ProfileLoadResult load = app::LoadProfileConfig(app::profileConfigFilesIn(dir), app::deviceTables());
  ASSERT_TRUE(load.loaded) << load.message;
  int checked = 0;
  for (std::int64_t i = 1; i <= app::deviceTables().DeviceCount; ++i) {
    const DeviceRecord* d = app::deviceTables().device(i);
    auto it = planned.find(d->reported_address);
    if (it == planned.end()) continue;
    EXPECT_EQ(d->tables, it->second) << i;
    EXPECT_EQ(d->tables_crc, net::NodeTablesCrc(d)) << i;
    ++checked;
  }
  EXPECT_EQ(checked, int(planned.size()));
}

// "Прочитать маршрутные таблицы" ends with a box and lines in the window's log pane: that the read ended, each
// node's result against the plan (the devices' empty tables differ from it; once written they match it; the box
// counts the nodes without tables, the pane names them) and where the plan's and the scan's logs lie.
TEST_F(RoutesWindowOnSimulator, ReadTellsEachNodesResultAndWhereTheLogsAre) {
  w->FormShow();
  w->btnScanAllClick();
  ASSERT_EQ(errorBoxes(), "");
  ASSERT_TRUE(w->btnReadRoutes->isEnabled());
  const auto readReport = [&] {
    boxes.clear();
    w->btnReadRoutesClick();
    EXPECT_EQ(errorBoxes(), "");
    EXPECT_TRUE(logsShown.empty());
    EXPECT_TRUE(w->routesDone());
    EXPECT_GE(boxes.size(), 2u);
    return boxes.empty() ? QString() : boxes.back().second;
  };
  std::vector<QString> withTables, without;
  for (const DeviceRecord* r = scanner.results()->first; r; r = r->next) {
    const auto& a = r->reported_address;
    (r->table_width ? withTables : without)
        .push_back(QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceDisplayName(*r))) +
                   QStringLiteral(" [%1.%2.%3.%4]: ").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
  }
  ASSERT_FALSE(withTables.empty());
  const auto expectEvery = [](const QString& report, const std::vector<QString>& nodes, const QString& result) {
    for (const QString& n : nodes) EXPECT_TRUE(report.contains(n + result)) << (n + result).toStdString();
  };

  const QString before = readReport();
  ASSERT_TRUE(before.startsWith(QStringLiteral("Маршрутные таблицы прочитаны\n"))) << before.toStdString();
  expectEvery(before, withTables, QStringLiteral("таблицы прочитаны, отличаются от построенных ("));
  ASSERT_FALSE(without.empty());
  EXPECT_TRUE(before.contains(QStringLiteral("Узлов без маршрутных таблиц: %1").arg(without.size())));
  for (const char* file : {net::kRoutesLogName, net::kRoutesTestLogName})
    EXPECT_TRUE(before.contains(QString::fromStdString(common::joinPath(dir, file)))) << file;
  EXPECT_EQ(boxes.back().first, QStringLiteral("Линкоскоп"));

  boxes.clear();
  w->btnWriteRoutesClick();
  ASSERT_EQ(errorBoxes(), "");
  const QString after = readReport();
  expectEvery(after, withTables, QStringLiteral("таблицы прочитаны, совпадают с построенными"));
  EXPECT_FALSE(after.contains(QStringLiteral("отличаются")));
  EXPECT_FALSE(after.contains(QStringLiteral("не прочитаны")));

  // The log pane shows every node's line (it takes the scan log's lines a few times a second).
  QElapsedTimer t;
  t.start();
  while (!w->Memo1->toPlainText().contains(QStringLiteral("совпадают с построенными")) && t.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  const QString pane = w->Memo1->toPlainText();
  expectEvery(pane, withTables, QStringLiteral("таблицы прочитаны, совпадают с построенными"));
  expectEvery(pane, without, QStringLiteral("маршрутных таблиц нет"));
}

}  // namespace
