/*
 * Lays a group's subscribers out as repeated six-column blocks in a cell grid, and turns a cell's
 * packed word into what has to be painted. The builder measures the texts, derives the block width
 * and blocks per row, then fills each block's texts and words. The look functions later read kind,
 * value and flag bits back from such a word, so the kinds written by the builder and the cases
 * handled there must agree. Nothing is kept here between calls: the state of a running call lives
 * in the grid itself.
 */
#include "dispatch/console/console_group_grid.h"

#include <algorithm>
#include <map>

#include "dispatch/console/console_group_calls.h"

namespace dispatch::console {

int BlocksPerRow(int gridWidth, int blockWidth, int cap) {
  int k = blockWidth > 0 ? gridWidth / blockWidth : 0;
  // A negative cap means no limit, while a cap of 0 still ends as one block. With a width of 1000,
  // blocks of 300 and a cap of 2, 3 would fit and 2 are used.
  if (cap >= 0) k = std::min(k, cap);
  return std::max(k, 1);
}

GroupGridLayout BuildGroupCallGrid(CellGrid& g, const ConsoleTree& tree, int groupNode, int groupState,
                                   int groupMemberCount, int gridWidth, const CellFit& fit) {
  const bool running = groupState != kProgressNone;
  const bool live = groupState >= kProgressRequested && groupState <= kProgressEnded;
  // A running call's grid keeps its words (the members' states) by place.
  CellGrid old;
  if (running) {
    old = std::move(g);
    old.clearBits(kCellMarked);
  }
  g.reset(1, 2, 32);
  GroupGridLayout lay;
  // For a node outside the tree the caller gets the bare grid of one row and two columns and a
  // layout of zeros.
  if (groupNode < 0 || groupNode >= tree.count()) return lay;
  const int first = groupNode + 1;
  const int n = CountSubtree(tree, groupNode, 1);
  std::vector<int> subs;
  std::vector<SubscriberText> texts;
  for (int i = first; i < first + n; ++i) {
    if (!tree.at(i).subscriber()) continue;
    subs.push_back(i);
    texts.push_back(SplitSubscriberText(tree.at(i).text));
    const SubscriberText& t = texts.back();
    if (fit) {
      lay.w1 = std::max(lay.w1, fit("   " + t.name + " "));
      lay.w2 = std::max(lay.w2, fit(t.number));
    }
  }
  lay.w1 = std::min(lay.w1, 280);
  lay.w2 += 10;
  // 84 is the sum of the four fixed columns set at the end (18 + 46 + 16 + 4), so a change to one
  // of those widths must be made here too.
  lay.blockWidth = lay.w1 + lay.w2 + 84;
  lay.perRow = BlocksPerRow(gridWidth, lay.blockWidth, groupMemberCount);
  const int k = lay.perRow;
  // Rounds up: 7 subscribers at 3 a row give (7 + 2) / 3 = 3 rows. A group without subscribers
  // still gets one empty row.
  const int rows = std::max(1, int((subs.size() + std::size_t(k) - 1) / std::size_t(k)));
  g.reset(rows, kBlockColumns * k, 32);
  const int last = first + n - 1;
  for (std::size_t m = 0; m < subs.size(); ++m) {
    const int node = subs[m];
    const int row = int(m / std::size_t(k));
    // The block's first column: with 3 blocks a row, m = 4 goes to row 1, block 1, column 6.
    const int c = int(m % std::size_t(k)) * kBlockColumns;
    SubscriberText& t = texts[m];
    g.at(c, row).text = " ";
    g.at(c + 1, row).text = "   " + t.name + " ";
    g.at(c + 2, row).text = std::move(t.number);
    g.at(c + 4, row).text = " ";
    g.at(c + 5, row).text = "";
    // Before the call every block is new. In a live call just the subtree's last node can be, and
    // if that node is no subscriber, all blocks take their words from the old grid.
    const bool fresh = !running || (live && node == last);
    if (fresh) {
      g.at(c, row).word = CellWord(1, 1);
      g.at(c + 1, row).word = CellWord(2, tree.at(node).image);
      g.at(c + 2, row).word = CellWord(3, 0);
      g.at(c + 3, row) = {std::to_string(node), CellWord(4, 0)};
      g.at(c + 4, row).word = CellWord(5, 0);
      g.at(c + 5, row).word = CellWord(6, 0);
    } else {
      // A place the old grid did not have gets word 0 instead of being read out of range.
      for (int j = 0; j < kBlockColumns; ++j)
        g.at(c + j, row).word = old.contains(c + j, row) ? old.at(c + j, row).word : 0;
      g.at(c + 3, row).text = old.contains(c + 3, row) ? old.at(c + 3, row).text : "";
    }
    // Marked after the words are assigned, because a whole-word assignment would replace the bits.
    if (live && node == last) g.markBlock(c, row);
  }
  for (int b = 0; b < k; ++b) {
    const int w[kBlockColumns] = {18, lay.w1, lay.w2, 46, 16, 4};
    for (int j = 0; j < kBlockColumns; ++j) g.widths[std::size_t(b * kBlockColumns + j)] = w[j];
  }
  return lay;
}

namespace {
constexpr std::uint32_t kLookMarked = 0xFFD9B3, kLookSilver = 0xC0C0C0, kLookWindow = 0xFFFFFF;
// The conference-settings grid's cells: name 1, number 2, then the two microphone switches.
constexpr int kConfCfgMicrophone = 3, kConfCfgStaticMicrophone = 4;
}

CellLook GroupCellLook(std::uint32_t w) {
  CellLook l;
  const bool marked = w & kCellMarked;
  l.background = marked ? kLookMarked : kLookWindow;
  const int kind = CellKind(w);
  // Later tests win: silver replaces the marked colour on a separator, and the pale grey of a
  // member not connected replaces both white and silver, but not the colour of a marked cell. The
  // grey font applies in either case.
  if (kind == kCellSeparator) l.background = kLookSilver;
  if (w & kCellNotConnected) {
    l.font = 0xA3A3A3;
    if (!marked) l.background = 0xEFEFEF;
  }
  const int v = CellValue(w);
  switch (kind) {
    case kCellConnection:
      l.images = CellImages::ConfStat;
      l.picture = v == kConnConnected ? kConnOnLine : v;  // connected draws as on line
      l.picX = 3;
      l.picY = 12;
      break;
    case kCellName:
      l.drawText = true;
      l.cut = true;
      l.textY = 8;
      l.images = CellImages::GroupState;
      l.picture = v;
      l.picX = l.picY = 4;
      break;
    case kCellNumber:
      l.drawText = true;
      l.textX = 10;
      l.textY = 8;
      break;
    case kCellMicrophone:  // the group grid's conference mark
      if (v) {
        l.images = CellImages::GroupState;
        l.picture = 37;
        l.picX = l.picY = 4;
      }
      break;
    default: break;
  }
  return l;
}

CellLook ConfConfigCellLook(std::uint32_t w) {
  CellLook l;
  const int kind = CellKind(w);
  l.background = (w & kCellMarked) ? kLookMarked : kind == kCellSeparator ? kLookSilver : kLookWindow;
  const int v = CellValue(w);
  switch (kind) {
    case 1:
      l.drawText = true;
      l.cut = true;
      l.textY = 8;
      break;
    case 2:
      l.drawText = true;
      l.font = 0xFF0000;  // blue
      l.textX = 10;
      l.textY = 8;
      break;
    case kConfCfgMicrophone:
    case kConfCfgStaticMicrophone:
      l.images = CellImages::ButtonC;
      // The two switches share one image list, the second one's pictures starting 13 further on:
      // value 1 draws picture 1 or 14.
      l.picture = kind == kConfCfgMicrophone ? v : v + 13;
      l.picX = 3;
      l.picY = 1;
      break;
    default: break;
  }
  return l;
}

std::string CutCellText(const std::string& text, int textWidth, int columnWidth, int blankWidth) {
  if (textWidth <= columnWidth || blankWidth <= 0) return text;
  // A column of 100 with blanks of 4 keeps 25 - 2 = 23 characters before the dots. A column
  // narrower than two blanks keeps none and shows just "..".
  const int keep = std::max(0, columnWidth / blankWidth - 2);
  return text.substr(0, std::min(text.size(), std::size_t(keep))) + "..";
}

std::string BlockCaption(const CellGrid& g, int start, int row) {
  // The name cell lies between the two cells tested, so it needs no test of its own.
  if (!g.contains(start, row) || !g.contains(start + 2, row)) return "";
  const std::string s = g.at(start + 1, row).text + "#" + g.at(start + 2, row).text;
  return s.size() > 3 ? s.substr(3) : std::string();
}

}  // namespace dispatch::console
