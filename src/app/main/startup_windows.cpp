// The start-up window table: positions of every window and the factories of the core's own windows.
#include "app/main/startup_windows.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "app/main/TMainForm.h"
#include "app/session/TNetDevice.h"
#include "app/main/TwndAbout.h"
#include "app/alarms/TwndAlarmMask.h"
#include "app/journal/TwndEventLog.h"
#include "app/main/TwndPopupMessage.h"
#include "app/profile/TwndProfName.h"
#include "app/main/device_window_opener.h"
#include "app/main/event_signals.h"
#include "app/users/users_ui.h"
#include "common/cp1251.h"
#include "common/DeviceRecord.h"

namespace app {
namespace {

// Positions fixed for the core, the transport and the service tools; the family windows take the gaps
// (each family's windows follow one another).
struct FixedPosition {
  int position;
  const char* className;
};
constexpr FixedPosition kFixed[] = {
    {1, "TMainForm"},        {2, "TwndAbout"},          {3, "TNetDevice"},       {4, "TGEZ_Form"},
    {9, "TwndProfName"},     {10, "TwndConnections"},   {11, "TdlgAdapterInfo"}, {12, "TdlgLinksSelect"},
    {13, "TdlgEthFind"},     {14, "TfrmTuneEthDev"},    {15, "TwndPopupMessage"}, {16, "TwndRHost"},
    {17, "TwndEventLog"},    {18, "TwndError"},         {49, "Tfrm_socks5_tune"}, {50, "Tw_ed_socks5_host"},
    {91, "TwndLogin"},       {92, "TwndUsers"},         {144, "Tfrm_comm_tune"}, {145, "TfrmCommEditHost"},
    {146, "TfrmDialupConDlg"}, {147, "TfrmDialupDisconDlg"}, {149, "TwndDialupHoldDlg"}, {151, "TwndNetScan"},
    {152, "TwndDeviceProp"}, {153, "TwndAlarmMask"},    {154, "TfrmTblHosts"},   {155, "TfrmTblLocalHosts"},
    {156, "TfrmPingDevice"}, {213, "TwndFirmware"},     {214, "Twnd_rsh"},       {230, "TfrmHost_Test"},
    {234, "TwndWiznetProp"}, {240, "TfrmNMfftp"},       {241, "TwndNmFs"},       {245, "TfrmARP_tab"},
};

}  // namespace

QString plainDeviceCaption(const common::DeviceRecord& device) {
  const auto& a = device.net_address;
  return QStringLiteral("%1 - %2.%3.%4.%5")
      .arg(QString::fromStdString(common::cp1251ToUtf8(device.nameText())))
      .arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

StartupWindowTable::StartupWindowTable() {
  for (const auto& f : kFixed) m_entries.push_back({f.position, f.className, {}, nullptr});
  // The core's windows. TMainForm comes first and becomes the main form; the others are hidden singletons.
  provide("TMainForm", [] {
    auto* f = new TMainForm();
    f->usersStartup = [f] { return RunUsersStartup(f); };
    f->showSettingsWindow = [f] { ShowUsersSettingsWindow(f); };  // the settings window replaces it
    f->trayInit = [f] { InstallEventSignals(f); };
    return static_cast<QWidget*>(f);
  });
  provide("TwndAbout", [] {
    auto* w = new TwndAbout();
    setWndAbout(w);
    return static_cast<QWidget*>(w);
  });
  provide("TNetDevice", [] {
    auto* w = new TNetDevice();
    // A device whose family window is not built yet opens this plain device window, captioned with the
    // device's name and network address.
    QPointer<TNetDevice> plain(w);
    familyWindows().setFallback([plain](const OpenRequest& r) {
      if (!plain || !r.device) return;
      plain->openForDevice(*r.device);
      plain->setWindowTitle(plainDeviceCaption(*r.device));
    });
    return static_cast<QWidget*>(w);
  });
  provide("TwndProfName", [] {
    auto* w = new TwndProfName();
    setWndProfName(w);
    return static_cast<QWidget*>(w);
  });
  provide("TwndPopupMessage", [] {
    auto* w = new TwndPopupMessage();
    setWndPopupMessage(w);
    return static_cast<QWidget*>(w);
  });
  provide("TwndEventLog", [] { return static_cast<QWidget*>(new TwndEventLog()); });
  provide("TwndError", [] { return static_cast<QWidget*>(new TwndError()); });
  provide("TwndAlarmMask", [] { return static_cast<QWidget*>(new TwndAlarmMask()); });
}

bool StartupWindowTable::provide(const std::string& className, std::function<QWidget*()> create, int position) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const StartupWindow& e) { return e.className == className; });
  if (it != m_entries.end()) {
    if (it->instance) return false;
    it->create = std::move(create);
    return true;
  }
  if (position <= 0) position = m_entries.empty() ? 1 : m_entries.back().position + 1;
  StartupWindow e{position, className, std::move(create), nullptr};
  auto at = std::upper_bound(m_entries.begin(), m_entries.end(), position,
                             [](int p, const StartupWindow& w) { return p < w.position; });
  m_entries.insert(at, std::move(e));
  return true;
}

void StartupWindowTable::createAll() {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].instance || !m_entries[i].create) continue;
    auto create = m_entries[i].create;  // a copy: the factory may add entries and move the vector
    QWidget* w = create();
    // A factory may provide further windows; the vector may have grown, so index again.
    m_entries[i].instance = w;
    if (w && w->objectName().isEmpty()) w->setObjectName(QString::fromStdString(m_entries[i].className));
  }
}

void StartupWindowTable::destroyAll() {
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    delete it->instance;
    it->instance = nullptr;
  }
}

QWidget* StartupWindowTable::window(const std::string& className) const {
  for (const auto& e : m_entries)
    if (e.className == className) return e.instance;
  return nullptr;
}

StartupWindowTable& startupWindows() {
  static StartupWindowTable t;
  return t;
}

}  // namespace app
