// What the three feed board windows do alike: the sender bound to the window's device, the feed switch
// behind its confirmation, and the settings inputs wired to a handler.
#pragma once

#include <functional>

#include <QString>

#include "app/session/TNetDevice.h"
#include "app/users/access_level.h"
#include "devices/power_feed/feed_poll.h"
#include "devices/power_feed/feed_window_parts.h"

namespace devices::feed {

// Sends to the window's current device through sendToDevice.
FeedSender feedWindowSender(app::TNetDevice* w);
// The feed on/off confirmation (OK / Cancel, "Предупреждение"); `spaced` puts a blank before the "?" (ЗГ-78).
bool feedConfirm(QWidget* w, bool on, bool spaced);
// Connects the list's change and the two boxes' presses to `input`.
void feedWireSettings(FeedWindowParts& p, QObject* owner, std::function<void(FeedSettingsInput)> input);
// The settings byte of an input, from the controls' present state.
std::uint8_t feedSettingsOf(const FeedWindowParts& p, FeedSettingsInput input);
// The hold after a settings command at the present TIME2.
std::uint32_t feedHoldNow();
// Copies an identification reply's words into the window.
void feedStoreIdent(app::TNetDevice& w, const FeedIdent& id);
// The window is to take another device (leaveDevice): its dialogs close first through `closeAll`, so that a
// calibration's end command still goes to the device held, and a calibration cut short (its dialog, named
// `calibrationDialog`, shown) is said: "Калибровка <what> [name], адрес: [..] прервана: окно открыто для
// другого устройства."
// Declares the calibration (its dialog shown) on the window's binding (each FormShow): the binding says its cut
// when it ends under it, the profile's session closing ("… прервана: профиль закрыт").
void feedSayCalibrationCutOnSessionClose(app::TNetDevice& w, const char* calibrationDialog, const QString& what);
void feedLeaveDevice(app::TNetDevice& w, const char* calibrationDialog, const QString& what,
                     const std::function<void()>& closeAll);

// BTN_DIST / BTN_MAN behind the operator's level.
template <class Poll>
void feedPcControl(Poll& poll, bool take) {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (take) poll.takeControl();
  else poll.giveUpControl();
}
// BTN_ZG_ON / BTN_ZG_OFF behind the confirmation.
template <class Poll>
void feedSwitchClick(QWidget* w, Poll& poll, bool on, bool spaced) {
  if (feedConfirm(w, on, spaced)) poll.switchFeed(on);
}

}  // namespace devices::feed
