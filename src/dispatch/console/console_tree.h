// The console's subscriber trees as plain data: items in pre-order with absolute indexes, each with its text
// (Windows-1251, "name #number" for a subscriber), depth, parent, node word and pictures. The tree views of the
// console window mirror one of these; every search and poll step works on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dispatch::console {

// Kinds in bits 0..3 of the node word.
enum ConsoleNodeKind : std::uint8_t {
  kNodeNoticeGroup = 0,
  kNodeVoiceGroup = 1,
  kNodeGroup = 2,
  kNodeConference = 3,
  kNodeExternal = 4,
  kNodePhone = 5,
};

// Pictures of the state image list that the console code sets.
enum ConsolePicture : int {
  kPicPolled = 3,
  kPicNotInNetwork = 4,
  kPicGroup = 11,
  kPicGroupLost = 12,
  kPicConference = 13,
  kPicConferenceLost = 14,
  kPicUnavailable = 15,
  kPicIdle = 16,
  kPicQuickCalls = 32,
  kPicVoiceGroup = 34,
  kPicNoticeGroup = 35,
};

// State pictures of a node (its StateIndex): none, a plain group, the operator's calls and held calls, a mix,
// a running conference, and the blinking halves of the four call states.
enum ConsoleStatePicture : int {
  kStateBlank = 0,
  kStateNone = 1,
  kStateGroup = 2,
  kStateIncoming = 5,
  kStateOutgoing = 6,
  kStateHeldIncoming = 7,
  kStateHeldOutgoing = 8,
  kStateMixed = 9,
  kStateConferenceRunning = 10,
  kStateBlinkFirst = 33,  // 33..36: the blinking halves of 5..8
  kStateBlinkLast = 36,
};
inline constexpr int kStateBlinkOffset = kStateBlinkFirst - kStateIncoming;

struct ConsoleNode {
  std::string text;          // Windows-1251
  int level = 0;
  int parent = -1;           // absolute index, -1 for a root
  std::uint32_t word = 0;
  int image = 0;             // picture and selected picture
  int stateIndex = 0;

  std::uint8_t kind() const { return std::uint8_t(word & 0x0F); }
  bool subscriber() const { return kind() == kNodeExternal || kind() == kNodePhone; }
  std::uint16_t lineIndex() const { return std::uint16_t((word >> 8) & 0xFFFF); }
};

class ConsoleTree {
 public:
  int count() const { return int(m_nodes.size()); }
  bool empty() const { return m_nodes.empty(); }
  ConsoleNode& at(int i) { return m_nodes[std::size_t(i)]; }
  const ConsoleNode& at(int i) const { return m_nodes[std::size_t(i)]; }
  const std::vector<ConsoleNode>& nodes() const { return m_nodes; }
  void clear() { m_nodes.clear(); }

  // Appends a root, or the last child of `parent` (which must be the last item or an ancestor of it, so the
  // list stays in pre-order). Returns the new index.
  int append(int parent, ConsoleNode node);
  // Inserts a new last child of `parent` (a conference anywhere in the tree) and returns its index; the items
  // after it move up by one. `erase` takes out an item without children; the items after it move down.
  int insertLastChild(int parent, ConsoleNode node);
  void erase(int i);

  // One past the item's last descendant.
  int subtreeEnd(int i) const;
  int childCount(int i) const;
  int firstChild(int i) const { return (i + 1 < count() && at(i + 1).parent == i) ? i + 1 : -1; }
  bool inSubtree(int root, int i) const { return i >= root && i < subtreeEnd(root); }

 private:
  std::vector<ConsoleNode> m_nodes;
};

// "name #number": name and number. The first '#' splits; the name stops before the character in front of it
// (the blank). No '#': the text is the name and the number is empty; a leading '#': the text stays the name.
struct SubscriberText {
  std::string name;
  std::string number;
};
SubscriberText SplitSubscriberText(std::string_view text);

// The first DS telephone at `from` or later whose number begins with `number`; -1 when none.
int FindSubscriberNode(const ConsoleTree& tree, std::string_view number, int from = 0);
// The first item whose text equals `text`; -1 when none.
int FindNodeByText(const ConsoleTree& tree, std::string_view text);

// The searches of the main page: `search` occurs in `text`, both lower-cased by the Windows-1251 rules (an empty
// search matches nothing).
bool ConsoleTextMatches(std::string_view text, std::string_view search);
// Whether an item is a group or conference of the group view: kinds 0..3 outside the quick-call list (the first
// root and its subtree), passing the filter (1 groups, 2 conferences, 3 all).
bool InGroupView(const ConsoleTree& tree, int node, int filter = 3);
// The first item from `start` on whose text matches and whose group (the item itself for a group, else its
// parent) is in the group view; -1 when none.
int SearchGeneralTree(const ConsoleTree& tree, int start, std::string_view search, int filter = 3);
// The path of a shown group for edtPath_general: a backslash, a blank and the text of each item from the root down to `node`,
// and a backslash and a blank at the end ("" for no item).
std::string ShownGroupPath(const ConsoleTree& tree, int node);
// The first of `cells` (the grid's texts in row order) from `start` on that matches; -1 when none.
int SearchMemberGrid(const std::vector<std::string>& cells, int start, std::string_view search);
// Enter: the next match after `current`, from the beginning again when there is none after it.
int SearchNextTree(const ConsoleTree& tree, int current, std::string_view search, int filter = 3);
int SearchNextCell(const std::vector<std::string>& cells, int current, std::string_view search);

// Applies a state change (modes 1..5 to the state picture of plain groups, 7 to the lost pictures of groups and
// conferences) to the item and each of its ancestors.
void PropagateGroupState(ConsoleTree& tree, int mode, int node);

}  // namespace dispatch::console
