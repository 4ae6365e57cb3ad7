/*
 * Keeps the subscriber tree as one pre-order list, in which an item's descendants are the run of
 * deeper levels right after it. Parent links are absolute indexes, so inserting and erasing must
 * renumber them, and indexes a caller kept from that point on go stale. The searches scan this
 * list forward and judge a subscriber by its parent group; paths and group states climb the parent
 * links to the root.
 */
#include "dispatch/console/console_tree.h"

#include "common/cp1251.h"

namespace dispatch::console {

int ConsoleTree::append(int parent, ConsoleNode node) {
  node.parent = (parent >= 0 && parent < count()) ? parent : -1;
  node.level = node.parent < 0 ? 0 : at(node.parent).level + 1;
  m_nodes.push_back(std::move(node));
  return count() - 1;
}

int ConsoleTree::insertLastChild(int parent, ConsoleNode node) {
  if (parent < 0 || parent >= count()) return append(-1, std::move(node));
  const int at_ = subtreeEnd(parent);
  node.parent = parent;
  node.level = at(parent).level + 1;
  // Renumbered before the insert, while the indexes still mean the old positions. For an insert at
  // 4, a child of item 5 gets parent 6, and links to items below 4 stay, the new item's own among
  // them.
  for (auto& n : m_nodes)
    if (n.parent >= at_) ++n.parent;
  m_nodes.insert(m_nodes.begin() + at_, std::move(node));
  return at_;
}

// An item with children is left alone without notice, so no child loses its parent and no link can
// equal `i` when the links above it are lowered.
void ConsoleTree::erase(int i) {
  if (i < 0 || i >= count() || subtreeEnd(i) != i + 1) return;
  m_nodes.erase(m_nodes.begin() + i);
  for (auto& n : m_nodes)
    if (n.parent > i) --n.parent;
}

// `i` must be a valid index, as `at` does not check it. With levels 0 1 2 2 1, the subtree of item
// 1 ends at 4.
int ConsoleTree::subtreeEnd(int i) const {
  const int level = at(i).level;
  int j = i + 1;
  while (j < count() && at(j).level > level) ++j;
  return j;
}

int ConsoleTree::childCount(int i) const {
  int n = 0;
  for (int j = i + 1, end = subtreeEnd(i); j < end; ++j)
    if (at(j).parent == i) ++n;
  return n;
}

SubscriberText SplitSubscriberText(std::string_view text) {
  SubscriberText r;
  const auto hash = text.find('#');
  if (hash == std::string_view::npos) {
    r.name = std::string(text);
    return r;
  }
  r.number = std::string(text.substr(hash + 1, 256));
  // In "Anna #123" the '#' is at 5, so the name is the first 4 characters.
  r.name = std::string(hash == 0 ? text : text.substr(0, hash - 1));
  return r;
}

// External lines are passed over. An empty `number` is a prefix of every number and gives the
// first telephone from `from` on.
int FindSubscriberNode(const ConsoleTree& tree, std::string_view number, int from) {
  for (int i = from < 0 ? 0 : from; i < tree.count(); ++i) {
    const auto& n = tree.at(i);
    if (n.kind() != kNodePhone) continue;
    const auto own = SplitSubscriberText(n.text).number;
    if (std::string_view(own).substr(0, number.size()) == number && own.size() >= number.size()) return i;
  }
  return -1;
}

int FindNodeByText(const ConsoleTree& tree, std::string_view text) {
  for (int i = 0; i < tree.count(); ++i)
    if (tree.at(i).text == text) return i;
  return -1;
}

namespace {

std::string consoleLowerText(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = char(common::cp1251Lower(std::uint8_t(c)));
  return out;
}

}  // namespace

bool ConsoleTextMatches(std::string_view text, std::string_view search) {
  if (search.empty()) return false;
  return consoleLowerText(text).find(consoleLowerText(search)) != std::string::npos;
}

bool InGroupView(const ConsoleTree& tree, int node, int filter) {
  if (node < 0 || node >= tree.count()) return false;
  // The first root is the quick-call list, so a group placed under it is refused whatever its
  // kind.
  if (!tree.empty() && tree.inSubtree(0, node)) return false;
  const auto k = tree.at(node).kind();
  if (k > kNodeConference) return false;
  if (filter == 1) return k == kNodeGroup;
  if (filter == 2) return k == kNodeConference;
  return true;
}

std::string ShownGroupPath(const ConsoleTree& tree, int node) {
  if (node < 0 || node >= tree.count()) return {};
  std::vector<int> chain;
  for (int i = node; i >= 0 && i < tree.count(); i = tree.at(i).parent) chain.push_back(i);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "\\ " + tree.at(*it).text;
  return path + "\\ ";
}

int SearchGeneralTree(const ConsoleTree& tree, int start, std::string_view search, int filter) {
  for (int i = start < 0 ? 0 : start; i < tree.count(); ++i) {
    if (!ConsoleTextMatches(tree.at(i).text, search)) continue;
    // A subscriber without a parent yields -1 here, which InGroupView refuses. The result is still
    // the matching item, not its group.
    const int g = tree.at(i).kind() <= kNodeConference ? i : tree.at(i).parent;
    if (InGroupView(tree, g, filter)) return i;
  }
  return -1;
}

int SearchMemberGrid(const std::vector<std::string>& cells, int start, std::string_view search) {
  for (int i = start < 0 ? 0 : start; i < int(cells.size()); ++i)
    if (ConsoleTextMatches(cells[std::size_t(i)], search)) return i;
  return -1;
}

int SearchNextTree(const ConsoleTree& tree, int current, std::string_view search, int filter) {
  const int r = SearchGeneralTree(tree, current + 1, search, filter);
  // The second pass starts at 0 and reaches `current` again, so a sole match is found anew on each
  // call.
  return r >= 0 ? r : SearchGeneralTree(tree, 0, search, filter);
}

int SearchNextCell(const std::vector<std::string>& cells, int current, std::string_view search) {
  const int r = SearchMemberGrid(cells, current + 1, search);
  return r >= 0 ? r : SearchMemberGrid(cells, 0, search);
}

void PropagateGroupState(ConsoleTree& tree, int mode, int node) {
  for (int i = node; i >= 0 && i < tree.count(); i = tree.at(i).parent) {
    auto& n = tree.at(i);
    if (mode == 7) {
      if (n.image == kPicGroup) n.image = kPicGroupLost;
      else if (n.image == kPicConference) n.image = kPicConferenceLost;
      continue;
    }
    // Other kinds keep their state, but the climb goes on to the groups above them.
    if (n.kind() != kNodeGroup) continue;
    const int s = n.stateIndex;
    switch (mode) {
      case 1: n.stateIndex = 5; break;
      case 2: n.stateIndex = 6; break;
      // A held call joining another call state makes a mix: a group at 8 goes to 9 in mode 3,
      // while one at 7, 1 or 2 goes to 7. Modes 1 and 2 overwrite whatever was there, a mix
      // included.
      case 3: n.stateIndex = (s == 5 || s == 6 || s == 8 || s == 9) ? 9 : 7; break;
      case 4: n.stateIndex = (s == 5 || s == 6 || s == 7 || s == 9) ? 9 : 8; break;
      case 5: n.stateIndex = 9; break;
      default: break;
    }
  }
}

}  // namespace dispatch::console
