// Start-up window of the line rack family.
#include "devices/line_rack/line_rack_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/channel_block/channel_block_windows.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "devices/line_rack/modem_tool_windows.h"
#include "netui/TwndFirmware.h"

namespace devices::rack {

// Registers a factory for the rack window; the wiring below runs when the start-up table calls it.
// Tree requests, firmware frames and channel block slots are then connected to the rack.
void ProvideLineRackWindows() {
  app::startupWindows().provide("TYQ47_MainForm", [] {
    InstallModemToolWindows();
    auto* w = new TYQ47_MainForm();
    w->registerForPackets("TYQ47_MainForm");
    // The handler may outlive the window; the guarded pointer then turns null and a request does
    // nothing.
    QPointer<TYQ47_MainForm> rack(w);
    app::familyWindows().set(app::FamilyWindow::TYQ47_MainForm, [rack](const app::OpenRequest& r) {
      if (rack && r.device) rack->openFromTree(*r.device);
    });
    // If the table returns no firmware window here, the hook is skipped.
    if (auto* fw = qobject_cast<netui::TwndFirmware*>(app::startupWindows().window("TwndFirmware")))
      fw->Yq47SendRequest = [](const std::array<std::uint8_t, 4>& a, const std::vector<std::uint8_t>& frame) {
        Yq47SendRequest(a, frame);
      };
    // A channel block slot opens the channel block family's DSL unit state window.
    TYQ47_MainForm::setChannelUnitWindow(devices::yw::YwRackChannelUnitWindow());
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::rack
