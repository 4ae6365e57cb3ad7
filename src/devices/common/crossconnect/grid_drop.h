// The drop side of a cross-connect grid whose cells are dragged within the grid itself.
#pragma once

#include <functional>
#include <optional>

class QAbstractItemView;
class QEvent;

namespace devices::crossconnect {

// For the grid viewport's event filter: a drag entering from the grid itself is taken, a move is accepted over
// the cells `over` allows, and a drop on a cell goes to `drop`. The filter's answer for those three events;
// nothing for any other event.
std::optional<bool> gridDropEvent(QEvent* ev, QAbstractItemView* grid, const std::function<bool(int col, int row)>& over,
                                  const std::function<void(int col, int row)>& drop);

}  // namespace devices::crossconnect
