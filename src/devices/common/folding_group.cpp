/*
 * Folds group boxes by hiding their children and fixing their height, then refits the window
 * around them.
 */
#include "devices/common/folding_group.h"

#include <QGroupBox>
#include <QLayout>

#include <algorithm>

namespace devices {

void setGroupFoldHeight(QGroupBox& group, bool open, int foldedPx) {
  for (QWidget* w : group.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->setVisible(open);
  if (open) {
    // Folding fixed both limits, so both must be released.
    group.setMinimumHeight(0);
    group.setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    group.setFixedHeight(std::max(foldedPx, group.fontMetrics().height() + 4));
  }
}

void fitWindowToGroups(QWidget& window) {
  if (QLayout* l = window.layout()) {
    // Recomputes the layout first, so the minimum size reflects groups just folded or opened.
    l->activate();
    window.setMinimumSize(l->minimumSize());
  }
  window.resize(std::max(window.width(), window.sizeHint().width()), window.sizeHint().height());
}

}  // namespace devices
