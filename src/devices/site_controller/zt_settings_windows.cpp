// The site controller's settings family of windows: created at start-up, reached through the main window's
// hooks, with the main window's dispatcher handing each its replies while it is shown.
#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "common/cp1251.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT73_Modem_Main.h"
#include "devices/site_controller/TZT73_wndLog.h"
#include "devices/site_controller/TZT74_MainForm.h"
#include "devices/site_controller/TZT_wndOptions.h"
#include "devices/site_controller/TZT_wnd_Add_Opt.h"
#include "devices/site_controller/TZTwndCalibration.h"
#include "devices/site_controller/TfrmZT_Stat.h"
#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_window_helpers.h"
#include "net/firmware_image.h"
#include "netui/TZT_wndFirmware.h"
#include "app/session/device_binding.h"

namespace devices::zt {

void ProvideSiteControllerSettingsWindows() {
  provideWindow<TZT_wndOptions>("TZT_wndOptions");
  provideWindow<TZT73_wndLog>("TZT73_wndLog");
  provideWindow<TfrmZT_Stat>("TfrmZT_Stat");
  provideWindow<TZTwndCalibration>("TZTwndCalibration");
  provideWindow<TZT73_Modem_Main>("TZT73_Modem_Main");
  provideWindow<TZT_wnd_Add_Opt>("TZT_wnd_Add_Opt");
  ProvideSecondControllerWindow();

  ZtHooks& h = hooks();
  h.showOptions = [](TZT73_MainForm& m) {
    auto* w = ownedWindowOf<TZT_wndOptions>("TZT_wndOptions", m);
    if (!w) return;
    m.dispatcher().set(ZtReceiver::Options, [](auto) {}, shownOf(w));  // the factory exchange stays hidden
    w->runFor(m);
  };
  h.optionsListsChanged = [](TZT73_MainForm&) {
    if (auto* w = windowOf<TZT_wndOptions>("TZT_wndOptions"); w && w->isVisible()) w->rebuildLists();
  };
  h.showJournal = [](TZT73_MainForm& m) {
    auto* w = ownedWindowOf<TZT73_wndLog>("TZT73_wndLog", m);
    if (!w) return;
    QPointer<TZT73_wndLog> p(w);
    m.dispatcher().set(ZtReceiver::Journal, [p](auto r) { if (p) p->Receive_Info(r); }, shownOf(w));
    w->openFor(m);
  };
  h.showStatistics = [](TZT73_MainForm& m) {
    auto* w = ownedWindowOf<TfrmZT_Stat>("TfrmZT_Stat", m);
    if (!w) return;
    QPointer<TfrmZT_Stat> p(w);
    m.dispatcher().set(ZtReceiver::Statistics, [p](auto r) { if (p) p->takeReply(r); }, shownOf(w));
    w->openFor(m);
  };
  // The statistics window polls the controller its main window showed: it closes when that window turns to
  // another controller or the profile closes.
  app::familyWindows().setLeave(app::FamilyWindow::TZT73_MainForm, [](const app::LeaveRequest& r) {
    auto* w = windowOf<TfrmZT_Stat>("TfrmZT_Stat");
    if (w && w->isVisible() && (!r.next || !r.next->device || r.next->device->net_address != w->DeviceAddress()))
      w->close();
  });
  h.showModem = [](TZT73_MainForm& m) {
    auto* w = ownedWindowOf<TZT73_Modem_Main>("TZT73_Modem_Main", m);
    if (!w) return;
    QPointer<TZT73_Modem_Main> p(w);
    m.dispatcher().set(ZtReceiver::Modem, [p](auto r) { if (p) p->ZtModemOnReply(r); }, shownOf(w));
    w->runFor(m);
  };
  h.showAddOptions = [](TZT73_MainForm& m) {
    auto* w = ownedWindowOf<TZT_wnd_Add_Opt>("TZT_wnd_Add_Opt", m);
    if (!w) return;
    QPointer<TZT_wnd_Add_Opt> p(w);
    m.dispatcher().set(ZtReceiver::AddOptions, [p](auto r) { if (p) p->ZtAddOptOnReply(r); }, shownOf(w));
    w->runFor(m);
  };
  h.showFirmware = [](TZT73_MainForm& m) {
    // Shown modally (the menu pauses the send, module and sensor timers around it); the 'p' replies go to it
    // while it is shown.
    auto* w = ownedWindowOf<netui::TZT_wndFirmware>("TZT_wndFirmware", m);
    if (!w) return;
    const app::Addr4 a = m.DeviceAddress();
    w->DeviceAddress = {a[0], a[1], a[2], a[3]};
    app::bindings().bindChild(w, m.binding(), false);
    w->TypeWord = m.TypeWord;
    w->HardwareWord = m.ModelWord;
    QPointer<netui::TZT_wndFirmware> p(w);
    m.dispatcher().set(
        ZtReceiver::Firmware,
        [p, a](auto r) {
          if (p) netui::ZtFirmwareOnReply(p, r.data(), r.size(), net::kFwPortSiteController, a.data());
        },
        shownOf(w));
    w->exec();
  };
  h.showCalibration = [](TZT73_MainForm& m, int input) {
    auto* w = ownedWindowOf<TZTwndCalibration>("TZTwndCalibration", m);
    if (!w || input < 0 || std::size_t(input) >= kAnalogCount) return;
    const QString caption = QStringLiteral("Калибровка : ") +
                            QString::fromStdString(common::cp1251ToUtf8(
                                familyData().deviceCopy.analog[std::size_t(input)].nameText()));
    if (input == 21 || input == 22) {
      messages().information(&m, caption, QStringLiteral("Данный вход калибровке не подлежит"));
      return;
    }
    QPointer<TZTwndCalibration> p(w);
    m.dispatcher().set(ZtReceiver::Calibration, [p](auto r) { if (p) p->onReply(r); }, shownOf(w));
    w->prepare(m.DeviceAddress(), input, caption.mid(13));
    w->exec();
  };
  h.keyOwner = [](const ZtKey& k) {
    // The owner of the last key comes from the key reader cache of the controller's profile.
    auto* main = windowOf<TZT73_MainForm>("TZT73_MainForm");
    if (!main || !main->devCfg) return std::string();
    ZtKeyOwnerCache cache;
    cache.loadFile(keyCachePath(main->devCfg(), main->DeviceNumber));
    return cache.owner(k.key);
  };
}

}  // namespace devices::zt
