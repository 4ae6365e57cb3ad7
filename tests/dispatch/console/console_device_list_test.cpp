// The editor's device list and placing its telephones: the list from the node list, drops and the copy button
// with the duplicate test and the name lookup, the microphone bit, the operator's telephone and the words
// resolved again after a scan.
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "dispatch/console/console_config_tree.h"
#include "dispatch/console/console_device_list.h"

namespace {

using namespace dispatch::console;
namespace eng = dispatch::engine;

std::string devCp(const char* utf8) { return common::utf8ToCp1251(utf8); }
std::string devUtf(const std::string& cp) { return common::cp1251ToUtf8(cp); }

// Nodes 1 and 2 with the telephones 101..103 and 201..202.
eng::DsNodeList devNodes() {
  eng::DsNodeList nodes;
  const std::vector<std::vector<const char*>> sets = {{"101", "102", "103"}, {"201", "202"}};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    auto n = std::make_unique<eng::DsNode>();
    n->record.node_id = std::uint16_t(i + 1);
    n->record.setName(devCp(i == 0 ? "Узел А" : "Узел Б"));
    n->phone_count = std::uint8_t(sets[i].size());
    for (std::size_t k = 0; k < sets[i].size(); ++k) {
      eng::phone_number_t num{};
      eng::ds_number_to_bcd(std::string(" ") + sets[i][k], num, 3);
      n->phones[k].setNumber(num);
    }
    nodes.push_back(std::move(n));
  }
  return nodes;
}

CfgNode devItem(const char* text, std::uint32_t word, int image = kPicIdle) {
  CfgNode n;
  n.text = devCp(text);
  n.word = word;
  n.image = image;
  return n;
}

std::vector<std::string> devShape(const CfgTree& t) {
  std::vector<std::string> out;
  for (const auto& n : t.items()) out.push_back(std::string(std::size_t(2 * n.level), ' ') + devUtf(n.text));
  return out;
}

class ConfigDeviceList : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::setDsNumDigits(3);
    e = ConfigEditor{};
    list = DeviceList{};
    nodes = devNodes();
    FillDeviceList(list, nodes);
    e.pendingOperatorNumberSet = 1;
    auto& g = e.tree(kCfgGroups);
    g.appendRoot(devItem("Быстрые вызовы", 0, kPicQuickCalls));
    shop = g.appendRoot(devItem("Цех", kNodeGroup, kPicGroup));
    g.appendChild(shop, devItem("Пост #201", kNodePhone | (2u << 8)));
    holder = g.appendRoot(devItem("Завод", kNodeGroup, kPicGroup));
    g.appendChild(holder, devItem("Участок", kNodeGroup, kPicGroup));
  }
  void TearDown() override { eng::setDsNumDigits(5); }
  // The list item of a telephone.
  int phone(const char* number) const { return list.findText(number); }

  eng::DsNodeList nodes;
  DeviceList list;
  ConfigEditor e;
  int shop = 0, holder = 0;
};

TEST_F(ConfigDeviceList, FilledFromTheNodes) {
  ASSERT_EQ(list.count(), 7);
  EXPECT_EQ(list.items[0].parent, -1);
  EXPECT_NE(devUtf(list.items[0].text).find("[Узел А]"), std::string::npos);
  EXPECT_EQ(list.items[3].text, "103");
  EXPECT_EQ(list.items[3].phoneIndex, 2);
  EXPECT_EQ(list.items[3].nodeId, 1);
  EXPECT_EQ(list.items[5].parent, 4);
  EXPECT_EQ(nodes[1]->record.tree_index, 4);
  // Filled again, the list is rebuilt, not appended to.
  FillDeviceList(list, nodes);
  EXPECT_EQ(list.count(), 7);

  // In use: a DS telephone of the group or the conference tree whose number begins with the telephone's.
  const int conf = e.tree(kCfgConferences).appendRoot(devItem("Совет", kNodeConference, kPicConference));
  e.tree(kCfgConferences).appendChild(conf, devItem("Склад #1025", kNodePhone | (1u << 8)));
  MarkDevicesInUse(list, e);
  EXPECT_EQ(list.items[std::size_t(phone("201"))].stateImage, kCfgStateInUse);
  EXPECT_EQ(list.items[std::size_t(phone("102"))].stateImage, kCfgStateInUse);
  EXPECT_EQ(list.items[std::size_t(phone("101"))].stateImage, -1);
  EXPECT_EQ(list.items[std::size_t(phone("103"))].stateImage, -1);
}

TEST_F(ConfigDeviceList, DropsPlaceTelephonesByTheTarget) {
  struct Case {
    const char* what;
    int tree;
    int target;               // -1: the shop group's member
    std::vector<const char*> dragged;
    std::vector<std::string> after;
    int placed;
  };
  const std::vector<Case> cases = {
      {"two on a group: both first children, the last on top", kCfgGroups, 1, {"101", "102"},
       {"Быстрые вызовы", "Цех", "  Абонент #102", "  Абонент #101", "  Пост #201", "Завод", "  Участок"}, 2},
      {"onto a subscriber: right after it", kCfgGroups, 2, {"101"},
       {"Быстрые вызовы", "Цех", "  Пост #201", "  Абонент #101", "Завод", "  Участок"}, 1},
      {"a member already there: nothing", kCfgGroups, 1, {"201"},
       {"Быстрые вызовы", "Цех", "  Пост #201", "Завод", "  Участок"}, 0},
      {"a member dropped on its fellow member: nothing", kCfgGroups, 2, {"201"},
       {"Быстрые вызовы", "Цех", "  Пост #201", "Завод", "  Участок"}, 0},
      {"onto a group of groups: nothing", kCfgGroups, 3, {"101"},
       {"Быстрые вызовы", "Цех", "  Пост #201", "Завод", "  Участок"}, 0},
      {"a node's root is not a telephone", kCfgGroups, 1, {"root"},
       {"Быстрые вызовы", "Цех", "  Пост #201", "Завод", "  Участок"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    list.selection.clear();
    for (const char* d : c.dragged) list.selection.push_back(std::string(d) == "root" ? 0 : phone(d));
    e.saveEnabled = false;
    EXPECT_EQ(DropCfgPhones(e, c.tree, c.target, list, false), c.placed);
    EXPECT_EQ(devShape(e.tree(kCfgGroups)), c.after);
    EXPECT_EQ(e.saveEnabled, c.placed > 0);
    if (c.placed) {
      EXPECT_EQ(e.sel(kCfgGroups), c.target);
      EXPECT_EQ(list.items[std::size_t(phone(c.dragged[0]))].stateImage, kCfgStateInUse);
    }
  }
  // The word of a placed telephone: node id and index, picture 16; the microphone bit from the option.
  SetUp();
  e.micOnForAdded = true;
  list.selection = {phone("103")};
  ASSERT_EQ(DropCfgPhones(e, kCfgGroups, shop, list, false), 1);
  EXPECT_EQ(e.tree(kCfgGroups).at(shop + 1).word, kNodePhone | 0x10u | (1u << 8) | (2u << 24));
  EXPECT_EQ(e.tree(kCfgGroups).at(shop + 1).image, kPicIdle);
}

TEST_F(ConfigDeviceList, ATelephoneKeepsTheNameItHasAndTheCopyButtonDiffersThreeWays) {
  auto named = [this] {
    e.tree(kCfgConferences).appendRoot(devItem("Планёрка", kNodeConference, kPicConference));
    e.tree(kCfgConferences).appendChild(0, devItem("Иванов #103", kNodePhone | (1u << 8) | (2u << 24)));
    e.tree(kCfgVoice).appendRoot(devItem("Голос", kNodeVoiceGroup, kPicVoiceGroup));
    e.tree(kCfgVoice).appendChild(0, devItem("Петров #102", kNodePhone | (1u << 8) | (1u << 24)));
    e.micOnForAdded = true;
    list.selection = {phone("103"), phone("102")};
  };
  // A drop looks through all four trees and sets the microphone bit in any tree.
  named();
  e.sel(kCfgConferences) = 0;
  ASSERT_EQ(DropCfgPhones(e, kCfgGroups, shop, list, false), 2);
  EXPECT_EQ(devUtf(e.tree(kCfgGroups).at(shop + 2).text), "Иванов #103");
  EXPECT_EQ(devUtf(e.tree(kCfgGroups).at(shop + 1).text), "Петров #102");
  EXPECT_NE(e.tree(kCfgGroups).at(shop + 1).word & 0x10u, 0u);
  EXPECT_EQ(e.sel(kCfgConferences), -1);  // the other trees lose their selection

  // The copy button: names from the group and conference trees only, the microphone bit only in the conference
  // tree, and the button disabled after a placed telephone.
  SetUp();
  named();
  const int sub = holder + 1;  // an empty group under a group of groups
  e.sel(kCfgGroups) = sub;
  bool disabled = false;
  ASSERT_EQ(CopyCfgPhones(e, list, &disabled), 2);
  EXPECT_TRUE(disabled);
  EXPECT_EQ(devShape(e.tree(kCfgGroups)),
            (std::vector<std::string>{"Быстрые вызовы", "Цех", "  Пост #201", "Завод", "  Участок",
                                      "    Абонент #102", "    Иванов #103"}));
  EXPECT_EQ(e.tree(kCfgGroups).at(sub + 1).word & 0x10u, 0u);
  e.sel(kCfgGroups) = -1;
  e.sel(kCfgConferences) = 0;
  list.selection = {phone("101")};
  ASSERT_EQ(CopyCfgPhones(e, list), 1);
  EXPECT_NE(e.tree(kCfgConferences).at(1).word & 0x10u, 0u);
  // Onto a group of kind 2 holding groups, nothing; without a list selection, nothing.
  e.sel(kCfgGroups) = holder;
  EXPECT_EQ(CopyCfgPhones(e, list), 0);
  list.selection.clear();
  e.sel(kCfgGroups) = shop;
  EXPECT_EQ(CopyCfgPhones(e, list), 0);
}

TEST_F(ConfigDeviceList, TheOperatorsTelephoneAndTheSaveItAllows) {
  // Only the quick-call root (word 0) and no conference: the save stays disabled.
  ConfigEditor bare;
  bare.tree(kCfgGroups).appendRoot(devItem("Быстрые вызовы", 0, kPicQuickCalls));
  list.selection = {phone("102")};
  ASSERT_TRUE(ChooseOperatorNumber(bare, list));
  EXPECT_EQ(bare.pendingOperatorNumberSet, 1);
  EXPECT_EQ(eng::ds_bcd_to_number(bare.pendingOperatorNumber), "102");
  EXPECT_FALSE(bare.saveEnabled);
  // With a group of kind 2 it is enabled.
  e.pendingOperatorNumberSet = 0;
  ASSERT_TRUE(ChooseOperatorNumber(e, list));
  EXPECT_TRUE(e.saveEnabled);
  // Two items, or a node's root: refused.
  list.selection = {phone("101"), phone("102")};
  EXPECT_FALSE(ChooseOperatorNumber(e, list));
  list.selection = {0};
  EXPECT_FALSE(ChooseOperatorNumber(e, list));
}

TEST_F(ConfigDeviceList, WordsAreResolvedAgainAndAVanishedTelephoneLosesItsNode) {
  auto& g = e.tree(kCfgGroups);
  g.appendChild(shop, devItem("Иванов #103", kNodePhone | 0x10u | (7u << 8)));
  e.tree(kCfgConferences).appendRoot(devItem("Планёрка", kNodeConference, kPicConference));
  e.tree(kCfgConferences).appendChild(0, devItem("Старый #999", kNodePhone | (1u << 8), kPicIdle));
  e.tree(kCfgVoice).appendRoot(devItem("Голос", kNodeVoiceGroup, kPicVoiceGroup));
  e.tree(kCfgVoice).appendChild(0, devItem("Старый #999", kNodePhone | (1u << 8), kPicIdle));
  ResolveSubscriberWords(e, nodes);
  EXPECT_EQ(g.at(shop + 1).word, kNodePhone | (2u << 8) | (0u << 24));  // 201: node 2, index 0
  EXPECT_EQ(g.at(shop + 2).word, kNodePhone | (1u << 8) | (2u << 24));  // the microphone bit not kept
  EXPECT_EQ(e.tree(kCfgConferences).at(1).word, std::uint32_t(kNodePhone));
  EXPECT_EQ(e.tree(kCfgConferences).at(1).image, kPicNotInNetwork);
  EXPECT_EQ(e.tree(kCfgVoice).at(1).word, kNodePhone | (1u << 8));  // the voice tree is not resolved
}

}  // namespace
