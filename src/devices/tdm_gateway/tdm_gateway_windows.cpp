// Start-up window of the gateway family.
#include "devices/tdm_gateway/tdm_gateway_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/tdm_gateway/TwndHN45_config.h"
#include "devices/tdm_gateway/TwndHN45_main.h"

namespace devices::gw {

// Installs the configuration editor and registers a factory for the main window; when run, the
// factory creates the window, registers it for packets and hooks it to the tree's open requests.
void ProvideTdmGatewayWindows() {
  installGatewayConfigEditor();
  app::startupWindows().provide("TwndHN45_main", [] {
    auto* w = new TwndHN45_main();
    w->registerForPackets("TwndHN45_main");
    // Turns null when the window is destroyed, so a later open request returns without touching
    // it.
    QPointer<TwndHN45_main> main(w);
    app::familyWindows().set(app::FamilyWindow::TwndHN45_main, [main](const app::OpenRequest& r) {
      if (!main || !r.device) return;
      // A type missing from the request falls back to the device's own code; missing hardware and
      // software words become 0.
      main->openFromTree(*r.device, std::uint16_t(r.choice.typeWord.value_or(r.device->type_code)),
                         std::uint16_t(r.choice.hwWord.value_or(0)), std::uint16_t(r.choice.swWord.value_or(0)));
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::gw
