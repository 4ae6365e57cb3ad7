// Painting of the channel block's cells.
#include "devices/channel_block/yw_cell_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace devices::yw {

namespace {
// Draws the cell images in code and composes them into finished cells. makeCellPainter() renders
// one image by its index, ywCellImage() renders the whole set on first use and then serves it from
// memory, and ywPaintFace() stacks the images a face names and writes its texts on top. The
// delegate runs this for each cell a view paints. The colours carry no alpha byte, which is
// harmless because QColor ignores it when built from a QRgb.
constexpr std::array<QRgb, 8> kPortColours = {0x3C78D8, 0x6AA84F, 0xE69138, 0x8E7CC3,
                                              0xC27BA0, 0x45818E, 0xCC4125, 0xBF9000};

QPixmap makeCellPainter(int index) {
  QPixmap pm(48, 48);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (index >= 0 && index < 8) {
    // A port: a rounded tile in the port's colour.
    p.setPen(QPen(QColor(kPortColours[std::size_t(index)]).darker(130), 1));
    p.setBrush(QColor(kPortColours[std::size_t(index)]).lighter(150));
    // The half-pixel offsets put the one-pixel outline on whole pixels: the left edge at 3.5
    // covers 3 to 4, so it stays sharp under antialiasing.
    p.drawRoundedRect(QRectF(3.5, 12.5, 41, 33), 4, 4);
  } else if (index >= 8 && index < 16) {
    // The partner's port: a small tile at the lower right.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kPortColours[std::size_t(index - 8)]));
    p.drawRoundedRect(QRectF(24, 26, 18, 14), 3, 3);
  } else if (index == face::kFixed) {
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
    p.setBrush(QColor(0xD0, 0xD0, 0xD0));
    p.drawRect(QRectF(4, 12, 40, 33));
    p.drawLine(QPointF(8, 16), QPointF(40, 41));
    p.drawLine(QPointF(40, 16), QPointF(8, 41));
  } else if (index == face::kBackground) {
    p.fillRect(QRect(0, 0, 48, 48), QColor(0xF4, 0xF4, 0xF4));
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    p.drawRect(QRect(0, 0, 47, 47));
  } else if (index == face::kUnconnected) {
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 2, Qt::DotLine));
    p.drawLine(QPointF(14, 34), QPointF(36, 34));
  } else if (index == face::kSelected) {
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 3));
    // A 3-pixel pen centred at 1.5 fills exactly the outer three pixels, 0 to 3 and 45 to 48, so
    // nothing is clipped.
    p.drawRect(QRectF(1.5, 1.5, 45, 45));
  } else if (index == face::kLoop) {
    p.setPen(QPen(Qt::black, 2));
    // Qt counts arc angles in sixteenths of a degree: 300 degrees from 30 leave a gap of 60 at the
    // right, where the short line is drawn.
    p.drawArc(QRectF(18, 22, 20, 18), 30 * 16, 300 * 16);
    p.drawLine(QPointF(36, 27), QPointF(39, 22));
  } else if (index == face::kDigital) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawEllipse(QRectF(38, 3, 7, 7));
  } else if (index == face::kPhone) {
    QPainterPath path;
    path.addRoundedRect(QRectF(14, 26, 22, 14), 3, 3);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawPath(path);
    p.drawArc(QRectF(12, 18, 26, 14), 0, 180 * 16);
  } else if (index == face::kDsChannel) {
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    const QPointF cone[] = {{16, 30}, {22, 30}, {30, 24}, {30, 42}, {22, 36}, {16, 36}};
    p.drawPolygon(cone, 6);
    p.setBrush(Qt::NoBrush);
    // From -60 to +60 degrees, the right-hand side of the ellipse, as 0 points to three o'clock.
    p.drawArc(QRectF(28, 26, 10, 14), -60 * 16, 120 * 16);
  }
  return pm;
}
}  // namespace

const QPixmap& ywCellImage(int index) {
  // Built inside the function because a QPixmap needs the running GUI application, which does not
  // exist yet during static initialisation.
  static const std::array<QPixmap, 26> images = [] {
    std::array<QPixmap, 26> a;
    for (int i = 0; i < 26; ++i) a[std::size_t(i)] = makeCellPainter(i);
    return a;
  }();
  // Index -1 matches no branch, so the pixmap stays transparent.
  static const QPixmap none = makeCellPainter(-1);
  return index >= 0 && index < 26 ? images[std::size_t(index)] : none;
}

QColor ywPortColour(int port) { return QColor(kPortColours[std::size_t(port & 7)]); }

void ywPaintFace(QPainter& p, const QRect& r, const YwCellFace& f, bool selected) {
  p.save();
  // Faces are laid out in 48 x 48 units; a cell 96 pixels wide gets factor 2, and the texts scale
  // with the images.
  const double sx = r.width() / 48.0, sy = r.height() / 48.0;
  p.translate(r.topLeft());
  p.scale(sx, sy);
  for (int i : f.images) p.drawPixmap(0, 0, ywCellImage(i));
  if (selected) p.drawPixmap(0, 0, ywCellImage(face::kSelected));
  p.setPen(Qt::black);
  for (const auto& t : f.texts) {
    QFont font = p.font();
    font.setPointSize(t.points);
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics fm(font);
    // drawText() takes the baseline, so the ascent is added to make y the top of the text.
    p.drawText(QPoint(t.x, t.y + fm.ascent()), QString::fromStdString(t.text));
  }
  p.restore();
}

void YwCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  ywPaintFace(*p, o.rect, m_faceOf(i), i.column() == selectedColumn);
}

}  // namespace devices::yw
