// The console's group-state pictures (32 x 32): what the tiles, the group view and the quick-call list show for
// a subscriber's telephone, its call with the operator, a held call, a group or a conference. Each is painted
// here once (no image files) with a shape and colour of its own, and each has a hint.
#pragma once

#include <QPixmap>
#include <QString>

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

}  // namespace dispatch::console
