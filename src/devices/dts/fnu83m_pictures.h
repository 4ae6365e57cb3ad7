// The ФНУ-83М window's channel state pictures: a subscriber channel free or in use, a trunk line by its two
// state marks, painted here (no image files), each with its hint.
#pragma once

#include <QPixmap>
#include <QString>

namespace devices::dts {

inline constexpr int kFnuChannelPictureSize = 24;

// The picture of the channel state list (0 free, 1 and 2 subscriber, 4, 6, 8 and 9 trunk line), with the
// channel's subscriber number (0 none) written beside it.
QPixmap FnuChannelPixmap(int picture, int number);
QString FnuChannelHint(int picture, int number);

}  // namespace devices::dts
