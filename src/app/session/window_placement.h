// Where a device window opens the first time when neither its own code nor a saved placement put it
// somewhere: beside the main window, so that the device tree stays in view.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace app {

// The top-left corner for a window of `size` beside `anchor` (the main window's frame) on `screen`: to its
// right when it fits there, else to its left, else against the screen's right edge (the tree at the main
// window's left stays in view as far as the screen allows). The top follows the anchor's top, kept on the
// screen.
QPoint placeBesideWindow(const QRect& anchor, const QSize& size, const QRect& screen);

// Moves `w` beside the window that owns it (its parent's window), or beside the program's main window
// (objectName "MainForm") when it has no owner, unless `w` has been moved already. Nothing happens when
// there is nothing shown to place it by.
void placeBesideMainWindow(QWidget& w);

// From now on every top-level window of the application (not a dialog, tool window or popup) that opens
// without a placement of its own opens as placeBesideMainWindow says. Once per run.
void installWindowPlacement();

// Keeps `window` above `owner` (the window that opened it): the window system treats it as the owner's
// transient, without making it a child widget of the owner. Both get their native windows here. An editor
// opened for another owner later follows that one.
void keepAboveOwner(QWidget& window, const QWidget& owner);

// Opens the editor `editor` from the device window `owner`: kept above it, shown (restored when minimised),
// raised and activated.
void showAboveOwner(QWidget& editor, const QWidget& owner);

}  // namespace app
