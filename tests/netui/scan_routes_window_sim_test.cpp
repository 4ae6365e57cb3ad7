// The routing-table commands in the scan window on the simulated network whose devices have empty tables: a
// full scan, "write routing tables", the blocks into the configuration, save and close. Every device then holds
// the planned tables, the saved device table carries them, and no "tables not built" question is asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "net/node_protocol.h"
#include "netui/TwndNetScan.h"
#include "netui/scan_route_commands.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"

using common::DeviceRecord;
using namespace netui;
namespace fs = std::filesystem;

namespace {

class RoutesWindowOnSimulator : public ::testing::Test {
 protected:
  std::string dir;
  app::SimNetworkFiles files;
  net::NetworkScanner& scanner = net::networkScanner();
  std::unique_ptr<TwndNetScan> w;
  std::vector<std::pair<QString, QString>> boxes;  // caption, text
  std::function<int(const QString&)> answer;
  std::vector<std::string> logsShown;        // by text; unset: Yes / OK

  void SetUp() override {
    app::SimNetworkLayout layout;
    layout.emptyTables = true;
    layout.boardFiles = false;
    layout.comHost = false;  // scanned over the Ethernet link only
    layout.dialUp = false;
    files = app::makeSimNetwork(layout);
    dir = (fs::temp_directory_path() / ("linko_routeswin_sim_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    net::InstallHostDiscovery();
    net::sim::InstallSimulatedLinkKind();
    net::sim::simulator().setProfileFolder(dir);
    net::ConnectionTable& ct = app::profileConnectionTable();
    ct.records.fill(net::ConnectionRecord{});
    ct.records[0] = files.connection;
    ct.count = 1;
    net::NetStartOptions o;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(ct, o), 0);
    ASSERT_EQ(net::OpenConnection(ct.records[0]), 0);
    app::settings().knetReplyNum = 2;
    app::settings().knetKeepAliveTime = 26;
    setScanBoxSeam([this](QWidget*, const QString& text, const QString& caption, std::uint32_t) {
      boxes.emplace_back(caption, text);
      return answer ? answer(text) : kIdYes;
    });
    provideScanRouteCommands();
    setPlannerLogSeam([this](const std::string& path) { logsShown.push_back(path); });
    w = std::make_unique<TwndNetScan>(scanner);
    w->setProfileFolder(dir);
  }
  void TearDown() override {
    if (w) w->FormClose();
    w.reset();
    setScanBoxSeam({});
    setPlannerLogSeam({});
    TwndNetScan::setRoutesCommands({}, {});
    net::NetStop();
    net::sim::simulator().stop();
    app::deviceTables().clear();
    fs::remove_all(dir);
  }

  std::vector<QString> texts(QTreeWidget* t) {
    std::vector<QString> out;
    for (QTreeWidgetItem* it : treePreorder(t)) out.push_back(it->text(0));
    return out;
  }
  std::string errorBoxes() {
    std::string s;
    for (const auto& b : boxes)
      if (b.first == QStringLiteral("Ошибка")) s += b.second.toStdString() + "\n";
    return s;
  }
  const DeviceRecord* byAddress(const common::Addr4& a) {
    for (const DeviceRecord* r = scanner.results()->first; r; r = r->next)
      if (r->reported_address == a) return r;
    return nullptr;
  }
  // The blocks of the list copied into the first folder of the configuration.
  void copyAllBlocks() {
    QTreeWidget* blocks = w->blockTree();
    for (int i = 0; i < blocks->topLevelItemCount(); ++i) blocks->topLevelItem(i)->setSelected(true);
    QTreeWidgetItem* folder = w->configTree()->topLevelItem(0);
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(w->tvConfigDragOver(blocks, folder));
    w->tvConfigDragDrop(blocks, folder);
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

}  // namespace
