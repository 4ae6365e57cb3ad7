/*
 * Paints one channel state as a small pixmap and gives its hint text. fnuLook() maps the picture
 * number to a colour, a shape and two state marks, and both public functions go through it, so
 * picture and hint stay in step. The numbers are the ones Fnu83mLink::stationState() stores in
 * ChannelPictures.
 */
#include "devices/dts/fnu83m_pictures.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace devices::dts {

namespace {

struct FnuLook {
  bool trunk = false;
  QColor colour;
  bool first = false, second = false;  // the state marks the picture stands for
  const char* hint = "";
};

FnuLook fnuLook(int picture) {
  switch (picture) {
    case 1: return {false, QColor(0xD2, 0x28, 0x1E), true, false, "Абонентский канал занят"};
    case 2: return {false, QColor(0x1E, 0xA0, 0x3C), false, false, "Абонентский канал: абонент свободен"};
    case 4: return {true, QColor(0xD2, 0x28, 0x1E), true, false, "Соединительная линия занята"};
    case 6: return {true, QColor(0xE6, 0x8C, 0x14), false, true, "Соединительная линия: вызов"};
    case 8: return {true, QColor(0x1E, 0xA0, 0x3C), false, false, "Соединительная линия свободна"};
    case 9: return {true, QColor(0x8C, 0x3C, 0xB4), true, true, "Соединительная линия: разговор"};
    // Takes 0 and the numbers not listed above; these share the grey colour and this hint.
    default: return {false, QColor(0xA0, 0xA0, 0xA0), false, false, "Канал свободен"};
  }
}

}  // namespace

QPixmap FnuChannelPixmap(int picture, int number) {
  const int s = kFnuChannelPictureSize;
  // Twice as wide as high: the symbol goes in the left half, the number in the right.
  QImage img(2 * s, s, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);
  const FnuLook l = fnuLook(picture);
  if (picture == 0) {
    // A free channel: an empty outline.
    g.setPen(QPen(l.colour, 1.5, Qt::DashLine));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(QRectF(2, 2, s - 4, s - 4), 4, 4);
  } else if (l.trunk) {
    // A trunk line: a line between two posts, its marks as filled or empty posts.
    g.setPen(QPen(l.colour, 3, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(5, s / 2.0), QPointF(s - 5, s / 2.0));
    // The posts come after the line so that a white, unset one covers the line's end.
    for (const auto& [x, on] : {std::pair{5.0, l.first}, std::pair{s - 5.0, l.second}}) {
      g.setPen(QPen(l.colour, 2));
      g.setBrush(on ? QBrush(l.colour) : QBrush(Qt::white));
      g.drawEllipse(QPointF(x, s / 2.0), 4.5, 4.5);
    }
  } else {
    // A subscriber: a handset, lifted while the channel is in use.
    g.save();
    if (l.first) {
      // Turns the handset 30 degrees counterclockwise about the centre of the square; save() and
      // restore() keep the turn away from the number drawn later.
      g.translate(s / 2.0, s / 2.0);
      g.rotate(-30);
      g.translate(-s / 2.0, -s / 2.0);
    }
    QPainterPath bow;
    // These coordinates are fixed for a 24-pixel square and do not follow kFnuChannelPictureSize.
    bow.moveTo(4, 13);
    bow.cubicTo(6, 4, 18, 4, 20, 13);
    g.setPen(QPen(l.colour, 3, Qt::SolidLine, Qt::RoundCap));
    g.setBrush(Qt::NoBrush);
    g.drawPath(bow);
    g.setPen(Qt::NoPen);
    g.setBrush(l.colour);
    g.drawRoundedRect(QRectF(1, 11, 7, 5), 2, 2);
    g.drawRoundedRect(QRectF(16, 11, 7, 5), 2, 2);
    g.restore();
    if (!l.first) {
      g.setPen(QPen(l.colour.darker(130), 2));
      g.drawLine(5, 20, 19, 20);
    }
  }
  if (number > 0) {
    QFont f = g.font();
    f.setPixelSize(12);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::black);
    g.drawText(QRectF(s, 0, s, s), Qt::AlignCenter, QString::number(number));
  }
  // Ends painting first, as the painter would otherwise still be active on the image while it is
  // converted.
  g.end();
  return QPixmap::fromImage(img);
}

QString FnuChannelHint(int picture, int number) {
  QString h = QString::fromUtf8(fnuLook(picture).hint);
  if (number > 0) h += QString::fromUtf8(", абонент %1").arg(number);
  return h;
}

}  // namespace devices::dts
