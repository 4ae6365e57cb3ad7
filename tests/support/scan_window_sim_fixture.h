// The scan window over the simulated sample network reached through its Ethernet link: the profile written into
// a folder of its own, the network system started on that link, the window's boxes collected and answered, and
// the helpers the scan window suites read the window with.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "net/NetworkScanner.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "netui/TwndNetScan.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"

namespace scantest {

class ScanWindowSimFixture : public ::testing::Test {
 protected:
  std::string dir;
  app::SimNetworkFiles files;
  net::NetworkScanner& scanner = net::networkScanner();
  std::unique_ptr<netui::TwndNetScan> w;
  std::vector<std::pair<QString, QString>> boxes;  // caption, text
  std::function<int(const QString&)> answer;        // by text; unset: Yes / OK

  // `layout` without the COM host and the dial-up link (the scan goes over the Ethernet link only), in a folder
  // named after `tag`; `beforeWindow` runs once the link is open, just before the window is made.
  void startOn(app::SimNetworkLayout layout, const char* tag, const std::function<void()>& beforeWindow = {}) {
    namespace fs = std::filesystem;
    layout.comHost = false;
    layout.dialUp = false;
    files = app::makeSimNetwork(layout);
    dir = (fs::temp_directory_path() / (std::string(tag) + "_" + std::to_string(::getpid()))).string();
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
    netui::setScanBoxSeam([this](QWidget*, const QString& text, const QString& caption, std::uint32_t) {
      boxes.emplace_back(caption, text);
      return answer ? answer(text) : netui::kIdYes;
    });
    if (beforeWindow) beforeWindow();
    w = std::make_unique<netui::TwndNetScan>(scanner);
    w->setProfileFolder(dir);
  }
  void TearDown() override {
    if (w) w->FormClose();
    w.reset();
    netui::setScanBoxSeam({});
    net::NetStop();
    net::sim::simulator().stop();
    app::deviceTables().clear();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  std::vector<QString> texts(QTreeWidget* t) {
    std::vector<QString> out;
    for (QTreeWidgetItem* it : netui::treePreorder(t)) out.push_back(it->text(0));
    return out;
  }
  std::string errorBoxes() {
    std::string s;
    for (const auto& b : boxes)
      if (b.first == QStringLiteral("Ошибка")) s += b.second.toStdString() + "\n";
    return s;
  }
  const common::DeviceRecord* byAddress(const common::Addr4& a) {
    for (const common::DeviceRecord* r = scanner.results()->first; r; r = r->next)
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

}  // namespace scantest
