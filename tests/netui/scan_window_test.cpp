// The scan window's tree services and configuration rules on fixed trees and node lists (no scanner running):
// descendant counts, drag acceptance and drop, the list of blocks with its address marks and block texts, the
// in-configuration marks and the save that refuses and keeps the old files.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "common/file_util.h"
#include "common/device_names.h"
#include "common/cp1251.h"
#include "net/NetworkScanner.h"
#include "netui/TwndNetScan.h"

using common::DeviceRecord;
using namespace netui;
namespace fs = std::filesystem;

namespace {

QTreeWidgetItem* item(QTreeWidget* tree, QTreeWidgetItem* parent, const char* text, std::uint16_t id = 0) {
  auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  it->setText(0, QString::fromUtf8(text));
  if (id) it->setData(0, kRoleNodeId, id);
  return it;
}

TEST(ScanTrees, CountTreeDescendants) {
  QTreeWidget t;
  QTreeWidgetItem* leaf = item(&t, nullptr, "leaf");
  QTreeWidgetItem* top = item(&t, nullptr, "top");
  for (int i = 0; i < 2; ++i) {
    QTreeWidgetItem* c = item(&t, top, "c");
    for (int j = 0; j < 3; ++j) item(&t, c, "g");
  }
  std::uint32_t n = 0;
  CountTreeDescendants(nullptr, leaf, &n);
  EXPECT_EQ(n, 0u);
  n = 0;
  CountTreeDescendants(nullptr, top, &n);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(treeAbsoluteIndex(&t, top), 1);
  EXPECT_EQ(treeItemAt(&t, 2), top->child(0));
}

TEST(ScanTrees, DragAcceptance) {
  QTreeWidget config, blocks;
  QTreeWidgetItem* folderA = item(&config, nullptr, "A");
  QTreeWidgetItem* sub = item(&config, folderA, "sub");
  QTreeWidgetItem* folderB = item(&config, nullptr, "B");
  QTreeWidgetItem* dev = item(&config, folderB, "dev", 7);
  QTreeWidgetItem* empty = item(&config, nullptr, "C");

  // Moving inside the configuration.
  EXPECT_TRUE(ConfigAcceptsMove(&config, folderA, empty));
  EXPECT_FALSE(ConfigAcceptsMove(&config, folderA, sub));     // into its own descendant
  EXPECT_FALSE(ConfigAcceptsMove(&config, empty, dev));       // onto a device
  EXPECT_FALSE(ConfigAcceptsMove(&config, empty, folderB));   // a folder whose first child is a device
  EXPECT_TRUE(ConfigAcceptsMove(&config, folderA, folderA));  // onto itself: accepted, changes nothing
  EXPECT_FALSE(ConfigAcceptsMove(&config, folderA, nullptr));

  // Copying from the list of blocks: a block is checked by its first child.
  QTreeWidgetItem* blockPresent = item(&blocks, nullptr, "[present]");
  item(&blocks, blockPresent, "head", 7);
  QTreeWidgetItem* blockNew = item(&blocks, nullptr, "[new]");
  item(&blocks, blockNew, "head", 8);
  QTreeWidgetItem* single = item(&blocks, nullptr, "single", 9);
  QTreeWidgetItem* member = item(&blocks, blockNew, "member", 10);
  EXPECT_FALSE(ConfigAcceptsCopy(&config, {blockPresent}, empty));
  EXPECT_FALSE(ConfigAcceptsCopy(&config, {blockPresent, blockNew}, empty));  // the first already present
  EXPECT_TRUE(ConfigAcceptsCopy(&config, {blockNew, blockPresent}, empty));
  EXPECT_TRUE(ConfigAcceptsCopy(&config, {single}, empty));
  EXPECT_FALSE(ConfigAcceptsCopy(&config, {member}, empty));  // items with a parent are passed over
  EXPECT_FALSE(ConfigAcceptsCopy(&config, {single}, nullptr));
}

// A window over the process scanner's lists, filled by hand.
class ScanWindowLists : public ::testing::Test {
 protected:
  net::NetworkScanner& scanner = net::networkScanner();
  std::unique_ptr<TwndNetScan> w;
  std::vector<std::pair<QString, QString>> boxes;  // caption, text
  std::string dir = (fs::temp_directory_path() / ("linko_scanwin_" + std::to_string(::getpid()))).string();

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    setScanBoxSeam([this](QWidget*, const QString& text, const QString& caption, std::uint32_t) {
      boxes.emplace_back(caption, text);
      return kIdYes;
    });
    w = std::make_unique<TwndNetScan>(scanner);
    w->setProfileFolder(dir);
  }
  void TearDown() override {
    w.reset();
    scanner.clearResults();
    scanner.rawTree().clear();
    setScanBoxSeam({});
    fs::remove_all(dir);
  }
  DeviceRecord* node(std::uint16_t id, std::uint16_t type, common::Addr4 addr, const char* name = "") {
    auto* r = new DeviceRecord;
    r->node_id = id;
    r->type_code = type;
    r->address = addr;
    r->reported_address = addr;
    r->setName(common::utf8ToCp1251(name));
    common::NodeListAppend(scanner.results(), r);
    scanner.rawTree().add(net::RawScanTree::kNone, id, net::kItemAnswered);
    return r;
  }
  std::uint8_t blockState(std::uint16_t id) { return itemState(NetScanFindTreeItem(nullptr, w->blockTree(), id)); }
};

TEST_F(ScanWindowLists, BlockTreeTextsAndAddressMarks) {
  DeviceRecord* head = node(1, 2, {1, 1, 2, 1}, "Узел");
  node(2, 5, {1, 1, 2, 2});   // on port 64: board 2, right
  node(3, 5, {1, 1, 2, 7});   // on port 65 but board 7: wrong member board
  node(4, 5, {1, 1, 3, 4});   // on port 66 but another block
  node(5, 18, {1, 1, 9, 1});  // a single device
  node(6, 18, {1, 1, 1, 1});  // a single device with block 1
  head->peer_node[64] = 2;
  head->peer_node[65] = 3;
  head->peer_node[66] = 4;
  w->BuildBlockTree();
  QTreeWidget* t = w->blockTree();
  ASSERT_EQ(t->topLevelItemCount(), 3);
  QTreeWidgetItem* block = t->topLevelItem(0);
  EXPECT_FALSE(itemHasData(block));
  ASSERT_EQ(block->childCount(), 4);
  EXPECT_EQ(block->text(0).toStdString(),
            "[" + common::cp1251ToUtf8(common::GetPolledBlockKindName(*head)) + "Узел]");
  EXPECT_EQ(blockState(1), net::kItemAnswered);
  EXPECT_EQ(blockState(2), net::kItemAnswered);
  EXPECT_EQ(blockState(3), net::kItemBadAddress);
  EXPECT_EQ(blockState(4), net::kItemBadAddress);
  EXPECT_EQ(blockState(5), net::kItemAnswered);
  EXPECT_EQ(blockState(6), net::kItemBadAddress);
  // A block with a failing member is drawn red and bold.
  EXPECT_TRUE(block->font(0).bold());
  EXPECT_EQ(common::NodeListFindById(scanner.results(), 2, 0)->block_member, 1);
}

TEST_F(ScanWindowLists, DropCopiesBlocksInSelectionOrderAndMarksThem) {
  DeviceRecord* head = node(1, 2, {1, 1, 2, 1});
  node(2, 5, {1, 1, 2, 2});
  head->peer_node[64] = 2;
  node(3, 18, {1, 1, 3, 1});
  w->BuildBlockTree();
  w->btnAddItemClick();
  QTreeWidget* cfg = w->configTree();
  QTreeWidgetItem* folder = cfg->topLevelItem(0);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->text(0), QStringLiteral("Новый пункт"));
  QTreeWidget* blocks = w->blockTree();
  blocks->topLevelItem(1)->setSelected(true);  // the single device first, then the block
  blocks->topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(w->tvConfigDragOver(blocks, folder));
  w->tvConfigDragDrop(blocks, folder);
  ASSERT_EQ(folder->childCount(), 2);
  EXPECT_EQ(itemNodeId(folder->child(0)), 3);
  EXPECT_EQ(itemNodeId(folder->child(1)->child(0)), 1);
  EXPECT_EQ(itemNodeId(folder->child(1)->child(1)), 2);
  EXPECT_EQ(blocks->topLevelItem(0)->data(0, kRoleConfigMark).toInt(), 1);
  EXPECT_EQ(blocks->topLevelItem(1)->data(0, kRoleConfigMark).toInt(), 1);
  // Now present: the same drag is refused.
  EXPECT_FALSE(w->tvConfigDragOver(blocks, folder));
  // Deleting it from the configuration clears the marks.
  cfg->setCurrentItem(folder->child(1));
  w->btnDelItemClick();
  EXPECT_EQ(blocks->topLevelItem(0)->data(0, kRoleConfigMark).toInt(), 0);
  EXPECT_EQ(blocks->topLevelItem(1)->data(0, kRoleConfigMark).toInt(), 1);
}

TEST_F(ScanWindowLists, SaveRefusedKeepsOldFilesAndTheWindow) {
  node(1, 18, {1, 1, 2, 1});
  w->BuildBlockTree();
  w->setRoutesDone(true);
  // A device item first in the configuration: refused before anything is written.
  w->CopyItemToConfig(w->blockTree()->topLevelItem(0), nullptr);
  common::writeFileAtomic(common::joinPath(dir, "DevTree.dtr"), std::string("old\r\n"));
  common::writeFileAtomic(common::joinPath(dir, "raw_tree.dat"), std::string("old raw"));
  w->btnSaveClick();
  EXPECT_FALSE(w->savedAndClosed());
  EXPECT_FALSE(fs::exists(common::joinPath(dir, "conf_nodes.cfg")));
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_NE(boxes[0].second.indexOf(QStringLiteral("первым")), -1);

  // Under a folder it saves; when the folder cannot be written the old files stay whole.
  w->configTree()->clear();
  w->btnAddItemClick();
  w->CopyItemToConfig(w->blockTree()->topLevelItem(0), w->configTree()->topLevelItem(0));
  fs::create_directory(common::joinPath(dir, "raw_tree.dat.tmp~"));
  boxes.clear();
  w->btnSaveClick();
  EXPECT_FALSE(w->savedAndClosed());
  EXPECT_EQ(common::readWholeFile(common::joinPath(dir, "raw_tree.dat")).value(),
            std::vector<std::uint8_t>({'o', 'l', 'd', ' ', 'r', 'a', 'w'}));
  EXPECT_EQ(common::readWholeFile(common::joinPath(dir, "DevTree.dtr")).value().size(), 5u);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().second, QStringLiteral("Ошибка при сохранении"));
  fs::remove(common::joinPath(dir, "raw_tree.dat.tmp~"));
  w->btnSaveClick();
  EXPECT_TRUE(w->savedAndClosed());
  EXPECT_TRUE(fs::exists(common::joinPath(dir, "conf_nodes.cfg")));
}

TEST_F(ScanWindowLists, NoCloseWhileACommandWaits) {
  node(1, 18, {1, 1, 2, 1});
  w->show();
  w->ShowScanProgress();
  EXPECT_FALSE(w->pnlScan->isEnabled());
  w->reject();  // Esc
  w->close();   // the title bar
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(boxes.empty());
  w->HideScanProgress();
  EXPECT_TRUE(w->pnlScan->isEnabled());

  w->btnCancelClick();
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
