/*
 * Maps the drag events of a grid's viewport to cell coordinates and passes them to two callbacks,
 * taking only drags that started in the grid itself. The result answers a single question, whether
 * the event was handled. It is therefore true even for a refused drag, while an event of another
 * type is left to the caller.
 */
#include "devices/common/crossconnect/grid_drop.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace devices::crossconnect {

std::optional<bool> gridDropEvent(QEvent* ev, QAbstractItemView* grid, const std::function<bool(int col, int row)>& over,
                                  const std::function<void(int col, int row)>& drop) {
  switch (ev->type()) {
    case QEvent::DragEnter: {
      auto* de = static_cast<QDragEnterEvent*>(ev);
      if (de->source() == grid) de->acceptProposedAction();
      else de->ignore();
      return true;
    }
    case QEvent::DragMove: {
      auto* de = static_cast<QDragMoveEvent*>(ev);
      const QModelIndex i = grid->indexAt(de->position().toPoint());
      // indexAt gives an invalid index outside the cells, so `over` is asked only about real
      // cells.
      if (de->source() == grid && i.isValid() && over(i.column(), i.row())) de->acceptProposedAction();
      else de->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* de = static_cast<QDropEvent*>(ev);
      const QModelIndex i = grid->indexAt(de->position().toPoint());
      // `over` is not asked again here, so a rule that must hold at the drop itself belongs in
      // `drop`.
      if (de->source() == grid && i.isValid()) {
        drop(i.column(), i.row());
        de->acceptProposedAction();
      }
      return true;
    }
    default: return std::nullopt;
  }
}

}  // namespace devices::crossconnect
