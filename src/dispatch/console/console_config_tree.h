// The configuration editor's model: the four trees of the editor (groups with the quick-call list, conferences,
// voice-call groups, notice groups) as editable item lists in pre-order, the external number list, the
// editor's selection and pending operator number, and the rules for creating, naming, renaming, deleting,
// moving, expanding and searching items. The editor page mirrors it; no widget is involved here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/console/console_tree.h"
#include "dispatch/engine/ds_node.h"

namespace dispatch::console {

struct DeviceList;

// One item of an editor tree (texts Windows-1251, "name #number" for a subscriber).
struct CfgNode {
  std::string text;
  int level = 0;
  std::uint32_t word = 0;
  int image = 0;        // picture and selected picture
  int stateImage = -1;  // -1 none
  bool expanded = false;

  std::uint8_t kind() const { return std::uint8_t(word & 0x0F); }
  bool subscriber() const { return kind() >= kNodeExternal; }
  bool group() const { return kind() <= kNodeConference; }
  std::uint16_t lineIndex() const { return std::uint16_t((word >> 8) & 0xFFFF); }
  std::uint16_t nodeId() const { return std::uint16_t((word >> 8) & 0xFFFF); }
  std::uint8_t phoneIndex() const { return std::uint8_t(word >> 24); }
};

// Items in pre-order; the parent of an item is the nearest item before it one level up.
class CfgTree {
 public:
  int count() const { return int(m_items.size()); }
  bool empty() const { return m_items.empty(); }
  CfgNode& at(int i) { return m_items[std::size_t(i)]; }
  const CfgNode& at(int i) const { return m_items[std::size_t(i)]; }
  const std::vector<CfgNode>& items() const { return m_items; }
  void clear() { m_items.clear(); }
  bool valid(int i) const { return i >= 0 && i < count(); }

  int parent(int i) const;
  int subtreeEnd(int i) const;
  int firstChild(int i) const;
  bool hasChildren(int i) const { return firstChild(i) >= 0; }
  int nextSibling(int i) const;
  int prevSibling(int i) const;
  bool inSubtree(int root, int i) const { return i >= root && i < subtreeEnd(root); }

  // Insertions; each returns the new item's index (levels are set from the place).
  int appendRoot(CfgNode n);
  int appendChild(int parent, CfgNode n);
  int insertFirstChild(int parent, CfgNode n);
  // Right after `sibling`'s subtree, at its level.
  int insertAfter(int sibling, CfgNode n);
  // The item and everything below it.
  void remove(int i);
  // Moves the subtree of `i` in front of its sibling `before`; returns the new index of `i`.
  int moveInFront(int i, int before);
  // Sets the expanded flag of the item and all its descendants.
  void expandAll(int i, bool on);

  void fromConsoleTree(const ConsoleTree& t);
  ConsoleTree toConsoleTree() const;

 private:
  std::vector<CfgNode> m_items;
};

// The trees in `viewMode` order less one: 0 groups (tvListGroup), 1 conferences, 2 voice groups, 3 notice groups.
enum CfgTreeId : int { kCfgGroups = 0, kCfgConferences = 1, kCfgVoice = 2, kCfgNotice = 3, kCfgTrees = 4 };
// The group kind and picture of a tree's groups.
std::uint8_t CfgGroupKind(int tree);
int CfgGroupPicture(int tree);

// The question and the error box the rules raise.
struct CfgEditorUi {
  // The rename dialog with its text preset; nullopt when not closed with OK.
  std::function<std::optional<std::string>(const std::string& current)> askName;
  std::function<void(int code)> consoleError;
};

struct ConfigEditor {
  std::array<CfgTree, kCfgTrees> trees;
  std::array<int, kCfgTrees> selected{-1, -1, -1, -1};
  std::vector<std::string> extNumbers;  // lstUserATS: gateway line numbers of the external subscribers
  std::array<std::uint8_t, 5> treeExpanded{1, 1, 1, 1, 1};
  engine::phone_number_t pendingOperatorNumber{};
  std::uint8_t pendingOperatorNumberSet = 0;
  bool saveEnabled = false;
  bool micOnForAdded = false;

  CfgTree& tree(int t) { return trees[std::size_t(t)]; }
  const CfgTree& tree(int t) const { return trees[std::size_t(t)]; }
  int& sel(int t) { return selected[std::size_t(t)]; }
  // A change enables the save only with an operator number.
  void changed() {
    if (pendingOperatorNumberSet) saveEnabled = true;
  }
  void deselectOthers(int keep) {
    for (int t = 0; t < kCfgTrees; ++t)
      if (t != keep) sel(t) = -1;
  }
};

// The quick-call root's text and the reserved name of the on-the-fly conference (Windows-1251).
std::string CfgQuickCallsText();
std::string CfgAdHocConferenceName();

// `base`, or `base` + " " + n with the smallest n from 1 that no item of kind `kind` in the tree holds.
std::string CfgUniqueName(const CfgTree& t, std::uint8_t kind, const std::string& base);

// The first DS telephone from `from` on whose number begins with `number`; -1 when none.
int CfgFindSubscriber(const CfgTree& t, std::string_view number, int from = 0);
// A DS telephone's number as that search reads it: its text after the first '#' (empty without one).
std::string_view CfgSubscriberNumberPart(const CfgNode& n);

// Creating: a group in tree `t` (groups, voice or notice), a conference; the new item's index.
int AddCfgGroup(ConfigEditor& e, int t, const CfgEditorUi& ui);
int AddCfgConference(ConfigEditor& e, const CfgEditorUi& ui);

// The rename flow for a group, conference or DS telephone; true when the item was renamed.
bool EditTreeNodeName(ConfigEditor& e, int t, int item, const CfgEditorUi& ui);

// The clean-up before an item with its subtree is deleted: external subscribers renumbered and their list lines
// removed, a DS telephone's in-use mark in the device list cleared when no other item refers to it.
void DeleteNodeRefs(ConfigEditor& e, int t, int item, DeviceList* devices, int counter = 1);
// Deletes the selected item of tree `t` (not the quick-call list); the item before it becomes selected.
bool DeleteSelectedNode(ConfigEditor& e, int t, DeviceList* devices);

// Moving the selected item among its siblings; `viewMode` 1 keeps the groups' root first. True when moved.
bool MoveCfgNode(ConfigEditor& e, int t, bool up, int viewMode);

// The expand/collapse button for the tree of `viewMode` (0 the device list, handled by the caller): whether the
// tree is now expanded. The entry of treeExpanded flips.
bool ToggleCfgExpand(ConfigEditor& e, int viewMode);
// The button's picture for a viewMode: 12 offers expanding, 13 collapsing.
int CfgExpandPicture(const ConfigEditor& e, int viewMode);

// The page's search over texts in full order: from `selected` (the first item when none) to the end, then from the
// first item; `next` starts after the selected one. -1 when nothing matches.
int SearchCfgTexts(const std::vector<std::string>& texts, int selected, std::string_view search, bool next);
std::vector<std::string> CfgTexts(const CfgTree& t);

// External subscribers: whether the gateway line's number is a telephone of the network.
bool CfgGatewayKnown(const engine::DsNodeList& nodes, const std::string& gateway);
// The add button's rule: not on a group holding groups of kind 2.
bool CfgCanAddExternal(const ConfigEditor& e);
// Places a new external subscriber at the selected item of the group tree (first child of a group, right after a
// subscriber) with the next list line; the new item's index.
int AddCfgExternal(ConfigEditor& e, const std::string& name, const std::string& number, const std::string& gateway);
void EditCfgExternal(ConfigEditor& e, int item, const std::string& name, const std::string& number,
                     const std::string& gateway);

// The editor's four trees from the tree files (an empty group tree gets its quick-call root), and the save in
// the file order groups, conferences, voice, notice: false at the first file that cannot be written (`error`
// names it and why).
void LoadConfigEditor(ConfigEditor& e, const std::string& devCfgPath, std::uint16_t treeFormat);
bool SaveConfigEditor(const ConfigEditor& e, const std::string& devCfgPath, std::string* error = nullptr);

}  // namespace dispatch::console
