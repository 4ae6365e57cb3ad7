// Where a device window opens the first time when neither its own code nor a saved placement put it
// somewhere: beside the main window, so that the device tree stays in view.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace app {

// The top-left corner for a window of `size` beside `anchor` (the main window's frame) on `screen`: to its
// right when it fits there, else to its left, else against the screen's right edge (the tree at the main
// window's left stays in view as far as the screen allows). The top follows the anchor's top, kept on the
// screen.
QPoint placeBesideWindow(const QRect& anchor, const QSize& size, const QRect& screen);

// Moves `w` beside the window that owns it (ownerWindow: its parent's window, the window it is kept above, the
// active window that opened it), or beside the program's main window (objectName "MainForm") when it has no owner,
// unless `w` has been moved already. Nothing happens when
// there is nothing shown to place it by.
void placeBesideMainWindow(QWidget& w);

// The height of the title bar the window system puts above `w`'s client area: the frame's top margin once the
// window system has reported one, at least the style's title bar height (a window not yet mapped has no frame).
int titleBarHeight(const QWidget& w);

// The width a title bar needs to show `w`'s caption whole: the caption in the wider of the application's title
// bar font and the window's own font, beside the window system's three buttons, each about as wide as the bar
// is high, and a margin of the same at either end.
int titleBarWidthForCaption(const QWidget& w);

// The top-left corner for a window frame `frame` on `screen`: moved (never resized) so that its top-left corner,
// where the title bar is, is on the screen, and as much of the rest as fits.
QPoint keepOnScreen(const QRect& frame, const QRect& screen);

// `frame` wholly within `screen`: moved as keepOnScreen moves it, and cut down to the screen's size first where it
// is wider or taller than the screen.
QRect fitOnScreen(const QRect& frame, const QRect& screen);

// The top-left corner for `frame` that is not within `slack` pixels of the corner of any of `others`: moved down
// and right a title bar (`step`) at a time, back to the screen's top-left when it runs off `screen`.
QPoint awayFromOthers(const QRect& frame, const std::vector<QRect>& others, int step, const QRect& screen);

// From now on every top-level window of the application (not a popup) that opens without a placement of its own
// opens as placeBesideMainWindow says, and every dialog (message boxes too) centred over the window it belongs
// to (ownerWindow); each carries its position to the window system, which would otherwise place it itself; and every
// window, however placed, lies wholly within the available area of the screen that holds its owner (moved there, made
// smaller where it is larger, and kept there when it grows after it opens), a non-modal one not over the main window's device tree the first time it opens (when the screen has room beside
// the main window), none exactly over another open window, and a dialog reopens where it was left rather than
// centred afresh over its parent. Once per run.
void installWindowPlacement();

// Rules a window's own code gives for where it opens, read by installWindowPlacement's placement:
// - keepOwnPlacement: the position its code gives it (for example a row of windows along the screen's bottom)
//   is kept: not moved off the main window's device tree;
// - centreOnScreen: it opens centred on its screen (the first time; later where it was left).
void keepOwnPlacement(QWidget& w);
void centreOnScreen(QWidget& w);

// The window `w` belongs to: its parent's window, else the window it is kept above (its transient parent),
// else the active window, else the main window; nullptr when none of them is shown.
QWidget* ownerWindow(const QWidget& w);

// The top-left corner for a frame of `size` centred over `over`, kept on `screen`.
QPoint centredOver(const QRect& over, const QSize& size, const QRect& screen);

// Keeps `window` above `owner` (the window that opened it): the window system treats it as the owner's
// transient, without making it a child widget of the owner. Both get their native windows here. An editor
// opened for another owner later follows that one.
void keepAboveOwner(QWidget& window, const QWidget& owner);

// Opens the editor `editor` from the device window `owner`: kept above it, shown (restored when minimised),
// raised and activated.
void showAboveOwner(QWidget& editor, const QWidget& owner);

}  // namespace app
