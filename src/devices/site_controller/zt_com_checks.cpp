// The site controller opener's connection checks.
#include "devices/site_controller/zt_com_checks.h"

#include <chrono>
#include <thread>

#include "app/profile/device_table.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/site_controller/zt_family.h"
#include "net/comm_link.h"
#include "net/net_system.h"

namespace devices::zt {

namespace {

// The link is busy setting up or ending a call in these states; ZtComChecks then asks the operator
// to wait.
bool comAlarmState(std::uint8_t s) {
  return s == net::kCommDialling || s == net::kCommAnswering || s == net::kCommCallUp || s == net::kCommHangingUp;
}

// Call it with the connection table locked, since FindConnection gives a pointer to a record. The
// facts are copied out, so the result stays valid after the unlock. An empty or unknown link name
// gives nothing.
std::optional<ZtLinkFacts> linkOf(const std::string& linkName) {
  const net::ConnectionRecord* r = linkName.empty() ? nullptr : net::FindConnection(linkName);
  if (!r) return std::nullopt;
  return ZtLinkFacts{r->linkName, r->kind, r->state};
}

}  // namespace

std::string ztMonitorTitle(const ZtComFacts& f) {
  return (f.isBlock ? "Мониторинг блока " : "Мониторинг платы ") + f.modelText;
}

// Decides in order: a COM host needs a COM root link, a window already open is brought forward or
// closed, the link must be open, and last the operator confirms the call. Each refusal returns
// nothing; otherwise the result is the request period.
std::optional<std::uint32_t> ZtComChecks(const ZtComActions& a) {
  ZtComFacts f = a.gather();
  const std::string title = ztMonitorTitle(f);
  const char* which = f.isBlock ? "блока " : "платы ";
  const bool comRoot = f.root && f.root->kind == net::kLinkCom;
  if (f.comHost && !comRoot) {
    a.information(title, std::string(f.isBlock ? "Для блока " : "Для платы ") + f.modelText +
                             " не назначено соединение для мониторинга.\nПроизведите настройку соединений");
    return std::nullopt;
  }
  bool shown = f.windowShown;
  if (shown) {
    if (f.sameDevice) {
      a.bringToFront();
      return std::nullopt;
    }
    // Another controller's COM call is ended only with the operator's consent: 1 closes the window
    // and 7 stops the opening. Other results go on, and the window's state is read again below. A
    // window over another kind of link is closed without asking.
    if (f.shownRoot && f.shownRoot->kind == net::kLinkCom) {
      const int r = a.askDisconnect(f.shownRoot->linkName);
      if (r == 1) a.closeWindow();
      if (r == 7) return std::nullopt;
    } else if (f.shownRoot) {
      a.closeWindow();
    }
    shown = a.windowShown ? a.windowShown() : false;
    f = a.gather();  // the hang-up changed the link's state
  }
  if (!shown && f.comHost && f.root) {
    // Tested before the general state check, which would also catch these states but with a less
    // exact message.
    if (comAlarmState(f.root->state)) {
      a.information(title, std::string("В данный момент производится прием аварий через коммутируемый канал.\n") +
                               "Мониторинг " + which + f.modelText + " будет возможен после завершения приема аварий.");
      return std::nullopt;
    }
    if (f.root->state != net::kStateOpen) {
      a.information(title, "Соединение не установлено.\nДождитесь установления соединения.");
      return std::nullopt;
    }
  }
  // Without a COM root link there is no call to arrange, and the window opens with a period of 200
  // ms.
  if (!(f.root && f.root->kind == net::kLinkCom)) return 200;
  if (f.hostIndex < 0) {
    a.information(title, f.modelName + (f.isBlock ? "не найден" : "не найдена") +
                             " в списке коммутируемых хостов\nПроизведите настройку коммутируемых хостов");
    return std::nullopt;
  }
  // The host is selected before the question because askConnect receives only the link name. If
  // the call is not confirmed, the earlier selection is put back.
  const int before = a.selectHost(f.hostIndex);
  if (a.askConnect(f.root->linkName) != 1) {
    a.selectHost(before);
    return std::nullopt;
  }
  // The speed is read only after askConnect has returned 1, so the period follows the call just
  // confirmed.
  return sendIntervalForComSpeed(a.modemSpeed());
}

ZtComFacts gatherZtComFacts(const common::DeviceRecord& device, int deviceIndex, bool windowShown,
                            const common::Addr4& shownAddress, int shownDeviceIndex) {
  ZtComFacts f;
  const auto utf = [](const std::string& cp) { return common::cp1251ToUtf8(cp); };
  // ZtModelName gives Windows-1251 text, so the literal is converted to that before the
  // comparison.
  f.isBlock = common::ZtModelName(device.sw_version, device.hw_version, 2) == common::utf8ToCp1251("Блок");
  f.modelText = utf(common::ZtModelName(device.sw_version, device.hw_version, 3));
  f.modelName = utf(common::ZtModelName(device.sw_version, device.hw_version, 1));
  f.windowShown = windowShown;
  f.sameDevice = windowShown && shownAddress == device.net_address;
  app::DeviceTables& tables = app::deviceTables();
  f.comHost = net::CommFindHostByAddress(device.net_address) >= 0;
  f.hostIndex = net::CommFindHostByAddress(device.address);
  // With the network stopped the root links stay empty, and ZtComChecks then treats the device as
  // having no COM link.
  if (!net::IsNetStarted()) return f;
  // The connection table is taken as soon as it is free.
  while (!net::TryLockConnections()) {
    // Checked on each round, so a network stop ends the wait; otherwise a lock that is never
    // released would hold the calling thread here.
    if (!net::IsNetStarted()) return f;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  f.root = linkOf(tables.rootLinkName(deviceIndex));
  if (windowShown) f.shownRoot = linkOf(tables.rootLinkName(shownDeviceIndex));
  net::UnlockConnections();
  return f;
}

}  // namespace devices::zt
