// The configuration editor's rules over its four trees: names made unique, where a new group goes, the rename
// flow, deleting with its clean-up, moving, expanding and the page's search.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/console_config_tree.h"
#include "dispatch/console/console_device_list.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_tree_bytes.h"

namespace {

using namespace dispatch::console;

// Drives the configuration editor's free functions on a ConfigEditor held in memory, without a
// window. The usual path is to fill a tree with cfgItem, select through e.sel, call one function
// and compare the tree through cfgShape along with the words, the selection and saveEnabled. An
// item's word packs its kind below bit 8; a telephone adds its node id from bit 8 and its index in
// the node from bit 24, and an external subscriber adds its line in e.extNumbers from bit 8. All
// four trees share that list, so an insertion or deletion in one may renumber the others. The last
// two tests also go through files in a temporary folder.
std::string cfgCp(const char* utf8) { return common::utf8ToCp1251(utf8); }
std::string cfgUtf(const std::string& cp) { return common::cp1251ToUtf8(cp); }

// Builds an item that is in no tree yet: the level is not set here but comes from appendRoot or
// appendChild. The word is taken whole, so the caller joins its parts: kNodePhone | (1u << 8) |
// (2u << 24) is index 2 in node 1.
CfgNode cfgItem(const char* text, std::uint32_t word, int image = 16) {
  CfgNode n;
  n.text = cfgCp(text);
  n.word = word;
  n.image = image;
  return n;
}

// Texts of a tree with their levels as "  " indents, for whole-tree comparisons.
std::vector<std::string> cfgShape(const CfgTree& t) {
  // A parent comes before its children, so the indent alone tells whose child an item is. The
  // strings cover text, level and order; word, image and expanded are not in them and need checks
  // of their own.
  std::vector<std::string> out;
  for (const auto& n : t.items()) out.push_back(std::string(std::size_t(2 * n.level), ' ') + cfgUtf(n.text));
  return out;
}

// A rename dialog answering from a script (nullopt = "Отмена") and counting the error boxes.
struct CfgScriptedUi {
  // Used up from the front, one for each time the dialog opens. Written in UTF-8 here and
  // converted to CP1251 on the way out.
  std::vector<std::optional<std::string>> answers;
  // The name offered at each opening, back in UTF-8, so its size is also the number of openings.
  std::vector<std::string> shown;
  std::vector<int> errors;
  // Both callbacks capture this, so the struct must outlive the CfgEditorUi it hands out; the
  // tests keep it in a local for the length of the call.
  CfgEditorUi ui() {
    CfgEditorUi u;
    u.askName = [this](const std::string& current) -> std::optional<std::string> {
      shown.push_back(cfgUtf(current));
      // A script that has run out answers like a cancel. A function that asks again after each
      // refusal therefore comes to an end, and front() is not reached on an empty vector.
      if (answers.empty()) return std::nullopt;
      auto a = answers.front();
      answers.erase(answers.begin());
      // Only a given answer is converted; nullopt must stay nullopt, since an empty string would
      // be an answer and not a cancel.
      if (a) a = cfgCp(a->c_str());
      return a;
    };
    u.consoleError = [this](int code) { errors.push_back(code); };
    return u;
  }
};

// The smallest editor that can be saved: the quick-call root at index 0 of the group tree, so the
// first item a test appends gets index 1. Its word is 0, as in an editor loaded from an empty
// folder; once read from a file it is kNodeGroup.
ConfigEditor cfgEditorWithQuickRoot() {
  ConfigEditor e;
  // With this left at its default AddCfgGroup does not set saveEnabled, as the editor named bare
  // shows further down.
  e.pendingOperatorNumberSet = 1;
  e.tree(kCfgGroups).appendRoot(cfgItem("Быстрые вызовы", 0, kPicQuickCalls));
  return e;
}

// A new group becomes a child only when the selected item is a group that is empty or holds
// groups; in the other cases it becomes the last root. The selection moves to a new root if
// something was selected, and stays on the parent when a child is added.
TEST(ConfigEditorTrees, NewGroupsAreNamedAndPlacedByTheSelection) {
  // Each case: the group tree before (after the quick-call root), the item selected, the shape after and the
  // selection after.
  struct Case {
    const char* what;
    // Level 0 appends a root, another level a child of the item appended just before. Two entries
    // of level 1 in a row would therefore nest, not stand side by side, so give a root at most one
    // child here.
    std::vector<std::pair<int, CfgNode>> before;  // level, item
    // An index in the finished tree, where the quick-call root is 0 and before[0] is 1; -1 selects
    // nothing.
    int selected;
    std::vector<std::string> after;
    int selectedAfter;
  };
  const std::vector<Case> cases = {
      {"no selection: last root, unselected", {}, -1, {"Быстрые вызовы", "Новая группа"}, -1},
      {"the quick-call root: a new root, selected", {}, 0, {"Быстрые вызовы", "Новая группа"}, 1},
      {"a member of the quick calls: a new root",
       {{1, cfgItem("Пост #20201", kNodePhone)}}, 1, {"Быстрые вызовы", "  Пост #20201", "Новая группа"}, 2},
      {"a subscriber of a group: a new root",
       {{0, cfgItem("Цех", kNodeGroup, kPicGroup)}, {1, cfgItem("Пост #20201", kNodePhone)}}, 2,
       {"Быстрые вызовы", "Цех", "  Пост #20201", "Новая группа"}, 3},
      {"a group holding subscribers: a new root",
       {{0, cfgItem("Цех", kNodeGroup, kPicGroup)}, {1, cfgItem("Пост #20201", kNodePhone)}}, 1,
       {"Быстрые вызовы", "Цех", "  Пост #20201", "Новая группа"}, 3},
      {"an empty group: its last child",
       {{0, cfgItem("Цех", kNodeGroup, kPicGroup)}, {0, cfgItem("Склад", kNodeGroup, kPicGroup)}}, 1,
       {"Быстрые вызовы", "Цех", "  Новая группа", "Склад"}, 1},
      {"a group of groups: its last child, the name made unique",
       {{0, cfgItem("Цех", kNodeGroup, kPicGroup)}, {1, cfgItem("Новая группа", kNodeGroup, kPicGroup)}}, 1,
       {"Быстрые вызовы", "Цех", "  Новая группа", "  Новая группа 1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigEditor e = cfgEditorWithQuickRoot();
    // Starts at the quick-call root, so a list that opens with a level 1 entry puts that item
    // among the quick calls, as the third case does.
    int last = 0;
    for (const auto& [level, n] : c.before)
      last = level == 0 ? e.tree(kCfgGroups).appendRoot(n) : e.tree(kCfgGroups).appendChild(last, n);
    e.sel(kCfgGroups) = c.selected;
    CfgScriptedUi rename;  // cancelled: the proposed name stays
    // The index of the new item comes back even though the rename is cancelled, since the group
    // stays in the tree.
    const int placed = AddCfgGroup(e, kCfgGroups, rename.ui());
    EXPECT_EQ(cfgShape(e.tree(kCfgGroups)), c.after);
    EXPECT_EQ(e.sel(kCfgGroups), c.selectedAfter);
    // The whole word is compared: a group carries nothing from bit 8 up.
    EXPECT_EQ(e.tree(kCfgGroups).at(placed).word, std::uint32_t(kNodeGroup));
    EXPECT_EQ(e.tree(kCfgGroups).at(placed).image, kPicGroup);
    ASSERT_EQ(rename.shown.size(), 1u);
    // The name is made unique before the dialog opens. In the last case "Новая группа" is taken,
    // so the dialog already offers "Новая группа 1".
    EXPECT_EQ(rename.shown[0], cfgUtf(e.tree(kCfgGroups).at(placed).text));
    EXPECT_TRUE(e.saveEnabled);
  }
}

// The first create leaves its root selected at index 1. The second then finds an empty group
// selected and puts its own group below it, with a number because the name is taken by the parent.
TEST(ConfigEditorTrees, TheQuickRootThenTwoCreatesMakeAGroupAndItsChild) {
  ConfigEditor e = cfgEditorWithQuickRoot();
  CfgScriptedUi rename;
  e.sel(kCfgGroups) = 0;
  AddCfgGroup(e, kCfgGroups, rename.ui());
  AddCfgGroup(e, kCfgGroups, rename.ui());
  EXPECT_EQ(cfgShape(e.tree(kCfgGroups)),
            (std::vector<std::string>{"Быстрые вызовы", "Новая группа", "  Новая группа 1"}));
  // The parent is opened, so that the child just made can be seen.
  EXPECT_TRUE(e.tree(kCfgGroups).at(1).expanded);

  // Names are unique per kind: a voice group and a conference start again without a number.
  CfgScriptedUi r2;
  e.tree(kCfgVoice).appendRoot(cfgItem("Новая группа", kNodeGroup, kPicGroup));  // another kind in the tree
  // The "Новая группа" already in this tree is of kind kNodeGroup and does not count against a
  // voice group, so no number is added.
  const int v = AddCfgGroup(e, kCfgVoice, r2.ui());
  EXPECT_EQ(cfgUtf(e.tree(kCfgVoice).at(v).text), "Новая группа");
  EXPECT_EQ(e.tree(kCfgVoice).at(v).word, std::uint32_t(kNodeVoiceGroup));
  EXPECT_EQ(e.tree(kCfgVoice).at(v).image, kPicVoiceGroup);
  AddCfgConference(e, r2.ui());
  // Selecting the first conference would make a new group its child; a conference becomes a second
  // root all the same.
  e.sel(kCfgConferences) = 0;
  const int c2 = AddCfgConference(e, r2.ui());
  EXPECT_EQ(cfgUtf(e.tree(kCfgConferences).at(c2).text), "Новая конференция 1");
  EXPECT_EQ(c2, 1);  // always a root
  EXPECT_EQ(e.sel(kCfgConferences), -1);
  // It was 1 after the two creates in the group tree; the creates in the other trees have dropped
  // it.
  EXPECT_EQ(e.sel(kCfgGroups), -1);

  // Without an operator number nothing enables the save.
  ConfigEditor bare;
  bare.tree(kCfgGroups).appendRoot(cfgItem("Быстрые вызовы", 0, kPicQuickCalls));
  AddCfgGroup(bare, kCfgGroups, r2.ui());
  EXPECT_FALSE(bare.saveEnabled);
}

// A new name is checked against the groups of its own tree and one reserved name, and the dialog
// comes back until the name is accepted or cancelled. Telephones have no such check here, but
// their new name is carried to equal texts in the group and conference trees.
TEST(ConfigEditorTrees, RenamingRefusesTakenAndReservedNamesAndFollowsATelephoneInTwoTrees) {
  ConfigEditor e = cfgEditorWithQuickRoot();
  auto& g = e.tree(kCfgGroups);
  const int shop = g.appendRoot(cfgItem("Цех", kNodeGroup, kPicGroup));
  // The same text stands in three trees: index 2 here, and index 1 under the root of the
  // conference and voice trees.
  const int phone = g.appendChild(shop, cfgItem("Абонент #103", kNodePhone));
  g.appendRoot(cfgItem("Склад", kNodeGroup, kPicGroup));
  e.tree(kCfgConferences).appendRoot(cfgItem("Планёрка", kNodeConference, kPicConference));
  e.tree(kCfgConferences).appendChild(0, cfgItem("Абонент #103", kNodePhone));
  e.tree(kCfgVoice).appendRoot(cfgItem("Оповещение цеха", kNodeVoiceGroup, kPicVoiceGroup));
  e.tree(kCfgVoice).appendChild(0, cfgItem("Абонент #103", kNodePhone));

  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> answers;
    bool renamed;
    const char* text;
    int errors;
  };
  // The cases run in order on one editor and build on each other: the third leaves "Мастерская",
  // which the fourth then gives again as the item's own name.
  const std::vector<Case> cases = {
      {"the name of another group, then cancelled", {"Склад", std::nullopt}, false, "Цех", 1},
      {"the reserved name, then cancelled", {"Конф. \"на лету\"", std::nullopt}, false, "Цех", 1},
      {"refused, asked again, accepted", {"Склад", "Мастерская"}, true, "Мастерская", 1},
      {"its own name", {"Мастерская"}, true, "Мастерская", 0},
      {"the conference's name is another tree's", {"Планёрка"}, true, "Планёрка", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh script for each case, so that the errors counted are those of this case alone.
    CfgScriptedUi ui;
    ui.answers = c.answers;
    EXPECT_EQ(EditTreeNodeName(e, kCfgGroups, shop, ui.ui()), c.renamed);
    EXPECT_EQ(cfgUtf(g.at(shop).text), c.text);
    // Each refusal reports code 5. The round brackets matter: they make c.errors copies of 5,
    // where braces would make a list of the two numbers.
    EXPECT_EQ(ui.errors, std::vector<int>(std::size_t(c.errors), 5));
  }

  // A DS telephone: the dialog shows the name only; the text keeps the number; the group and conference trees
  // follow, the voice tree keeps its own name.
  CfgScriptedUi ui;
  ui.answers = {"Иванов"};
  ASSERT_TRUE(EditTreeNodeName(e, kCfgGroups, phone, ui.ui()));
  EXPECT_EQ(ui.shown, std::vector<std::string>{"Абонент"});
  // Only the part before " #" is replaced: "Абонент #103" with the answer "Иванов" becomes "Иванов
  // #103".
  EXPECT_EQ(cfgUtf(g.at(phone).text), "Иванов #103");
  EXPECT_EQ(cfgUtf(e.tree(kCfgConferences).at(1).text), "Иванов #103");
  EXPECT_EQ(cfgUtf(e.tree(kCfgVoice).at(1).text), "Абонент #103");
  // Renamed from the voice tree, only that item changes besides the two trees' equal texts (none here).
  CfgScriptedUi ui2;
  ui2.answers = {"Петров"};
  ASSERT_TRUE(EditTreeNodeName(e, kCfgVoice, 1, ui2.ui()));
  EXPECT_EQ(cfgUtf(e.tree(kCfgVoice).at(1).text), "Петров #103");
  EXPECT_EQ(cfgUtf(g.at(phone).text), "Иванов #103");
}

// Deleting has two side effects to keep in step. The lines of e.extNumbers close up and the words
// pointing behind the gap go down by one; the device list loses its mark for a telephone only when
// no item refers to it any more.
TEST(ConfigEditorTrees, DeletingRenumbersExternalLinesAndClearsInUseMarks) {
  ConfigEditor e = cfgEditorWithQuickRoot();
  auto& g = e.tree(kCfgGroups);
  const int shop = g.appendRoot(cfgItem("Цех", kNodeGroup, kPicGroup));
  // Subscriber i stands at shop + 1 + i, its word points to line i and that line holds 2020i. The
  // number after "#" is a different one and is not what the list keeps.
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::string text = "Внешний " + std::to_string(i) + " #8800" + std::to_string(i);
    g.appendChild(shop, cfgItem(text.c_str(), kNodeExternal | (i << 8)));
    e.extNumbers.push_back("2020" + std::to_string(i));
  }
  e.sel(kCfgGroups) = shop + 2;  // the second
  // The device list may be null; there are then no marks to clear.
  ASSERT_TRUE(DeleteSelectedNode(e, kCfgGroups, nullptr));
  EXPECT_EQ(g.at(shop + 1).word, kNodeExternal | (0u << 8));
  EXPECT_EQ(g.at(shop + 2).word, kNodeExternal | (1u << 8));  // 2 -> 1
  EXPECT_EQ(e.extNumbers, (std::vector<std::string>{"20200", "20202"}));
  EXPECT_EQ(e.sel(kCfgGroups), shop + 1);  // the item before it
  // The quick-call root is never deleted.
  e.sel(kCfgGroups) = 0;
  EXPECT_FALSE(DeleteSelectedNode(e, kCfgGroups, nullptr));

  // Telephone 103 is in two groups, 104 in one of them only.
  DeviceList devices;
  for (const char* n : {"103", "104"}) {
    DeviceListItem d;
    d.text = n;
    // A parent of 0 or more makes the entry a telephone; nodes have a negative one.
    d.parent = 0;
    d.stateImage = kCfgStateInUse;
    devices.items.push_back(d);
  }
  // Both telephones are in node 1, 103 at index 0 and 104 at index 1. Deleting this group takes
  // its two members with it.
  const int a = g.appendRoot(cfgItem("А", kNodeGroup, kPicGroup));
  g.appendChild(a, cfgItem("Абонент #103", kNodePhone | (1u << 8)));
  g.appendChild(a, cfgItem("Абонент #104", kNodePhone | (1u << 8) | (1u << 24)));
  const int b = g.appendRoot(cfgItem("Б", kNodeGroup, kPicGroup));
  g.appendChild(b, cfgItem("Абонент #103", kNodePhone | (1u << 8)));
  e.sel(kCfgGroups) = a;
  ASSERT_TRUE(DeleteSelectedNode(e, kCfgGroups, &devices));
  EXPECT_EQ(devices.items[0].stateImage, kCfgStateInUse);  // still referred to by Б
  EXPECT_EQ(devices.items[1].stateImage, -1);
  // Б and its one member are now the last two items, so the group is at count() - 2. The check
  // below stops the test if that no longer holds, before a wrong item is deleted.
  e.sel(kCfgGroups) = g.count() - 2;  // Б
  ASSERT_EQ(cfgUtf(g.at(e.sel(kCfgGroups)).text), "Б");
  ASSERT_TRUE(DeleteSelectedNode(e, kCfgGroups, &devices));
  EXPECT_EQ(devices.items[0].stateImage, -1);
}

// An item moves among its siblings only, taking everything below it along. The group tree pins its
// first root: it does not move and nothing goes in front of it. The indexes at the start are root
// 0, А 1, its member 2, Б 3 and В 4.
TEST(ConfigEditorTrees, MovingKeepsTheRootFirstAndEndsChangeNothing) {
  ConfigEditor e = cfgEditorWithQuickRoot();
  auto& g = e.tree(kCfgGroups);
  const int a = g.appendRoot(cfgItem("А", kNodeGroup, kPicGroup));
  g.appendChild(a, cfgItem("Пост #1", kNodePhone));
  g.appendRoot(cfgItem("Б", kNodeGroup, kPicGroup));
  g.appendRoot(cfgItem("В", kNodeGroup, kPicGroup));
  // The group and its member get different states on purpose, to see below what a move does to
  // each of them.
  g.at(a).expanded = true;
  g.at(a + 1).expanded = false;
  const auto before = cfgShape(g);

  struct Case {
    const char* what;
    int selected;
    bool up;
    bool moved;
  };
  const std::vector<Case> still = {
      {"the root up", 0, true, false},
      {"the root down", 0, false, false},
      {"the first group up, in front of the root", a, true, false},
      {"the last sibling down", 4, false, false},
      {"the first child up", a + 1, true, false},
      {"nothing selected", -1, true, false},
  };
  for (const auto& c : still) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that a refused move proves by itself that it does not enable the
    // save.
    e.saveEnabled = false;
    e.sel(kCfgGroups) = c.selected;
    EXPECT_EQ(MoveCfgNode(e, kCfgGroups, c.up, 1), c.moved);
    EXPECT_EQ(cfgShape(g), before);
    EXPECT_FALSE(e.saveEnabled);
  }
  // А goes down past Б with its member and its expanded state; then back up.
  e.sel(kCfgGroups) = a;
  // А and its member go as a block of two: Б drops from index 3 to 1, А rises from 1 to 2 and the
  // member from 2 to 3.
  ASSERT_TRUE(MoveCfgNode(e, kCfgGroups, false, 1));
  EXPECT_EQ(cfgShape(g), (std::vector<std::string>{"Быстрые вызовы", "Б", "А", "  Пост #1", "В"}));
  EXPECT_EQ(e.sel(kCfgGroups), 2);
  EXPECT_TRUE(g.at(2).expanded);
  EXPECT_FALSE(g.at(1).expanded);
  EXPECT_TRUE(e.saveEnabled);
  // No new selection is needed: it followed А to index 2, and the second call moves the same item
  // back.
  ASSERT_TRUE(MoveCfgNode(e, kCfgGroups, true, 1));
  EXPECT_EQ(cfgShape(g), before);
  EXPECT_EQ(e.sel(kCfgGroups), a);
  EXPECT_TRUE(g.at(a + 1).expanded);  // the moved item's state, with all below it
  // In another tree the first root moves freely.
  auto& c = e.tree(kCfgConferences);
  c.appendRoot(cfgItem("К1", kNodeConference, kPicConference));
  c.appendRoot(cfgItem("К2", kNodeConference, kPicConference));
  e.sel(kCfgConferences) = 1;
  // The same step up to the front is refused in the group tree, where the quick-call root holds
  // that place.
  ASSERT_TRUE(MoveCfgNode(e, kCfgConferences, true, 2));
  EXPECT_EQ(cfgShape(c), (std::vector<std::string>{"К2", "К1"}));
}

// The expand button acts on a whole tree at once, and the search goes round the list of texts from
// the selected item.
TEST(ConfigEditorTrees, ExpandCollapseFlipsAndTheSearchWraps) {
  ConfigEditor e = cfgEditorWithQuickRoot();
  auto& g = e.tree(kCfgGroups);
  const int a = g.appendRoot(cfgItem("Цех", kNodeGroup, kPicGroup));
  g.appendChild(a, cfgItem("Иванов #103", kNodePhone));
  g.appendChild(a, cfgItem("Петров #104", kNodePhone));
  g.appendChild(a, cfgItem("ИВАНОВА #105", kNodePhone));

  EXPECT_EQ(CfgExpandPicture(e, 1), 12);
  // Returns the state just set: true after expanding, false after collapsing. The picture follows
  // it, 13 for expanded and 12 for collapsed.
  EXPECT_TRUE(ToggleCfgExpand(e, 1));
  EXPECT_EQ(CfgExpandPicture(e, 1), 13);
  for (const auto& n : g.items()) EXPECT_TRUE(n.expanded);
  EXPECT_FALSE(ToggleCfgExpand(e, 1));
  EXPECT_EQ(CfgExpandPicture(e, 1), 12);
  for (const auto& n : g.items()) EXPECT_FALSE(n.expanded);
  EXPECT_EQ(CfgExpandPicture(e, 2), 12);  // each tree has its own entry

  // The positions are the tree's own indexes: Цех is 1, Иванов 2, Петров 3 and ИВАНОВА 4.
  const auto texts = CfgTexts(g);
  // Lower case on purpose: it has to match both "Иванов" and "ИВАНОВА", so letter case is ignored
  // for Cyrillic too. The pattern is in CP1251 like the texts.
  const std::string iva = cfgCp("ива");
  struct Case {
    int selected;
    // False starts at the selected item, true at the one after it. From 4 with true the search
    // passes the end, starts again at 0 and stops at 2.
    bool next;
    int found;
  };
  const std::vector<Case> cases = {
      {-1, false, 2},  // from the first item
      {2, false, 2},   // a change searches from the selected item itself
      {2, true, 4},    // Enter goes past it
      {4, true, 2},    // and wraps to the first
      {3, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    EXPECT_EQ(SearchCfgTexts(texts, c.selected, iva, c.next), c.found);
  }
  // A full round without a match gives -1, not the selected item.
  EXPECT_EQ(SearchCfgTexts(texts, 0, "999", false), -1);
}

// An external subscriber goes in first below a selected group, or right after a selected
// subscriber. Its text is the name and number joined by " #", while its gateway goes to a line of
// e.extNumbers that the word points to.
TEST(ConfigEditorTrees, ExternalSubscribersArePlacedWithTheirListLines) {
  ConfigEditor e = cfgEditorWithQuickRoot();
  auto& g = e.tree(kCfgGroups);
  const int shop = g.appendRoot(cfgItem("Цех", kNodeGroup, kPicGroup));
  const int holder = g.appendRoot(cfgItem("Завод", kNodeGroup, kPicGroup));
  g.appendChild(holder, cfgItem("Участок", kNodeGroup, kPicGroup));

  e.sel(kCfgGroups) = holder;
  EXPECT_FALSE(CfgCanAddExternal(e));  // a group of groups
  e.sel(kCfgGroups) = shop;
  // The same check passes for a group with no groups in it, here an empty one.
  ASSERT_TRUE(CfgCanAddExternal(e));
  const int first = AddCfgExternal(e, cfgCp("Город"), "8495,1234567", "20201");
  EXPECT_EQ(first, shop + 1);
  e.sel(kCfgGroups) = first;  // a subscriber selected: right after it
  // Inserting shifts what stands behind: Завод was at 2 and is now at 4, so the index in holder no
  // longer names it.
  const int second = AddCfgExternal(e, cfgCp("Район"), "5555", "20202");
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(cfgShape(g), (std::vector<std::string>{"Быстрые вызовы", "Цех", "  Город #8495,1234567",
                                                   "  Район #5555", "Завод", "  Участок"}));
  EXPECT_EQ(g.at(first).word, kNodeExternal | (0u << 8));
  EXPECT_EQ(g.at(second).word, kNodeExternal | (1u << 8));
  EXPECT_EQ(g.at(second).image, kPicIdle);
  EXPECT_EQ(e.extNumbers, (std::vector<std::string>{"20201", "20202"}));

  // Only the gateway changes: its line is rewritten, the word stays.
  EditCfgExternal(e, first, cfgCp("Город"), "8495,1234567", "30301");
  // The gateway is looked up through the line in the word, so a new one needs no change in the
  // tree.
  EXPECT_EQ(e.extNumbers[0], "30301");
  EXPECT_EQ(g.at(first).word, kNodeExternal | (0u << 8));

  // The gateway must be a telephone of the network.
  dispatch::engine::DsNodeList nodes;
  auto node = std::make_unique<dispatch::engine::DsNode>();
  node->record.node_id = 1;
  node->phone_count = 1;
  dispatch::engine::phone_number_t n{};
  // The number is packed with a blank in front, whereas CfgGatewayKnown is asked with the digits
  // alone and still has to find it.
  dispatch::engine::ds_number_to_bcd(" 20201", n);
  node->phones[0].setNumber(n);
  nodes.push_back(std::move(node));
  EXPECT_TRUE(CfgGatewayKnown(nodes, "20201"));
  EXPECT_FALSE(CfgGatewayKnown(nodes, "20299"));
  // An empty gateway counts as unknown.
  EXPECT_FALSE(CfgGatewayKnown(nodes, ""));
}

TEST(ConfigEditorTrees, SavedTreesLoadBackAndASaveStopsAtAMissingFolder) {
  // The process id in the name keeps test programs running at the same time out of each other's
  // folder.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("cfg_editor_files_" + std::to_string(::getpid()))).string();
  // A failed ASSERT returns before the removal at the end of the test, so leftovers under the same
  // name are cleared first.
  std::filesystem::remove_all(dir);
  // The save does not make this folder; the last check relies on that.
  ASSERT_TRUE(common::makeDirs(DsControlFolder(dir)));

  ConfigEditor empty;
  // With no files to read, the group tree still gets its quick-call root, on which the other rules
  // depend.
  LoadConfigEditor(empty, dir, kDsTreeFormat);
  ASSERT_EQ(cfgShape(empty.tree(kCfgGroups)), std::vector<std::string>{"Быстрые вызовы"});
  EXPECT_EQ(empty.tree(kCfgGroups).at(0).word, 0u);
  EXPECT_EQ(empty.tree(kCfgGroups).at(0).image, kPicQuickCalls);

  ConfigEditor e = cfgEditorWithQuickRoot();
  auto& g = e.tree(kCfgGroups);
  const int shop = g.appendRoot(cfgItem("Цех", kNodeGroup, kPicGroup));
  g.appendChild(shop, cfgItem("Иванов #20201", kNodePhone | (1u << 8) | (2u << 24)));
  g.appendChild(shop, cfgItem("Город #5555", kNodeExternal | (1u << 8)));
  e.extNumbers = {"unused", "20202"};
  e.tree(kCfgConferences).appendRoot(cfgItem("Планёрка", kNodeConference, kPicConference));
  e.tree(kCfgVoice).appendRoot(cfgItem("Голос", kNodeVoiceGroup, kPicVoiceGroup));
  e.tree(kCfgNotice).appendRoot(cfgItem("Оповещение", kNodeNoticeGroup, kPicNoticeGroup));
  ASSERT_TRUE(SaveConfigEditor(e, dir));

  ConfigEditor back;
  LoadConfigEditor(back, dir, kDsTreeFormat);
  // Shapes are compared and not words, because two words change on the way: that of the external
  // subscriber and that of the quick-call root.
  for (int t = 0; t < kCfgTrees; ++t) EXPECT_EQ(cfgShape(back.tree(t)), cfgShape(e.tree(t))) << t;
  EXPECT_EQ(back.tree(kCfgGroups).at(0).word, std::uint32_t(kNodeGroup));  // the quick root after a reading
  EXPECT_EQ(back.tree(kCfgGroups).at(2).word, kNodePhone | (1u << 8) | (2u << 24));
  EXPECT_EQ(back.tree(kCfgGroups).at(3).word, kNodeExternal | (0u << 8));  // written counting from 0
  EXPECT_EQ(back.extNumbers, std::vector<std::string>{"20202"});
  EXPECT_EQ(back.tree(kCfgVoice).at(0).word, std::uint32_t(kNodeVoiceGroup));

  // A folder that cannot take the files: the save reports it.
  EXPECT_FALSE(SaveConfigEditor(e, dir + "/missing"));
  std::filesystem::remove_all(dir);
}

// The files are built byte by byte and not by the save, so a mistake made alike in reading and
// writing cannot hide. Each tree gets the same five items with its own digit in the texts, which
// shows at once if two trees are mixed up.
TEST(ConfigEditorTrees, AllFourFilesWithExternalSubscribersLoadSaveAndLoadTheSame) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("cfg_editor_round_" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(common::makeDirs(DsControlFolder(dir)));
  // Indexed by tree number, so the order must be that of the editor's trees.
  const DsTreeFile files[kCfgTrees] = {DsTreeFile::Groups, DsTreeFile::Conferences, DsTreeFile::VoiceGroups,
                                       DsTreeFile::NoticeGroups};
  std::vector<std::uint8_t> bytes[kCfgTrees];
  for (int t = 0; t < kCfgTrees; ++t) {
    const std::string n = std::to_string(t);
    consoleTreeItem(bytes[t], "R" + n, 0, 0);
    consoleTreeItem(bytes[t], "P #20201", 1, 1, kNodePhone | (1u << 8) | (2u << 24));
    consoleTreeItem(bytes[t], "X" + n + " #8123", 1, 1, kNodeExternal, "3030" + n);
    consoleTreeItem(bytes[t], "Q #20202", 1, 1, kNodePhone | (1u << 8));  // items after the external subscriber
    consoleTreeItem(bytes[t], "S" + n, 0, 0);
    ASSERT_TRUE(common::writeFileAtomic(DsTreeFilePath(dir, files[t]), bytes[t]));
  }
  // One line for each tree, in the order in which the trees are loaded.
  const std::vector<std::string> numbers{"30300", "30301", "30302", "30303"};

  ConfigEditor e;
  LoadConfigEditor(e, dir, kDsTreeFormat);
  for (int t = 0; t < kCfgTrees; ++t) {
    SCOPED_TRACE(t);
    const std::string n = std::to_string(t);
    ASSERT_EQ(cfgShape(e.tree(t)), (std::vector<std::string>{"R" + n, "  P #20201", "  X" + n + " #8123",
                                                              "  Q #20202", "S" + n}));
    EXPECT_EQ(e.tree(t).at(2).word, kNodeExternal | (std::uint32_t(t) << 8));
    // This item is read correctly only if the number stored with the subscriber before it was
    // taken in full.
    EXPECT_EQ(e.tree(t).at(3).word, kNodePhone | (1u << 8));
  }
  EXPECT_EQ(e.extNumbers, numbers);

  ASSERT_TRUE(SaveConfigEditor(e, dir));
  for (int t = 0; t < kCfgTrees; ++t)
    EXPECT_EQ(common::readWholeFile(DsTreeFilePath(dir, files[t])).value(), bytes[t]) << t;
  ConfigEditor back;
  LoadConfigEditor(back, dir, kDsTreeFormat);
  for (int t = 0; t < kCfgTrees; ++t) {
    EXPECT_EQ(cfgShape(back.tree(t)), cfgShape(e.tree(t))) << t;
    for (int i = 0; i < e.tree(t).count(); ++i) EXPECT_EQ(back.tree(t).at(i).word, e.tree(t).at(i).word) << t << i;
  }
  EXPECT_EQ(back.extNumbers, numbers);

  // Deleting the group tree's external subscriber moves the others' list lines down with the list.
  DeleteNodeRefs(back, kCfgGroups, 2, nullptr);
  EXPECT_EQ(back.extNumbers, (std::vector<std::string>{"30301", "30302", "30303"}));
  for (int t = 1; t < kCfgTrees; ++t)
    EXPECT_EQ(back.extNumbers[back.tree(t).at(2).lineIndex()], numbers[std::size_t(t)]) << t;

  // The console's combined tree reads the four saved files with each external subscriber on its own number.
  ConsoleTree general;
  ExtLines ext;
  LoadConsoleTrees(dir, kDsTreeFormat, general, ext);
  // Four trees of five items each, with no item added or dropped in joining them.
  ASSERT_EQ(general.count(), 4 * 5);
  EXPECT_EQ(ext.numbers.size(), 4u);
  // The second character of a text such as "X2 #8123" is the digit of its tree, so that item must
  // lead to "30302".
  for (int i = 0; i < general.count(); ++i)
    if (general.at(i).kind() == kNodeExternal)
      EXPECT_EQ(ext.numbers[general.at(i).lineIndex()], "3030" + std::string(1, general.at(i).text[1])) << i;
  std::filesystem::remove_all(dir);
}

}  // namespace
