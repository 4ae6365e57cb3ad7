// The console's group-state pictures (32 x 32): what the tiles, the group view and the quick-call list show for
// a subscriber's telephone, its call with the operator, a held call, a group or a conference. Each is painted
// here once (no image files) with a shape and colour of its own, and each has a hint.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>

#include "dispatch/console/console_group_grid.h"

namespace dispatch::console {

inline constexpr int kConsolePictureSize = 32;
inline constexpr int kConsolePictureCount = 38;  // 0 .. 37

// The picture of the list; 0, 1 and an index outside the list give a transparent picture.
const QPixmap& ConsoleStatePixmap(int picture);
// Its hint ("" for the blank pictures).
QString ConsoleStatePictureHint(int picture);

// The member grids' small pictures (16 x 16): a member's connection (0 on line, 1 being called, 2 not
// connected), its telephone (the group-state pictures above) and its microphone (on for 7..12 and 14).
inline constexpr int kConsoleCellPictureSize = 16;
const QPixmap& ConsoleCellPixmap(CellImages list, int picture);
QString ConsoleCellPictureHint(CellImages list, int picture);

// The call-status pictures (0..14): the telephone of the operator or of a subscriber as the status bar
// (ilCallStatus), the call panel (ilCallStatus64) and the subscriber and held-call panels (ilStatusPhone64)
// show it: 0 not reachable, 1 idle, 6 idle off-hook, 2/3 outgoing, 7/8 outgoing off-hook, 4/5 incoming,
// 9/10 incoming off-hook (the second of a pair the ringing half), 11 calls on hold, 12 missed calls, 13 end the
// call, 14 call ended. An index outside the list gives a transparent picture.
inline constexpr int kConsoleCallStatusCount = 15;
inline constexpr int kConsolePhonePictureSize = 64;  // the panels' lists
inline constexpr int kConsoleBarPictureSize = 24;    // the status bar's list
const QPixmap& ConsoleCallStatusPixmap(int picture, int size);
QString ConsoleCallStatusHint(int picture);

// The item role that holds a grid cell's picture (its cell word's picture).
inline constexpr int kConsolePictureDataRole = Qt::UserRole + 2;

// sgStatusPhone, sgSPhoneCalls and sgCallActivStatus: the tooltip background and the cell's call-status
// picture (64 x 64) at its top-left corner.
class ConsolePhonePictureDelegate : public QStyledItemDelegate {
 public:
  explicit ConsolePhonePictureDelegate(QObject* parent);
  void paint(QPainter* g, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A text grid whose cells may carry a state picture (the hold queue's direction column): the cell as usual,
// then the picture at (left + 4, top + 4).
class ConsoleStatePictureCellDelegate : public QStyledItemDelegate {
 public:
  explicit ConsoleStatePictureCellDelegate(QObject* parent);
  void paint(QPainter* g, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One panel of the console's status bar: its text, and a call-status picture (24 x 24) at `pictureX` when one
// is set (-1 none).
class ConsoleStatusBarPanel : public QLabel {
 public:
  ConsoleStatusBarPanel(QWidget* parent, int pictureX);
  void setPicture(int picture);
  int picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int m_pictureX;
  int m_picture = -1;
};

}  // namespace dispatch::console
