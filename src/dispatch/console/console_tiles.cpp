/*
 * Sizes the grid of subscriber tiles, cuts each tile's texts to its column and picks the pictures
 * it shows. LayoutTiles and CutTileText both break names through tileLineCut, so the row heights
 * suit the lines written only when the cutter gets the layout's characters per line and wrap
 * choice. The blink step changes the states kept in the tree; the picture functions turn a state
 * and the blink phase into what is shown.
 */
#include "dispatch/console/console_tiles.h"

#include <algorithm>

namespace dispatch::console {

namespace {

struct TileTexts {
  std::string name, number;
};

TileTexts tileTexts(const ConsoleNode& n) {
  if (!n.subscriber()) return {n.text, {}};
  auto s = SplitSubscriberText(n.text);
  return {std::move(s.name), std::move(s.number)};
}

// Where the next line of a name of `perLine` characters a line starts (after the last blank within it with
// `wrap`), and how many characters the line shows.
struct TileLineCut {
  std::size_t shown, next;
};
// `perLine` must be at least 1, or the cut would not advance. With `wrap` and 8 characters, "Anna
// Maria Lopez" shows 4 and goes on at 5, dropping the blank; a blank at position 0 is passed over,
// since it would give an empty line.
TileLineCut tileLineCut(std::string_view name, std::size_t perLine, bool wrap) {
  if (name.size() <= perLine) return {name.size(), name.size()};
  if (wrap) {
    const auto blank = name.substr(0, perLine).rfind(' ');
    if (blank != std::string_view::npos && blank > 0) return {blank, blank + 1};
  }
  return {perLine, perLine};
}

// What follows the first line of a name.
std::string_view tileRestAfterFirstLine(std::string_view name, std::size_t perLine, bool wrap) {
  return name.substr(tileLineCut(name, perLine, wrap).next);
}

}  // namespace

TileLayout LayoutTiles(const ConsoleTree& tree, int group, const TileMetrics& m, bool quick) {
  TileLayout out;
  if (group < 0 || group >= tree.count() || !m.textWidth) return out;
  for (int j = group + 1, end = tree.subtreeEnd(group); j < end; ++j)
    if (tree.at(j).parent == group) out.nodes.push_back(j);
  if (out.nodes.empty()) return out;
  const int h = m.noNumber ? 54 : 76;
  const int b = std::max(1, m.blankWidth);

  int W = 0, wN = 0, wD = 0;
  for (int node : out.nodes) {
    const auto t = tileTexts(tree.at(node));
    wN = std::max(wN, m.textWidth(t.name));
    wD = std::max(wD, m.textWidth(t.number));
    if (wN > wD) W = wN;
  }
  const int n = std::max(1, m.nameChars);
  // With a 7-pixel blank and 20 name characters the limit is 140 pixels: a W of 30 is raised to
  // 56, 100 stays and 200 is cut to 140.
  if (n * b > W) W = std::max(W, 8 * b);
  else W = n * b;
  // Eight blanks of a narrow font leave no room for the pictures: the last one would be cut.
  W = std::max(W, m.picturesRight - kTileInset);
  const int usable = m.gridWidth - 20;
  W = std::max(1, std::min(W, usable));
  out.tileWidth = W;
  out.columnWidth = W + 15;
  // The early return for no tiles keeps the upper bound at 1 or more, as clamp needs. A 500-pixel
  // grid with W 100 gives 480 / 115, so up to 4 columns.
  out.columns = std::clamp(usable / out.columnWidth, 1, int(out.nodes.size()));

  const std::size_t perLine = std::size_t(std::max(1, (out.columnWidth - 15) / b));
  for (std::size_t k = 0; k < out.nodes.size(); ++k) {
    if (k % std::size_t(out.columns) == 0) out.rowHeights.push_back(h);
    const auto t = tileTexts(tree.at(out.nodes[k]));
    int need = h, nameLines = 1;
    if (m.textWidth(t.name) > out.columnWidth - 15) {
      const auto rest = tileRestAfterFirstLine(t.name, perLine, m.nameWrap && !quick);
      const bool third = m.textWidth(rest) > out.columnWidth - 15;
      need = quick ? (third ? 112 : 94) : h + (third ? 36 : 18);
      nameLines = third ? 3 : 2;
    }
    // A font higher than the 18-pixel step spaces the lines wider: the row grows to hold the last one whole.
    const int lines = nameLines + (t.number.empty() || m.noNumber ? 0 : 1);
    // Two name lines and a number at 22 pixels, with a 1-pixel grid line, need 36 + 3 * 22 + 1 =
    // 103, more than the 94 reckoned above.
    need = std::max(need, kTileTextTop + lines * std::max(kTileLineStep, m.lineHeight) + m.gridLine);
    out.rowHeights.back() = std::max(out.rowHeights.back(), need);
  }
  return out;
}

TileText CutTileText(std::string_view name, std::string_view number, int chars, bool wrap,
                     const std::function<bool(std::string_view)>& fits) {
  TileText out;
  const std::size_t d = std::size_t(std::max(1, chars));
  const std::size_t keep = d > 2 ? d - 2 : 0;
  for (char c : number)
    if (c >= '0' && c <= '9') out.number += c;
  // With `chars` 8, the number 1234567890 becomes ..567890; the min keeps the start from wrapping
  // below zero when there are fewer digits than `keep`.
  if (!out.number.empty() && !fits(out.number))
    out.number = ".." + out.number.substr(out.number.size() - std::min(keep, out.number.size()));
  if (fits(name)) {
    out.name.emplace_back(name);
    return out;
  }
  std::string_view rest = name;
  // `fits` decides by width but the cut counts characters, so a name too wide for the column still
  // stays on one line when it has at most `chars` characters.
  for (int line = 0; line < 2 && !rest.empty(); ++line) {
    const TileLineCut cut = tileLineCut(rest, d, wrap);
    out.name.emplace_back(rest.substr(0, cut.shown));
    rest = rest.substr(cut.next);
  }
  if (!rest.empty()) out.name.push_back(fits(rest) ? std::string(rest) : std::string(rest.substr(0, keep)) + "..");
  return out;
}

// Its own inverse: 5 + 28 = 33 and 33 - 28 = 5, so two steps restore a state. The mixed state 9
// has no blinking half and stays.
int BlinkSwapState(int state) {
  if (state >= kStateIncoming && state <= kStateHeldOutgoing) return state + kStateBlinkOffset;
  if (state >= kStateBlinkFirst && state <= kStateBlinkLast) return state - kStateBlinkOffset;
  return state;
}

void BlinkSubscriberStates(ConsoleTree& tree) {
  for (int i = 0; i < tree.count(); ++i)
    if (tree.at(i).subscriber()) tree.at(i).stateIndex = BlinkSwapState(tree.at(i).stateIndex);
}

int GroupViewState(const ConsoleNode& n, bool blinkPhase, bool expandedWithChildren) {
  const int s = n.stateIndex;
  if (s == kStateGroup || (!blinkPhase && s >= kStateIncoming && s <= kStateMixed))
    return expandedWithChildren ? kStateGroup : kStateNone;
  return s;
}

std::vector<TilePicture> TilePictures(const ConsoleNode& n, bool blinkPhase) {
  std::vector<TilePicture> out;
  const bool member = n.word & kNodeInConference;
  const int s = n.stateIndex;
  if (s == kStateNone || s == kStateGroup) {
    out.push_back({n.image, kTileInset, 4});
    if (member) out.push_back({kTileConfMemberPicture, 39, 0});
    return out;
  }
  int state = s;
  if (s >= kStateIncoming && s <= kStateMixed && !blinkPhase) state = kStateBlank;
  // A blinking half becomes the blank picture in either phase; it still takes the first place, so
  // the node's picture stays at 48 instead of jumping left.
  if (s >= kStateBlinkFirst && s <= kStateBlinkLast) state = kStateBlank;
  out.push_back({state, kTileInset, 4});
  out.push_back({n.image, 48, 4});
  if (member) out.push_back({kTileConfMemberPicture, kTileConfMemberX, 0});
  return out;
}

}  // namespace dispatch::console
