// The feed board windows' common handlers.
#include "devices/power_feed/feed_window_common.h"

#include <QPointer>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>

#include "app/main/Settings.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"

namespace devices::feed {

// Links the feed board windows to the poll and settings code. It makes the sender the polls use,
// asks before the feed is switched, turns edits of the settings controls into a settings byte and
// copies a received identification into the window. It also reports a calibration cut short,
// either by a change of device or by the end of the session.
FeedSender feedWindowSender(app::TNetDevice* w) {
  // The window is captured as a plain pointer and has to outlive the sender. Its address is read
  // at each send, so a change of device takes effect without a new sender.
  return [w](std::uint16_t port, std::span<const std::uint8_t> bytes) {
    devices::sendToDevice(w, w->DeviceAddress(), port, bytes);
  };
}

bool feedConfirm(QWidget* w, bool on, bool spaced) {
  const QString q = spaced ? " ?" : "?";
  const QString text = on ? "Вы действительно хотите включить ЗГ" + q
                          : "Отключение ЗГ может привести к потере связи\nВы действительно хотите выключить ЗГ" + q;
  return devices::askQuestion(w, QMessageBox::Warning, "Предупреждение", text, true);
}

void feedWireSettings(FeedWindowParts& p, QObject* owner, std::function<void(FeedSettingsInput)> input) {
  // activated comes from the operator's choice and not from setting the index in code, so loading
  // the list on a redraw sends no command.
  QObject::connect(p.list, &QComboBox::activated, owner, [input](int) { input(FeedSettingsInput::List); });
  // pressed comes before the box changes its check mark, so feedSettingsOf() still reads the old
  // state of that box; the input value tells which box is being changed.
  QObject::connect(p.ZG_AUTO_RES, &QCheckBox::pressed, owner,
                   [input] { input(FeedSettingsInput::AutoRestartPress); });
  QObject::connect(p.ZG_UTECH_WORK, &QCheckBox::pressed, owner,
                   [input] { input(FeedSettingsInput::LeakWorkPress); });
}

std::uint8_t feedSettingsOf(const FeedWindowParts& p, FeedSettingsInput input) {
  return feedSettingsByte(input, p.list->currentIndex(), p.ZG_AUTO_RES->isChecked(), p.ZG_UTECH_WORK->isChecked());
}

void feedLeaveDevice(app::TNetDevice& w, const char* calibrationDialog, const QString& what,
                     const std::function<void()>& closeAll) {
  // Has to be found out before closeAll(), since a closed dialog is no longer visible and the
  // message would be lost.
  bool calibrating = false;
  for (QDialog* d : w.findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
    calibrating = calibrating || (d->objectName() == calibrationDialog && d->isVisible());
  if (closeAll) closeAll();
  // The caption is read at this moment, so the message names whatever device the window still
  // reports.
  if (calibrating)
    showMessage(&w, QMessageBox::Warning, "Калибровка",
                "Калибровка " + what + " " + w.deviceCaption() + " прервана: окно открыто для другого устройства.");
}

void feedSayCalibrationCutOnSessionClose(app::TNetDevice& w, const char* calibrationDialog, const QString& what) {
  // The binding says the cut when the session closes under the calibration; a turn to another device has
  // said it in feedLeaveDevice, the dialog closed, before the binding ends.
  QPointer<app::TNetDevice> window(&w);
  // The callbacks run later and keep the dialog name as a bare pointer, so it has to stay valid as
  // long as they do, as a string literal does.
  w.binding().setExchange(
      QStringLiteral("Калибровка ") + what,
      [window, calibrationDialog] {
        // The QPointer turns null once the window is destroyed, so a late call finds no
        // calibration instead of using a dead window.
        if (!window) return false;
        for (QDialog* d : window->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
          if (d->objectName() == calibrationDialog && d->isVisible()) return true;
        return false;
      },
      [window, what](app::BindingEnd why) {
        return app::bindingCutText(
            QStringLiteral("Калибровка ") + what + QStringLiteral(" ") + (window ? window->deviceCaption() : QString()),
            why);
      });
}

void feedStoreIdent(app::TNetDevice& w, const FeedIdent& id) {
  w.TypeWord = id.type;
  w.HardwareWord = id.hardware;
  w.SoftwareWord = id.software;
}

// Reads time2 on each call: a changed setting applies to the next hold, while a running one keeps
// its count.
std::uint32_t feedHoldNow() { return feedHoldTicks(app::settings().time2); }

}  // namespace devices::feed
