// The opener table from device type code to family window.
#include "app/main/device_window_opener.h"

#include <QList>
#include <QWidget>

#include "app/main/startup_windows.h"
#include "app/session/TNetDevice.h"
#include "app/session/device_binding.h"

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"

namespace app {

// The name is also the key for startupWindows().window(), so a changed string here breaks finding
// the window to close or to turn. The switch has no default, which lets a compiler warn about an
// enumerator without a case; the last return serves values outside the enum.
const char* familyWindowClassName(FamilyWindow w) {
  switch (w) {
    case FamilyWindow::None: return "";
    case FamilyWindow::TWY007_wndStat: return "TWY007_wndStat";
    case FamilyWindow::Tfrm_YH_25: return "Tfrm_YH_25";
    case FamilyWindow::TJX42_FORM: return "TJX42_FORM";
    case FamilyWindow::TZG72_FORM: return "TZG72_FORM";
    case FamilyWindow::TLYS_Config_Form: return "TLYS_Config_Form";
    case FamilyWindow::TLYS62_Form: return "TLYS62_Form";
    case FamilyWindow::TGEZ_Form: return "TGEZ_Form";
    case FamilyWindow::TFNU83M_wndMain: return "TFNU83M_wndMain";
    case FamilyWindow::TW305_wndTest: return "TW305_wndTest";
    case FamilyWindow::TwndJAtune: return "TwndJAtune";
    case FamilyWindow::TYQ47_MainForm: return "TYQ47_MainForm";
    case FamilyWindow::TYW_wndMain: return "TYW_wndMain";
    case FamilyWindow::TF57_conf: return "TF57_conf";
    case FamilyWindow::TZT73_MainForm: return "TZT73_MainForm";
    case FamilyWindow::Tfrm_JU_MAIN: return "Tfrm_JU_MAIN";
    case FamilyWindow::Tfrm_UW36: return "Tfrm_UW36";
    case FamilyWindow::Tfrm_ZG77: return "Tfrm_ZG77";
    case FamilyWindow::Tfrm_OY55: return "Tfrm_OY55";
    case FamilyWindow::Tfrm_JU21: return "Tfrm_JU21";
    case FamilyWindow::Tfrm_OY_56_57_main: return "Tfrm_OY_56_57_main";
    case FamilyWindow::Tfrm_HV_Main: return "Tfrm_HV_Main";
    case FamilyWindow::Tfrm_QY51: return "Tfrm_QY51";
    case FamilyWindow::Tfrm_ZG78_main: return "Tfrm_ZG78_main";
    case FamilyWindow::Tfrm_ZG79: return "Tfrm_ZG79";
    case FamilyWindow::Tfrm_YQ32: return "Tfrm_YQ32";
    case FamilyWindow::TwndHN45_main: return "TwndHN45_main";
    case FamilyWindow::TZT74_MainForm: return "TZT74_MainForm";
  }
  return "";
}

// Chooses by type first, then for type 8 by the low byte of the hardware word, and for some of
// those by software as well. Any combination not covered gives None, and chooseDeviceWindow then
// opens nothing.
FamilyWindow chooseLysEditor(std::uint16_t type, std::uint16_t hw, std::uint16_t sw) {
  if (type == 5 || type == 6 || type == 9) return FamilyWindow::TLYS_Config_Form;
  if (type != 8) return FamilyWindow::None;
  const unsigned v = hw & 0xFF;
  const bool fourE1 = (v >= 1 && v <= 5) || (v >= 7 && v <= 11) || (v >= 0x20 && v <= 0x22) ||
                      (v >= 0x26 && v <= 0x28) || v == 0x43;
  if (fourE1) return FamilyWindow::TLYS_Config_Form;
  const bool bySoftware = (v >= 0x23 && v <= 0x25) || (v >= 0x45 && v <= 0x49) || v == 0x50;
  if (bySoftware) {
    // Only the high byte of the software word counts: 0x0005 selects TLYS_Config_Form, 0x0105
    // selects TLYS62_Form, and 0x0200 falls through to None.
    const unsigned hi = sw >> 8;
    if (hi == 0) return FamilyWindow::TLYS_Config_Form;
    if (hi == 1) return FamilyWindow::TLYS62_Form;
  }
  return FamilyWindow::None;
}

namespace {
OpenerChoice make(FamilyWindow w, OpenStyle s = OpenStyle::CopyAndShow) {
  OpenerChoice c;
  c.window = w;
  c.style = s;
  return c;
}
}  // namespace

// Decides from the record alone and opens nothing itself. The choice names the window, the way to
// show it, the words its opener is to receive and the windows to close first. Types without a
// case, or with hardware that is too low, return a default choice.
OpenerChoice chooseDeviceWindow(const DeviceRecord& r) {
  using W = FamilyWindow;
  using S = OpenStyle;
  const unsigned variant = r.hw_version & 0xFF;
  switch (r.type_code) {
    case 1: {
      if (r.hw_version < 0x50) return {};
      OpenerChoice c = make(W::TWY007_wndStat, S::ShowOrFront);
      c.tagIsDeviceIndex = true;
      return c;
    }
    case 2: {
      if (variant < 0x50) return {};
      OpenerChoice c = make(W::Tfrm_YH_25);
      c.hwWord = r.hw_version;
      // Only the low hardware byte is tested: 0x50 to 0x60 also pass the software word, while from
      // 0x61 on it is left unset.
      if (variant <= 0x60) c.swWord = r.sw_version;
      return c;
    }
    case 3: return make(W::TJX42_FORM);
    case 4: return make(W::TZG72_FORM);
    case 5: case 6: case 8: case 9: {
      const W w = chooseLysEditor(r.type_code, r.hw_version, r.sw_version);
      if (w == W::None) return {};
      OpenerChoice c = make(w, S::LysEditor);
      c.hwWord = r.hw_version;
      c.swWord = r.sw_version;
      // The chosen editor is in its own list, so if it is visible it is closed too and starts
      // afresh.
      c.closeFirst = {W::TLYS_Config_Form, W::TLYS62_Form};
      return c;
    }
    case 7: {
      OpenerChoice c = make(W::TGEZ_Form, S::Reopen);
      // This window and TYQ47_MainForm exclude each other; case 14 names this one in turn.
      c.closeFirst = {W::TYQ47_MainForm};
      return c;
    }
    case 11: {
      OpenerChoice c = make(W::TFNU83M_wndMain);
      // Both addresses are the device's own with the last byte replaced: a.b.c.5 gives station
      // a.b.c.1 and remote a.b.c.2.
      Addr4 st = r.net_address, rm = r.net_address;
      st[3] = 1;
      rm[3] = 2;
      c.stationAddress = st;
      c.remoteAddress = rm;
      return c;
    }
    case 12: return make(W::TW305_wndTest, S::ShowOrFront);
    case 13: {
      OpenerChoice c = make(W::TwndJAtune);
      c.swWord = r.sw_version;
      return c;
    }
    case 14: {
      OpenerChoice c = make(W::TYQ47_MainForm, S::Reopen);
      c.closeFirst = {W::TGEZ_Form, W::Tfrm_YQ32};
      return c;
    }
    case 16: {
      OpenerChoice c = make(W::TYW_wndMain, S::ChannelBlock);
      c.copyWholeRecord = true;
      return c;
    }
    case 17: {
      OpenerChoice c = make(W::TF57_conf, S::VoiceBlock);
      c.hwWord = r.hw_version;
      c.swWord = r.sw_version;
      return c;
    }
    case 18: {
      OpenerChoice c = make(W::TZT73_MainForm, S::SiteController);
      c.typeWord = 18;
      c.hwWord = r.hw_version;
      c.swWord = r.sw_version;
      c.tagIsDeviceIndex = true;
      return c;
    }
    case 19: return make(W::Tfrm_JU_MAIN, S::CloseThenShow);
    case 20: return make(W::Tfrm_UW36);
    case 21: return make(W::Tfrm_ZG77);
    case 23: return make(W::Tfrm_OY55);
    case 25: return make(W::Tfrm_JU21, S::CloseThenShow);
    case 27: return make(W::Tfrm_OY_56_57_main);
    case 28: return make(W::Tfrm_HV_Main);
    case 29: {
      OpenerChoice c = make(W::Tfrm_QY51, S::CloseThenShow);
      c.tagIsDeviceIndex = true;
      return c;
    }
    case 30: return make(W::Tfrm_ZG78_main);
    case 34: return make(W::Tfrm_ZG79);
    case 35: {
      OpenerChoice c = make(W::Tfrm_YQ32, S::ShowOrFront);
      c.copyWholeRecord = true;
      return c;
    }
    case 36: case 38: case 39: {
      OpenerChoice c = make(W::TwndHN45_main);
      // Three types share this window, so it is told which one it serves. Its version words are
      // passed byte-swapped, unlike in the other cases: 0x0201 arrives as 0x0102.
      c.typeWord = r.type_code;
      c.hwWord = common::swapBytes16(r.hw_version);
      c.swWord = common::swapBytes16(r.sw_version);
      return c;
    }
    case 37: return make(W::TZT74_MainForm);
    default: return {};
  }
}

// Keeps one entry per window: a second call replaces the opener. An empty opener keeps its entry,
// but has() and open() treat it as absent.
void FamilyWindowRegistry::set(FamilyWindow w, FamilyOpener opener) {
  for (auto& e : m_openers)
    if (e.first == w) {
      e.second = std::move(opener);
      return;
    }
  m_openers.emplace_back(w, std::move(opener));
}

// Leave handlers have their own list, so a window may have an opener without a handler, or the
// reverse.
void FamilyWindowRegistry::setLeave(FamilyWindow w, FamilyLeave leave) {
  for (auto& e : m_leaves)
    if (e.first == w) {
      e.second = std::move(leave);
      return;
    }
  m_leaves.emplace_back(w, std::move(leave));
}

void FamilyWindowRegistry::leave(FamilyWindow w, const LeaveRequest& why) const {
  for (const auto& e : m_leaves)
    if (e.first == w && e.second) e.second(why);
}

// The order matters: the handlers run first, while bindings and windows still exist, then the
// remaining bindings end, and only then do the windows close. The handlers get a request-free
// LeaveRequest, since no other device follows.
void FamilyWindowRegistry::leaveProfile() const {
  const LeaveRequest none;
  for (const auto& e : m_leaves)
    if (e.second) e.second(none);
  // Whatever still holds a binding of the closing session, reached by the registry or not, ends here.
  bindings().endAll(BindingEnd::ProfileClosed);
  // Goes by the openers, so a window that has only a leave handler is not closed here. A window
  // that was not created gives null, which is accepted.
  for (const auto& e : m_openers)
    closeWindowAndDialogs(startupWindows().window(familyWindowClassName(e.first)));
}

void closeWindowAndDialogs(QWidget* window) {
  if (!window) return;
  const QList<QWidget*> all = window->findChildren<QWidget*>();
  // findChildren lists a parent before its own children, so walking backwards closes nested
  // dialogs before the dialogs that own them, and the window itself last. Hidden ones are skipped,
  // so their close handlers do not run again.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->isWindow() && (*it)->isVisible()) (*it)->close();
  if (window->isVisible()) window->close();
}

bool FamilyWindowRegistry::has(FamilyWindow w) const {
  for (const auto& e : m_openers)
    if (e.first == w && e.second) return true;
  return false;
}

// Windows already open are left as they are. Until openers or a fallback are set again, open()
// answers NotBuiltYet for any real choice.
void FamilyWindowRegistry::clear() {
  m_openers.clear();
  m_leaves.clear();
  m_fallback = nullptr;
}

// Runs in a fixed order: a window that may refuse is asked, leave handlers run, old bindings end,
// conflicting windows close, the opener shows the device, and leftover bindings end. Only the
// first usable opener runs. Without one the fallback is tried, and after that the result is a
// message for the operator.
OpenResult FamilyWindowRegistry::open(const OpenRequest& req) const {
  OpenResult r;
  r.window = req.choice.window;
  if (req.choice.window == FamilyWindow::None || !req.device) {
    r.outcome = OpenOutcome::NothingOpens;
    return r;
  }
  for (const auto& e : m_openers)
    if (e.first == req.choice.window && e.second) {
      // What runs in the window opened and in those that close for it ends first, said, while they still show
      // the device it runs for: the close drops it without a word.
      const LeaveRequest why{&req};
      // May be null when the window has not been created; the steps on its bindings are then
      // skipped and the opener still runs.
      QWidget* target = startupWindows().window(familyWindowClassName(req.choice.window));
      auto* device = qobject_cast<TNetDevice*>(target);
      // Opening the device the window already holds is not a turn, so it is not asked and its
      // bindings are not ended at this stage.
      const bool turns = target && bindings().heldBy(target).address() != req.device->net_address;
      // A window that finishes its own exchange before it turns may also refuse to turn (the operator keeps
      // what it edits): it is asked first, and a refusal ends nothing and opens nothing, so that the window
      // stays whole on its device, its dialogs and exchanges with it.
      if (turns && device && device->bindingOutlivesLeave() && device->isVisible() &&
          !device->leaveDevice(*req.device)) {
        // Reported as Opened although the window still shows its former device; it is only brought
        // to the front.
        device->raise();
        device->activateWindow();
        r.outcome = OpenOutcome::Opened;
        return r;
      }
      // Runs even when the window stays on the same device; the handler can tell the cases apart
      // by the request it is given.
      leave(req.choice.window, why);
      for (FamilyWindow other : req.choice.closeFirst)
        if (other != req.choice.window) leave(other, why);
      // The window turns to another device: its bindings and those of its dialogs end before anything of the
      // turn runs, so that not even a wind-down frame of the former device's exchanges is sent.
      if (turns) {
        // The last argument is the binding to spare. A window whose binding outlives the leave
        // keeps it here, because it finishes its own exchange when the opener turns it; for other
        // windows nothing is spared.
        bindings().endHeldBy(target, BindingEnd::OtherDevice,
                             device && device->bindingOutlivesLeave() ? device->binding() : DeviceBinding{});
      }
      // A window that cannot stay open beside this one closes first (its close handler runs), its bindings
      // and those of its dialogs ended.
      for (FamilyWindow other : req.choice.closeFirst)
        if (QWidget* w = startupWindows().window(familyWindowClassName(other))) {
          // The target can be in this list itself. Its bindings were settled above, so only its
          // visible window is closed.
          if (w != target) bindings().endHeldBy(w, BindingEnd::OtherDevice);
          if (w->isVisible()) w->close();
        }
      // The opener must not change this registry, because it is called from inside the loop over
      // its entries.
      e.second(req);
      // The window now holds the device opened (or stayed on its own when its exchange would not let go): every
      // other binding held under it, or taken from one it held before, ends.
      if (target) bindings().endHeldBy(target, BindingEnd::OtherDevice, bindings().heldBy(target));
      r.outcome = OpenOutcome::Opened;
      return r;
    }
  // Serves any window that has no opener, and its own success is not checked.
  if (m_fallback) {
    m_fallback(req);
    r.outcome = OpenOutcome::Opened;
    return r;
  }
  r.outcome = OpenOutcome::NotBuiltYet;
  r.message = "Окно устройства " + common::cp1251ToUtf8(common::GetDeviceModelName(*req.device)) + " (" +
              familyWindowClassName(req.choice.window) + ") пока не реализовано.";
  return r;
}

// Built on first use, so other static objects may register windows whatever the order of
// initialisation.
FamilyWindowRegistry& familyWindows() {
  static FamilyWindowRegistry registry;
  return registry;
}

OpenResult openDeviceFromTree(DeviceTables& tables, std::int64_t itemData, const FamilyWindowRegistry& registry) {
  OpenResult r;
  // The range is checked before narrowing to 16 bits, where 65537 would turn into device id 1.
  // Other item data returns the default result without a message.
  if (itemData < 1 || itemData > 0xFFFF) return r;
  const std::uint16_t index = tables.FindDeviceIndexById(std::uint16_t(itemData));
  DeviceRecord* dev = tables.device(index);
  if (!dev) {
    r.outcome = OpenOutcome::NotFound;
    r.message = "Внутренняя ошибка";
    return r;
  }
  // The request lives on this stack frame and points into the device table, so an opener that
  // needs the data later must copy it.
  OpenRequest req;
  req.device = dev;
  req.index = index;
  req.choice = chooseDeviceWindow(*dev);
  return registry.open(req);
}

}  // namespace app
