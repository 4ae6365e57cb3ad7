// The scan window on the simulated sample network, driven by its components and handlers: a full scan, the
// blocks copied into the configuration, save and close; the result opened again from the profile gives the same
// trees, and a node scan first asks every node on the way; address and name changes reach the simulated devices
// and a rescan reads them back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "netui/TwndDeviceProp.h"
#include "netui/TwndNetScan.h"
#include "sim/simulator.h"
#include "support/scan_window_sim_fixture.h"
#include "tools/lib/sim_profile_generator.h"

using common::DeviceRecord;
using namespace netui;
namespace fs = std::filesystem;

namespace {

class ScanWindowOnSimulator : public scantest::ScanWindowSimFixture {
 protected:
  void SetUp() override { startOn(app::SimNetworkLayout{}, "linko_scanwin_sim"); }
};

TEST_F(ScanWindowOnSimulator, FullScanSaveAndOpenAgain) {
  w->FormShow();
  w->btnScanAllClick();
  ASSERT_EQ(errorBoxes(), "");
  EXPECT_EQ(std::size_t(NetScanFindTreeItem(nullptr, w->rawTree(), 1) != nullptr), 1u);
  EXPECT_EQ(treePreorder(w->rawTree()).size(), files.scanned.size());
  EXPECT_GT(w->blockTree()->topLevelItemCount(), 0);
  ASSERT_EQ(w->configTree()->topLevelItemCount(), 1);  // the first folder, made by the scan
  EXPECT_TRUE(w->btnWriteRoutes->isEnabled() == TwndNetScan::hasRoutesCommands());
  EXPECT_FALSE(w->saved());
  // The scan log reached the list, handed to the window thread.
  EXPECT_NE(w->Memo1->toPlainText().indexOf(QStringLiteral("Сканирование корневых узлов")), -1);

  copyAllBlocks();
  const std::vector<QString> raw = texts(w->rawTree()), blocks = texts(w->blockTree()), cfg = texts(w->configTree());
  const int devices = common::NodeListCount(scanner.results());
  w->btnSaveClick();  // "Маршрутные таблицы не построены. Продолжить сохранение?" answered Yes
  ASSERT_TRUE(w->savedAndClosed()) << errorBoxes();
  for (const char* f : {"conf_nodes.cfg", "DevTree.dtr", "raw_tree.dat"})
    EXPECT_TRUE(common::fileExists(common::joinPath(dir, f))) << f;

  // The profile load reads what the window wrote: every configured device is in the poll ring.
  const app::ProfileLoadResult load =
      app::LoadProfileConfig(app::profileConfigFilesIn(dir), app::deviceTables());
  ASSERT_TRUE(load.loaded) << load.message;
  EXPECT_EQ(app::deviceTables().DeviceCount, devices);
  const app::TreeLoadResult tree =
      app::LoadProfileTree(common::joinPath(dir, "DevTree.dtr"), common::joinPath(dir, "pr_info.txt"), app::deviceTables());
  EXPECT_EQ(tree.status, app::TreeLoadStatus::Loaded);
  int linked = 0;
  for (std::uint16_t id : tree.itemNodeIds) linked += id != 0;
  EXPECT_EQ(linked, devices);

  // Opened again: the same trees and the same result list, every node loaded but not asked yet.
  w->FormShow();
  boxes.clear();
  w->btnLoadClick();
  ASSERT_TRUE(w->loadedFromProfile()) << errorBoxes();
  EXPECT_EQ(texts(w->rawTree()), raw);
  EXPECT_EQ(texts(w->blockTree()), blocks);
  EXPECT_EQ(texts(w->configTree()), cfg);
  EXPECT_EQ(common::NodeListCount(scanner.results()), devices);
  for (QTreeWidgetItem* it : treePreorder(w->rawTree())) EXPECT_EQ(itemState(it), net::kItemLoaded);
  EXPECT_TRUE(w->routesDone());

  // A node scan of the deepest node first asks every root and every node on its way.
  QTreeWidgetItem* deepest = nullptr;
  int depth = -1;
  for (QTreeWidgetItem* it : treePreorder(w->rawTree())) {
    int d = 0;
    for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) ++d;
    if (d > depth) depth = d, deepest = it;
  }
  ASSERT_GT(depth, 0);
  std::vector<std::uint16_t> way;
  for (QTreeWidgetItem* p = deepest; p; p = p->parent()) way.push_back(itemNodeId(p));
  w->mniScanNodeClick(itemNodeId(deepest));
  EXPECT_EQ(errorBoxes(), "");
  for (std::uint16_t id : way) EXPECT_EQ(common::NodeListFindById(scanner.results(), id, 0)->poll_next, 1u) << id;
  for (int i = 0; i < w->rawTree()->topLevelItemCount(); ++i)
    EXPECT_EQ(common::NodeListFindById(scanner.results(), itemNodeId(w->rawTree()->topLevelItem(i)), 0)->poll_next, 1u);
  EXPECT_FALSE(w->routesDone());  // a node scan that succeeded
}

TEST_F(ScanWindowOnSimulator, AddressAndNameReachTheDeviceAndARescanReadsThemBack) {
  w->FormShow();
  w->btnScanAllClick();
  ASSERT_EQ(errorBoxes(), "");
  // A block of the list: its own board and its members.
  QTreeWidgetItem* block = nullptr;
  for (int i = 0; i < w->blockTree()->topLevelItemCount() && !block; ++i)
    if (w->blockTree()->topLevelItem(i)->childCount() > 1) block = w->blockTree()->topLevelItem(i);
  ASSERT_NE(block, nullptr);
  const std::uint16_t headId = itemNodeId(block->child(0));
  const DeviceRecord* head = common::NodeListFindById(scanner.results(), headId, 0);
  const common::Addr4 old = head->reported_address;
  const int members = block->childCount() - 1;
  const common::Addr4 target{old[0], old[1], 77, 1};
  w->setDialogRunner([](QDialog& d) {
    auto& p = static_cast<TwndDeviceProp&>(d);
    p.edtUnit->setText(QStringLiteral("77"));
    p.edtDevLabel->setText(QStringLiteral("Станция"));
    p.chkAllLabels->setChecked(true);
    return int(QDialog::Accepted);
  });
  w->mniDevPropClick(headId);
  ASSERT_EQ(errorBoxes(), "");
  w->btnScanAllClick();
  ASSERT_EQ(errorBoxes(), "");
  const DeviceRecord* again = byAddress(target);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(common::cp1251ToUtf8(again->nameText()), "Станция");
  for (int b = 2; b < 2 + members; ++b) {
    const DeviceRecord* m = byAddress({target[0], target[1], 77, std::uint8_t(b)});
    ASSERT_NE(m, nullptr) << "board " << b;
    EXPECT_EQ(common::cp1251ToUtf8(m->nameText()), "Станция");
  }
  EXPECT_EQ(byAddress(old), nullptr);
  // The next start of the simulator finds them in its state file.
  std::vector<std::string> errors;
  const auto ini = common::readWholeFile(common::joinPath(dir, "Simulate/simulate.ini"));
  ASSERT_TRUE(ini);
  net::sim::SimConfig cfg = net::sim::ParseSimulateIni(
      std::string_view(reinterpret_cast<const char*>(ini->data()), ini->size()), "simulate.ini", errors);
  std::vector<net::sim::SimDevice>& saved = cfg.devices;
  net::sim::LoadSimulateCfg(common::joinPath(dir, "Simulate/simulate.cfg"), saved, errors);
  int renamed = 0;
  for (const auto& d : saved)
    if (d.nodeName == common::utf8ToCp1251("Станция") && d.nodeAddr[2] == 77) ++renamed;
  EXPECT_EQ(renamed, members + 1);

  // A block typed above 255, below 0, past 32 bits or as no number is refused before anything changes (a text
  // that was no number counted as 1).
  for (const char* unit : {"300", "-1", "256", "4294967297", "x", ""}) {
    w->setDialogRunner([unit](QDialog& d) {
      static_cast<TwndDeviceProp&>(d).edtUnit->setText(QString::fromLatin1(unit));
      return int(QDialog::Accepted);
    });
    boxes.clear();
    w->mniDevPropClick(again->node_id);
    ASSERT_EQ(boxes.size(), 1u) << unit;
    EXPECT_EQ(boxes[0].second, QStringLiteral("Неверное значение адреса")) << unit;
    EXPECT_EQ(again->reported_address, target) << unit;
  }
}

}  // namespace
