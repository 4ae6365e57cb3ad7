// The console's group-state pictures (32 x 32): what the tiles, the group view and the quick-call list show for
// a subscriber's telephone, its call with the operator, a held call, a group or a conference. Each is painted
// here once (no image files) with a shape and colour of its own, and each has a hint.
#pragma once

#include <QPixmap>
#include <QString>

namespace dispatch::console {

inline constexpr int kConsolePictureSize = 32;
inline constexpr int kConsolePictureCount = 38;  // 0 .. 37

// The picture of the list; 0, 1 and an index outside the list give a transparent picture.
const QPixmap& ConsoleStatePixmap(int picture);
// Its hint ("" for the blank pictures).
QString ConsoleStatePictureHint(int picture);

}  // namespace dispatch::console
