// The family's windows in the start-up table: the created window of a class, and its factory.
#pragma once

#include <QWidget>

#include "app/main/startup_windows.h"

namespace devices::zt {

template <class W>
W* windowOf(const char* name) {
  return qobject_cast<W*>(app::startupWindows().window(name));
}

template <class W>
void provideWindow(const char* name) {
  app::startupWindows().provide(name, [] { return static_cast<QWidget*>(new W()); });
}

}  // namespace devices::zt
