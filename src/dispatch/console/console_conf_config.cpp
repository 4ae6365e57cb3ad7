/*
 * Keeps the conference settings page's model, in which the tree's node words hold the microphone
 * settings and the grid is a picture built from them. Opening loads the tree and lists its
 * conferences, and showing one lays its members out in blocks. A click changes cell and word
 * together, so edits survive a switch to another conference, and saving writes the tree without
 * looking at the grid. Grid and tree are tied by the node index written as text in each member's
 * microphone cell.
 */
#include "dispatch/console/console_conf_config.h"

#include <algorithm>
#include <charconv>

namespace dispatch::console {

namespace {

// The member node written in a microphone cell, or -1 for a text that names none.
int confConfigNode(const ConfConfigPage& p, const std::string& text) {
  // The whole text has to be a number inside the tree: "12" gives 12 if the tree has that item,
  // while "12a" and an empty text give -1.
  int v = -1;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0 || v >= p.tree.count()) return -1;
  return v;
}

void confConfigClear(ConfConfigPage& p) {
  p.grid.reset(1, 2, 32);
  // -1 stands for no conference shown, unlike 0, which is a conference without members.
  p.memberCount = -1;
  p.nameUser.clear();
}

}  // namespace

void OpenConfConfig(ConfConfigPage& p, const std::string& devCfgPath, const ConsoleOptions& o, int gridWidth,
                    const CellFit& fit) {
  p.micOnForAdded = o.flag(ConsoleOptions::kMicOnForAdded);
  p.tree.clear();
  ExtLines ext;
  const TreeLoadTarget to{&p.tree, &ext, false, false};
  LoadDsTreeFile(DsTreeFilePath(devCfgPath, DsTreeFile::Conferences), to, kPicConference, o.u16(ConsoleOptions::kTreeFormat));
  // Taken out of the local `ext` before it goes, because `SaveConfConfig` needs these numbers to
  // write the file.
  p.extNumbers = std::move(ext.numbers);
  p.conferences.clear();
  p.selected = -1;
  for (int i = 0; i < p.tree.count(); ++i)
    if (p.tree.at(i).kind() == kNodeConference) p.conferences.push_back(i);
  if (p.conferences.empty()) return confConfigClear(p);
  ShowConfConfigConference(p, 0, gridWidth, fit);
}

void ShowConfConfigConference(ConfConfigPage& p, int item, int gridWidth, const CellFit& fit) {
  if (item < 0 || std::size_t(item) >= p.conferences.size()) return confConfigClear(p);
  p.selected = item;
  const int c = p.conferences[std::size_t(item)];
  const int first = c + 1;
  // Members are the items directly after the conference; the second bound keeps the range inside
  // the tree.
  const int n = std::min(p.tree.childCount(c), p.tree.count() - first);
  p.memberCount = n;
  p.nameUser.clear();
  p.grid.reset(1, 2, 32);
  if (n <= 0) return;
  int w1 = 0, w2 = 0;
  for (int i = first; i < first + n; ++i) {
    const SubscriberText t = SplitSubscriberText(p.tree.at(i).text);
    if (fit) {
      w1 = std::max(w1, fit("   " + t.name + " "));
      w2 = std::max(w2, fit(t.number));
    }
  }
  w2 += 10;
  w1 = std::min(w1, 280);
  // 92 is the sum of the fixed columns below, 40 + 40 + 8 + 4, so a block's full width is compared
  // with the grid's.
  const int k = BlocksPerRow(gridWidth, w1 + w2 + 92, n);
  // Rows are rounded up: 7 members in 3 blocks give (7 + 2) / 3 = 3 rows. Member 4 then lands in
  // row 1, second block.
  p.grid.reset((n + k - 1) / k, kBlockColumns * k, 32);
  for (int m = 0; m < n; ++m) {
    const int node = first + m, row = m / k, col = (m % k) * kBlockColumns;
    const ConsoleNode& nd = p.tree.at(node);
    const SubscriberText t = SplitSubscriberText(nd.text);
    p.grid.at(col, row) = {" " + t.name + " ", CellWord(1, nd.image)};
    p.grid.at(col + 1, row) = {t.number, CellWord(2, 0)};
    // The text must stay the bare node index, since clicks read it back through `confConfigNode`.
    // Value 7 is on, 1 is off.
    p.grid.at(col + 2, row) = {std::to_string(node), CellWord(3, (nd.word & kWordMicOn) ? 7 : 1)};
    p.grid.at(col + 3, row) = {" ", CellWord(4, (nd.word & kWordStaticMic) ? 1 : 0)};
    p.grid.at(col + 4, row) = {" ", CellWord(5, 0)};
    p.grid.at(col + 5, row) = {"", CellWord(6, 0)};
  }
  const int widths[kBlockColumns] = {w1, w2, 40, 40, 8, 4};
  for (int b = 0; b < k; ++b)
    for (int j = 0; j < kBlockColumns; ++j) p.grid.widths[std::size_t(b * kBlockColumns + j)] = widths[j];
}

int ConfConfigMouseDown(ConfConfigPage& p, int col, int row, bool inside, bool left) {
  CellGrid& g = p.grid;
  p.nameUser.clear();
  if (!inside || !g.contains(col, row)) {
    g.clearBits(kCellMarked);
    return 0;
  }
  if (!left) return 0;
  g.clearBits(kCellMarked);
  const int k = CellKind(g.at(col, row).word);
  if (k >= 1 && k <= 5) {
    // Kinds count the block's columns from 1, so a press on column 8 with kind 3 gives first
    // column 6.
    const int b = col - (k - 1);
    g.markBlock(b, row);
    if (g.contains(b + 1, row)) p.nameUser = " " + g.at(b, row).text + " #" + g.at(b + 1, row).text;
  }
  if (k == kCellNumber) {
    const int node = confConfigNode(p, g.at(col, row).text);
    if (node < 0) return 0;
    std::uint32_t& w = p.tree.at(node).word;
    if (CellValue(g.at(col, row).word) >= 7) {
      SetCellValue(g.at(col, row).word, 1);
      if (g.contains(col + 1, row)) SetCellValue(g.at(col + 1, row).word, 0);
      // Switching a microphone off clears the static bit as well, so a static microphone is not
      // left without an open one.
      w &= ~kWordMicBits;
    } else {
      SetCellValue(g.at(col, row).word, 7);
      w |= kWordMicOn;
    }
  } else if (k == kCellMicrophone && col >= 1) {
    const int node = confConfigNode(p, g.at(col - 1, row).text);
    if (node < 0) return 0;
    std::uint32_t& w = p.tree.at(node).word;
    if (CellValue(g.at(col, row).word) == 0) {
      int on = 0;
      for (int r = 0; r < g.rows(); ++r)
        for (int c = 0; c < g.cols(); ++c)
          on += CellKind(g.at(c, r).word) == kCellMicrophone && CellValue(g.at(c, r).word) != 0;
      // The limit is tested before anything is switched: with six static cells the seventh press
      // returns 11 and leaves words and values alone.
      if (on >= kStaticMicMax) return 11;
      SetCellValue(g.at(col, row).word, 1);
      SetCellValue(g.at(col - 1, row).word, 7);
      // Bits 4 to 7 are cleared first, so a word ending in 0xC0 ends in 0x30.
      w = (w & ~kWordMicBits) | kWordMicOn | kWordStaticMic;
    } else {
      SetCellValue(g.at(col, row).word, 0);
      w &= ~kWordStaticMic;
    }
  }
  return 0;
}

void SetAllConfMicrophones(ConfConfigPage& p, bool on, int gridWidth, const CellFit& fit) {
  CellGrid& g = p.grid;
  for (int r = 0; r < g.rows(); ++r)
    for (int c = 0; c < g.cols(); ++c) {
      if (CellKind(g.at(c, r).word) != kCellNumber) continue;
      SetCellValue(g.at(c, r).word, on ? 7 : 1);
      const int node = confConfigNode(p, g.at(c, r).text);
      if (node >= 0) {
        std::uint32_t& w = p.tree.at(node).word;
        // Both directions drop the static bit; "on" then sets bit 4 alone.
        w = (w & ~kWordMicBits) | (on ? kWordMicOn : 0);
      }
    }
  if (p.selected >= 0) ShowConfConfigConference(p, p.selected, gridWidth, fit);
}

bool SaveConfConfig(const ConfConfigPage& p, const std::string& devCfgPath) {
  return SaveDsTreeFile(p.tree, DsTreeFilePath(devCfgPath, DsTreeFile::Conferences), p.extNumbers);
}

}  // namespace dispatch::console
