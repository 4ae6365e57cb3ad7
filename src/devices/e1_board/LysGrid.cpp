/*
 * Maps one stream's timeslots to fixed pixel cells and back, keeps no slot data, and hands both
 * the drawing of each cell and the mouse events to the editor.
 */
#include "devices/e1_board/LysGrid.h"

#include <QMouseEvent>
#include <QPainter>

#include "devices/e1_board/LysEditorBase.h"

namespace devices::lys {

LysGrid::LysGrid(LysEditorBase* editor, int stream, int rows, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_stream(stream), m_rows(rows) {
  setObjectName(QString("DrawGrid%1").arg(stream + 1));
  // The extra pixel closes the right and bottom black lines that the cells themselves leave open.
  setFixedSize(8 * kPitchX + 1, rows * kPitchY + 1);
  setMouseTracking(true);
}

// For (100, 50) the column is 100 / 47 = 2 and the row 50 / 41 = 1, which gives slot 10; the
// closing line already counts as outside.
int LysGrid::slotAt(const QPoint& p) const {
  if (p.x() < 0 || p.y() < 0 || p.x() >= 8 * kPitchX || p.y() >= m_rows * kPitchY) return -1;
  return p.x() / kPitchX + 8 * (p.y() / kPitchY);
}

void LysGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  for (int slot = 0; slot < 8 * m_rows; ++slot) {
    const QRect r((slot % 8) * kPitchX + 1, (slot / 8) * kPitchY + 1, kPitchX - 1, kPitchY - 1);
    m_editor->drawCell(p, m_stream, slot, r);
  }
}

void LysGrid::mousePressEvent(QMouseEvent* e) { m_editor->gridPressed(this, e->position().toPoint(), e->button()); }
void LysGrid::mouseMoveEvent(QMouseEvent* e) { m_editor->gridMoved(this, e->position().toPoint()); }
void LysGrid::mouseReleaseEvent(QMouseEvent* e) {
  m_editor->gridReleased(this, e->position().toPoint(), e->button());
}

}  // namespace devices::lys
