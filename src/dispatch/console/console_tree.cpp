#include "dispatch/console/console_tree.h"

namespace dispatch::console {

int ConsoleTree::append(int parent, ConsoleNode node) {
  node.parent = (parent >= 0 && parent < count()) ? parent : -1;
  node.level = node.parent < 0 ? 0 : at(node.parent).level + 1;
  m_nodes.push_back(std::move(node));
  return count() - 1;
}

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
  r.name = std::string(hash == 0 ? text : text.substr(0, hash - 1));
  return r;
}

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

void PropagateGroupState(ConsoleTree& tree, int mode, int node) {
  for (int i = node; i >= 0 && i < tree.count(); i = tree.at(i).parent) {
    auto& n = tree.at(i);
    if (mode == 7) {
      if (n.image == kPicGroup) n.image = kPicGroupLost;
      else if (n.image == kPicConference) n.image = kPicConferenceLost;
      continue;
    }
    if (n.kind() != kNodeGroup) continue;
    const int s = n.stateIndex;
    switch (mode) {
      case 1: n.stateIndex = 5; break;
      case 2: n.stateIndex = 6; break;
      case 3: n.stateIndex = (s == 5 || s == 6 || s == 8 || s == 9) ? 9 : 7; break;
      case 4: n.stateIndex = (s == 5 || s == 6 || s == 7 || s == 9) ? 9 : 8; break;
      case 5: n.stateIndex = 9; break;
      default: break;
    }
  }
}

}  // namespace dispatch::console
