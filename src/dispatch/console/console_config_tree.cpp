/*
 * Keeps each editor tree as one flat pre-order list in which levels alone carry the structure, so
 * every navigation and edit is index arithmetic on that list. The editing rules work on the
 * selected index, place or move items through the tree primitives, report a change to the editor
 * and then fix the selection. External subscribers also point by line index into one gateway list
 * shared by the four trees, so adding or deleting them must keep both in step. Loading and saving
 * convert between these lists and the console's tree files.
 */
#include "dispatch/console/console_config_tree.h"

#include <algorithm>

#include "common/cp1251.h"
#include "dispatch/console/console_device_list.h"
#include "dispatch/console/console_files.h"

namespace dispatch::console {

// The nearest earlier item with a smaller level is the parent; a root finds none and gives -1.
int CfgTree::parent(int i) const {
  if (!valid(i)) return -1;
  const int level = at(i).level;
  for (int j = i - 1; j >= 0; --j)
    if (at(j).level < level) return j;
  return -1;
}

// One past the last descendant, so [i, end) is the whole subtree. With levels 0,1,2,1,0 the
// subtree of item 1 ends at 3. The index is not checked here; callers must pass a valid one.
int CfgTree::subtreeEnd(int i) const {
  const int level = at(i).level;
  int j = i + 1;
  while (j < count() && at(j).level > level) ++j;
  return j;
}

int CfgTree::firstChild(int i) const {
  // In pre-order a first child can only be the very next item, exactly one level deeper.
  return (valid(i) && i + 1 < count() && at(i + 1).level == at(i).level + 1) ? i + 1 : -1;
}

int CfgTree::nextSibling(int i) const {
  if (!valid(i)) return -1;
  const int j = subtreeEnd(i);
  // The item at the subtree's end is never deeper than i: an equal level means a sibling, a
  // smaller one that the parent's children are over.
  return (j < count() && at(j).level == at(i).level) ? j : -1;
}

int CfgTree::prevSibling(int i) const {
  if (!valid(i)) return -1;
  const int level = at(i).level;
  for (int j = i - 1; j >= 0; --j) {
    if (at(j).level == level) return j;
    // A shallower item is the parent, so i is its first child. Deeper items passed on the way
    // belong to earlier siblings.
    if (at(j).level < level) return -1;
  }
  return -1;
}

int CfgTree::appendRoot(CfgNode n) {
  n.level = 0;
  m_items.push_back(std::move(n));
  return count() - 1;
}

int CfgTree::appendChild(int p, CfgNode n) {
  if (!valid(p)) return appendRoot(std::move(n));
  n.level = at(p).level + 1;
  // Behind the parent's last descendant, not just behind its last direct child; otherwise that
  // child's own subtree would be cut in two.
  const int pos = subtreeEnd(p);
  m_items.insert(m_items.begin() + pos, std::move(n));
  return pos;
}

int CfgTree::insertFirstChild(int p, CfgNode n) {
  if (!valid(p)) return appendRoot(std::move(n));
  n.level = at(p).level + 1;
  m_items.insert(m_items.begin() + p + 1, std::move(n));
  return p + 1;
}

int CfgTree::insertAfter(int sibling, CfgNode n) {
  if (!valid(sibling)) return appendRoot(std::move(n));
  n.level = at(sibling).level;
  const int pos = subtreeEnd(sibling);
  m_items.insert(m_items.begin() + pos, std::move(n));
  return pos;
}

void CfgTree::remove(int i) {
  if (!valid(i)) return;
  m_items.erase(m_items.begin() + i, m_items.begin() + subtreeEnd(i));
}

// Rotates whole subtrees without touching levels, so `before` must be a sibling of `i`; another
// level would break the pre-order structure.
int CfgTree::moveInFront(int i, int before) {
  if (!valid(i) || !valid(before) || i == before) return i;
  const int end = subtreeEnd(i);
  if (before < i) {
    std::rotate(m_items.begin() + before, m_items.begin() + i, m_items.begin() + end);
    return before;
  }
  // `before` lies after the subtree of `i`.
  std::rotate(m_items.begin() + i, m_items.begin() + end, m_items.begin() + before);
  // The items between moved left by the length of the subtree. For single items X Y Z, moving X in
  // front of Z gives Y X Z and returns 2 - 1 = 1.
  return before - (end - i);
}

void CfgTree::expandAll(int i, bool on) {
  if (!valid(i)) return;
  for (int j = i, end = subtreeEnd(i); j < end; ++j) at(j).expanded = on;
}

// The expanded flag and the state image are not taken over: each loaded item starts collapsed and
// without a state image.
void CfgTree::fromConsoleTree(const ConsoleTree& t) {
  m_items.clear();
  m_items.reserve(std::size_t(t.count()));
  for (const auto& n : t.nodes()) {
    CfgNode c;
    c.text = n.text;
    c.level = n.level;
    c.word = n.word;
    c.image = n.image;
    m_items.push_back(std::move(c));
  }
}

ConsoleTree CfgTree::toConsoleTree() const {
  ConsoleTree t;
  // The path of open ancestors: entry k is the index in `t` of the latest item at level k.
  std::vector<int> lastAtLevel;
  for (const auto& c : m_items) {
    ConsoleNode n;
    n.text = c.text;
    n.word = c.word;
    n.image = c.image;
    n.stateIndex = c.stateImage;
    // A level can be at most one below the current path, so an item of level 3 right after a lone
    // root becomes that root's child instead of reading past the path.
    const std::size_t level = std::min<std::size_t>(std::size_t(std::max(0, c.level)), lastAtLevel.size());
    const int p = level == 0 ? -1 : lastAtLevel[level - 1];
    const int idx = t.append(p, std::move(n));
    // Drops the finished branches at this level and below before the item joins the path.
    lastAtLevel.resize(level);
    lastAtLevel.push_back(idx);
  }
  return t;
}

std::uint8_t CfgGroupKind(int tree) {
  switch (tree) {
    case kCfgConferences: return kNodeConference;
    case kCfgVoice: return kNodeVoiceGroup;
    case kCfgNotice: return kNodeNoticeGroup;
    default: return kNodeGroup;
  }
}

int CfgGroupPicture(int tree) {
  switch (tree) {
    case kCfgConferences: return kPicConference;
    case kCfgVoice: return kPicVoiceGroup;
    case kCfgNotice: return kPicNoticeGroup;
    default: return kPicGroup;
  }
}

std::string CfgQuickCallsText() { return common::utf8ToCp1251("Быстрые вызовы"); }
std::string CfgAdHocConferenceName() { return common::utf8ToCp1251("Конф. \"на лету\""); }

// Names clash only within the same kind: with "A" and "A 1" taken the result is "A 2".
std::string CfgUniqueName(const CfgTree& t, std::uint8_t kind, const std::string& base) {
  auto taken = [&](const std::string& name) {
    return std::any_of(t.items().begin(), t.items().end(),
                       [&](const CfgNode& n) { return n.kind() == kind && n.text == name; });
  };
  std::string name = base;
  for (int n = 1; taken(name); ++n) name = base + " " + std::to_string(n);
  return name;
}

// The view points into the item's own text, so it must not outlive the item or a change of its
// text or list.
std::string_view CfgSubscriberNumberPart(const CfgNode& n) {
  // The number part as SplitSubscriberText gives it, without copying it out of the text.
  const std::string_view text(n.text);
  const auto hash = text.find('#');
  return hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1, 256);
}

int CfgFindSubscriber(const CfgTree& t, std::string_view number, int from) {
  for (int i = std::max(0, from); i < t.count(); ++i) {
    const auto& n = t.at(i);
    if (n.kind() != kNodePhone) continue;
    // A prefix match: "10" finds "101", and an empty `number` finds the first telephone.
    if (CfgSubscriberNumberPart(n).starts_with(number)) return i;
  }
  return -1;
}

namespace {

CfgNode cfgNewGroupNode(const std::string& text, std::uint8_t kind, int picture) {
  CfgNode n;
  n.text = text;
  n.word = kind;
  n.image = picture;
  return n;
}

}  // namespace

// The new group becomes a child of the selected item only where groups may nest; otherwise it goes
// to the end as a root. The rename question follows at once, and cancelling it keeps the group
// under its generated name.
int AddCfgGroup(ConfigEditor& e, int t, const CfgEditorUi& ui) {
  if (t == kCfgConferences) return AddCfgConference(e, ui);
  CfgTree& tree = e.tree(t);
  const std::uint8_t k = CfgGroupKind(t);
  CfgNode n = cfgNewGroupNode(CfgUniqueName(tree, k, common::utf8ToCp1251("Новая группа")), k, CfgGroupPicture(t));
  const int s = e.sel(t);
  int placed;
  int selectAfter = -1;
  if (!tree.valid(s)) {
    placed = tree.appendRoot(std::move(n));
    e.changed();
    EditTreeNodeName(e, t, placed, ui);
    e.sel(t) = -1;
    e.sel(kCfgConferences) = -1;
    return placed;
  }
  const int fc = tree.firstChild(s);
  // The quick-call list is item 0 of the group tree; neither it nor its direct children take a
  // nested group.
  const bool quick = t == kCfgGroups && (s == 0 || tree.parent(s) == 0);
  // The first child decides for the whole item: a child of another kind means subscribers are held
  // here. Without children, the item must not be a subscriber itself.
  const bool holdsSubscribers = fc >= 0 ? tree.at(fc).kind() != k : tree.at(s).subscriber();
  if (quick || holdsSubscribers) {
    placed = tree.appendRoot(std::move(n));
    selectAfter = placed;
  } else {
    placed = tree.appendChild(s, std::move(n));
    tree.expandAll(s, true);
  }
  // Reported before the rename, because the new group stays even when the name question is
  // cancelled.
  e.changed();
  EditTreeNodeName(e, t, placed, ui);
  if (selectAfter >= 0) e.sel(t) = selectAfter;
  return placed;
}

int AddCfgConference(ConfigEditor& e, const CfgEditorUi& ui) {
  CfgTree& tree = e.tree(kCfgConferences);
  const int placed = tree.appendRoot(cfgNewGroupNode(
      CfgUniqueName(tree, kNodeConference, common::utf8ToCp1251("Новая конференция")), kNodeConference,
      kPicConference));
  e.changed();
  EditTreeNodeName(e, kCfgConferences, placed, ui);
  e.sel(kCfgConferences) = -1;
  e.sel(kCfgGroups) = -1;
  return placed;
}

// Asks again until the name is accepted or the dialog is cancelled. For a subscriber only the name
// is offered and the number is put back: "Desk #101" answered with "Guard" becomes "Guard #101".
bool EditTreeNodeName(ConfigEditor& e, int t, int item, const CfgEditorUi& ui) {
  CfgTree& tree = e.tree(t);
  if (!tree.valid(item) || !ui.askName) return false;
  for (;;) {
    const CfgNode& n = tree.at(item);
    const bool sub = n.subscriber();
    const auto parts = SplitSubscriberText(n.text);
    const auto answer = ui.askName(sub ? parts.name : n.text);
    if (!answer) return false;
    if (!sub) {
      bool refused = false;
      if (*answer == CfgAdHocConferenceName()) {
        refused = true;
        if (ui.consoleError) ui.consoleError(5);
      }
      // Groups of this tree must differ in name whatever their kind; the item itself is skipped,
      // so confirming an unchanged name passes.
      for (int i = 0; i < tree.count(); ++i)
        if (i != item && tree.at(i).group() && tree.at(i).text == *answer) {
          refused = true;
          if (ui.consoleError) ui.consoleError(5);
        }
      if (refused) continue;
      tree.at(item).text = *answer;
    } else {
      // A copy is needed: `n` refers to the item in the tree, whose text the loop below may change
      // while it is still being compared.
      const std::string old = n.text;
      const std::string renamed = *answer + " #" + parts.number;
      for (int tt : {int(kCfgGroups), int(kCfgConferences)})
        for (int j = 0; j < e.tree(tt).count(); ++j) {
          auto& other = e.tree(tt).at(j);
          if (other.kind() == kNodePhone && other.text == old) other.text = renamed;
        }
      // Covers an item the loop does not reach, such as an external subscriber or one in the voice
      // or notice tree.
      tree.at(item).text = renamed;
    }
    e.changed();
    return true;
  }
}

// Works down the subtree before anything is removed, so item indexes stay fixed throughout. Line
// indexes do change, and each recursive call therefore reads its item afresh.
void DeleteNodeRefs(ConfigEditor& e, int t, int item, DeviceList* devices, int counter) {
  CfgTree& tree = e.tree(t);
  if (!tree.valid(item)) return;
  const CfgNode n = tree.at(item);
  if (n.kind() == kNodeExternal) {
    const std::uint16_t i = n.lineIndex();
    for (int tt = 0; tt < kCfgTrees; ++tt)
      for (int j = 0; j < e.tree(tt).count(); ++j) {
        auto& g = e.tree(tt).at(j);
        if (g.kind() == kNodeExternal && g.lineIndex() > i)
          g.word = kNodeExternal | (std::uint32_t(g.lineIndex() - 1) << 8);
      }
    if (i < e.extNumbers.size()) e.extNumbers.erase(e.extNumbers.begin() + i);
  } else if (n.kind() == kNodePhone) {
    // The device stays marked as in use while another telephone item in any tree has the same full
    // text.
    bool other = false;
    for (int tt = 0; tt < kCfgTrees && !other; ++tt)
      for (int j = 0; j < e.tree(tt).count(); ++j)
        if (!(tt == t && j == item) && e.tree(tt).at(j).kind() == kNodePhone && e.tree(tt).at(j).text == n.text) {
          other = true;
          break;
        }
    if (!other && devices) {
      const int d = devices->findText(SplitSubscriberText(n.text).number);
      if (d >= 0) devices->items[std::size_t(d)].stateImage = -1;
    }
  }
  // The children in order (their indexes do not move: nothing is deleted here).
  for (int c = tree.firstChild(item); c >= 0; c = tree.nextSibling(c)) DeleteNodeRefs(e, t, c, devices, ++counter);
}

bool DeleteSelectedNode(ConfigEditor& e, int t, DeviceList* devices) {
  CfgTree& tree = e.tree(t);
  const int s = e.sel(t);
  if (!tree.valid(s) || (t == kCfgGroups && s == 0)) return false;
  // Must precede the removal, since it finds the external lines and telephones through the items
  // still in the tree.
  DeleteNodeRefs(e, t, s, devices, 1);
  tree.remove(s);
  // The preceding item in pre-order may be the parent or the previous sibling's last descendant;
  // deleting item 0 gives -1, no selection.
  e.sel(t) = s - 1;
  e.changed();
  return true;
}

bool MoveCfgNode(ConfigEditor& e, int t, bool up, int viewMode) {
  CfgTree& tree = e.tree(t);
  const int s = e.sel(t);
  if (!tree.valid(s) || (t == kCfgGroups && s == 0)) return false;
  if (up) {
    const int prev = tree.prevSibling(s);
    // In view mode 1 nothing may pass item 0, the quick-call list.
    if (prev < 0 || (prev == 0 && viewMode == 1)) return false;
    const bool expanded = tree.at(s).expanded;
    const int moved = tree.moveInFront(s, prev);
    // The moved item's own flag is applied to its entire subtree, so descendants lose their
    // separate expanded states.
    tree.expandAll(moved, expanded);
    e.sel(t) = moved;
  } else {
    // Moving down is done by bringing the next sibling's subtree in front. For X Y y1 y2 with X
    // selected the list becomes Y y1 y2 X, and the selection follows X to index 3 as the next
    // sibling of Y.
    const int next = tree.nextSibling(s);
    if (next < 0) return false;
    const bool expanded = tree.at(next).expanded;
    const int moved = tree.moveInFront(next, s);
    tree.expandAll(moved, expanded);
    e.sel(t) = tree.nextSibling(moved);
  }
  e.changed();
  return true;
}

bool ToggleCfgExpand(ConfigEditor& e, int viewMode) {
  if (viewMode < 0 || viewMode > 4) return false;
  auto& flag = e.treeExpanded[std::size_t(viewMode)];
  // A flag of 1 means the next press expands; it then becomes 0, so the following press collapses.
  const bool expand = flag == 1;
  flag = expand ? 0 : 1;
  if (viewMode >= 1) {
    CfgTree& tree = e.tree(viewMode - 1);
    for (int i = 0; i < tree.count(); ++i) tree.at(i).expanded = expand;
  }
  return expand;
}

int CfgExpandPicture(const ConfigEditor& e, int viewMode) {
  if (viewMode < 0 || viewMode > 4) return 12;
  return e.treeExpanded[std::size_t(viewMode)] ? 12 : 13;
}

int SearchCfgTexts(const std::vector<std::string>& texts, int selected, std::string_view search, bool next) {
  const int n = int(texts.size());
  int start = selected < 0 || selected >= n ? 0 : selected;
  // Without `next` the selected item is tested first, so a match stays put while the search text
  // grows. With `next` on the last item the start lies past the end and the search wraps.
  if (next && selected >= 0) start = selected + 1;
  for (int i = start; i < n; ++i)
    if (ConsoleTextMatches(texts[std::size_t(i)], search)) return i;
  for (int i = 0; i < n; ++i)
    if (ConsoleTextMatches(texts[std::size_t(i)], search)) return i;
  return -1;
}

std::vector<std::string> CfgTexts(const CfgTree& t) {
  std::vector<std::string> out;
  out.reserve(std::size_t(t.count()));
  for (const auto& n : t.items()) out.push_back(n.text);
  return out;
}

bool CfgGatewayKnown(const engine::DsNodeList& nodes, const std::string& gateway) {
  engine::phone_number_t g{};
  engine::ds_number_to_bcd(" " + gateway, g);
  return engine::dsnet_find_phone(nodes, g) != 0;
}

// Only the first child is looked at; an item without children, including a subscriber, is
// accepted.
bool CfgCanAddExternal(const ConfigEditor& e) {
  const CfgTree& tree = e.tree(kCfgGroups);
  const int s = e.selected[kCfgGroups];
  if (!tree.valid(s)) return false;
  const int fc = tree.firstChild(s);
  return !(fc >= 0 && tree.at(fc).kind() == kNodeGroup);
}

namespace {

// A subscriber placed at `s`: the first child of a group or conference, right after a subscriber.
int cfgPlaceSubscriber(CfgTree& tree, int s, CfgNode n) {
  return tree.at(s).group() ? tree.insertFirstChild(s, std::move(n)) : tree.insertAfter(s, std::move(n));
}

}  // namespace

int AddCfgExternal(ConfigEditor& e, const std::string& name, const std::string& number, const std::string& gateway) {
  CfgTree& tree = e.tree(kCfgGroups);
  const int s = e.sel(kCfgGroups);
  if (!tree.valid(s)) return -1;
  CfgNode n;
  n.text = name + " #" + number;
  n.word = kNodeExternal + (std::uint32_t(e.extNumbers.size()) << 8);
  n.image = kPicIdle;
  const int placed = cfgPlaceSubscriber(tree, s, std::move(n));
  e.changed();
  tree.expandAll(s, true);
  e.extNumbers.push_back(gateway);
  return placed;
}

void EditCfgExternal(ConfigEditor& e, int item, const std::string& name, const std::string& number,
                     const std::string& gateway) {
  CfgTree& tree = e.tree(kCfgGroups);
  if (!tree.valid(item)) return;
  auto& n = tree.at(item);
  n.text = name + " #" + number;
  const std::size_t line = n.lineIndex();
  // The item keeps its line index, so the gateway is replaced in place; an index beyond the list
  // leaves the list as it is.
  if (line < e.extNumbers.size()) e.extNumbers[line] = gateway;
  e.changed();
}

namespace {

// Indexed by tree id, so the order must match CfgTreeId; it also sets the order of loading and
// saving.
const DsTreeFile kCfgTreeFiles[kCfgTrees] = {DsTreeFile::Groups, DsTreeFile::Conferences, DsTreeFile::VoiceGroups,
                                             DsTreeFile::NoticeGroups};

}  // namespace

void LoadConfigEditor(ConfigEditor& e, const std::string& devCfgPath, std::uint16_t treeFormat) {
  // One list for the four trees: an external subscriber of any file keeps its number through a save.
  ExtLines ext;
  for (int t = 0; t < kCfgTrees; ++t) {
    ConsoleTree ct;
    const TreeLoadTarget to{&ct, &ext, false, t == kCfgGroups};
    LoadDsTreeFile(DsTreeFilePath(devCfgPath, kCfgTreeFiles[t]), to, CfgGroupPicture(t), treeFormat);
    e.tree(t).fromConsoleTree(ct);
    // Old indexes mean nothing in the newly loaded list.
    e.sel(t) = -1;
  }
  e.extNumbers = std::move(ext.numbers);
  // Other rules treat item 0 of the group tree as the quick-call list by position alone, so that
  // tree must not stay empty.
  if (e.tree(kCfgGroups).empty()) {
    CfgNode quick;
    quick.text = CfgQuickCallsText();
    quick.image = kPicQuickCalls;
    e.tree(kCfgGroups).appendRoot(std::move(quick));
  }
}

// Each file is written with the same gateway list. A failure stops the loop, leaving the files
// already saved in their new state and the later ones untouched.
bool SaveConfigEditor(const ConfigEditor& e, const std::string& devCfgPath, std::string* error) {
  for (int t = 0; t < kCfgTrees; ++t)
    if (!SaveDsTreeFile(e.tree(t).toConsoleTree(), DsTreeFilePath(devCfgPath, kCfgTreeFiles[t]), e.extNumbers, error))
      return false;
  return true;
}

}  // namespace dispatch::console
