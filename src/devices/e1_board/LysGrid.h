// One stream's grid of a board editor: 8 columns of timeslot cells (47 x 41 pixel pitch), owner-drawn from
// the editor's image; presses, moves and releases go to the editor, which runs the drag and the popup.
#pragma once

#include <QWidget>

namespace devices::lys {

class LysEditorBase;

class LysGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPitchX = 47, kPitchY = 41;
  LysGrid(LysEditorBase* editor, int stream, int rows, QWidget* parent);
  int stream() const { return m_stream; }
  // The timeslot at a position in the grid, -1 outside.
  int slotAt(const QPoint& p) const;
  QPoint cellCentre(int slot) const { return {(slot % 8) * kPitchX + kPitchX / 2, (slot / 8) * kPitchY + kPitchY / 2}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  LysEditorBase* m_editor;
  int m_stream, m_rows;
};

}  // namespace devices::lys
