// Statistics windows whose groups fold to their title line: the height a group takes, folded or open, in the
// font it is shown with, and the window following its groups.
#pragma once

class QGroupBox;
class QWidget;

namespace devices {

// An open group takes the height its layout needs; a folded one keeps its title line (`foldedPx`, or the
// title's own height when the font is larger). The group's direct children are shown only when open.
void setGroupFoldHeight(QGroupBox& group, bool open, int foldedPx = 17);

// The window takes the size its groups need now (wider when they need it) and may grow beyond it.
void fitWindowToGroups(QWidget& window);

}  // namespace devices
