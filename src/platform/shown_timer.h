// A window's timer that has nothing to do while the window is hidden: it runs only while the window is shown.
#pragma once

class QTimer;
class QWidget;

namespace platform {

// Starts `timer` now when `widget` is visible, then on every show of it, and stops it on every hide. A window
// minimised stays shown (that hide and show are the window system's and leave the timer alone).
void RunWhileShown(QWidget* widget, QTimer* timer);

}  // namespace platform
