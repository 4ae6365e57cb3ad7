// The start-up entry of a family window that the tree opens: one instance of W made at start-up, registered
// for its packets under its class name, and handed each device the tree opens for it.
#pragma once

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"

namespace devices {

template <class W>
void provideFamilyWindow(const char* className, app::FamilyWindow which) {
  app::startupWindows().provide(className, [className, which] {
    auto* w = new W();
    w->registerForPackets(className);
    QPointer<W> window(w);
    app::familyWindows().set(which, [window](const app::OpenRequest& r) {
      if (window && r.device) window->openForDevice(*r.device);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices
