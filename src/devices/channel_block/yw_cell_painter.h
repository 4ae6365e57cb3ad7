// The painting of the channel block's timeslot cells: the editor's 48 x 48 image list, drawn by the program
// (port images in their colours, partner marks, fixed, loop, digital, telephone and dispatcher marks), and an
// item delegate that paints the face a cell's model gives. Used by the grid and the conference windows.
#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

#include "devices/channel_block/yw_cell_face.h"

namespace devices::yw {

// The drag of a cell between the grid and the conference windows carries its address in one byte.
inline constexpr const char* kYwCellMime = "application/x-linkoscope-yw-cell";

// Image `index` of the 48 x 48 list (a transparent pixmap for an unknown index).
const QPixmap& ywCellImage(int index);
// The port's colour, also of the 16 x 16 images of the stream buttons.
QColor ywPortColour(int port);
void ywPaintFace(QPainter& p, const QRect& r, const YwCellFace& f, bool selected = false);

// Paints every cell with the face `faceOf` gives for its index.
class YwCellDelegate : public QStyledItemDelegate {
 public:
  using FaceOf = std::function<YwCellFace(const QModelIndex&)>;
  YwCellDelegate(FaceOf faceOf, QObject* parent) : QStyledItemDelegate(parent), m_faceOf(std::move(faceOf)) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  // The column drawn with the selection image (-1 none).
  int selectedColumn = -1;

 private:
  FaceOf m_faceOf;
};

}  // namespace devices::yw
