#include "devices/e1_board/e1_board_windows.h"

#include <QElapsedTimer>
#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/packet_routing.h"
#include "common/cp1251.h"
#include "app/session/device_binding.h"
#include "devices/common/device_send.h"
#include "devices/e1_board/LysEditorBase.h"
#include "devices/e1_board/TLYS62_Form.h"
#include "devices/e1_board/TLYS74_Form_Confer.h"
#include "devices/e1_board/TLYS_Conf_V35.h"
#include "devices/e1_board/TLYS_Config_Form.h"
#include "devices/e1_board/TLYS_Form2.h"
#include "devices/e1_board/TLYS_FormErr.h"
#include "devices/e1_board/TLYS_Form_Confer.h"

namespace devices::lys {

namespace {

std::uint64_t nowMs() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return std::uint64_t(t.elapsed());
}

QPointer<TLYS_Config_Form>& fourE1() {
  static QPointer<TLYS_Config_Form> w;
  return w;
}
QPointer<TLYS62_Form>& twoE1() {
  static QPointer<TLYS62_Form> w;
  return w;
}

// Both editors' links send through the binding of the editor shown for the board.
LysLink::Sender sender() {
  return [](const common::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> d) {
    for (QObject* e : {static_cast<QObject*>(fourE1().data()), static_cast<QObject*>(twoE1().data())})
      if (e && app::bindings().heldBy(e).covers(a)) {
        devices::sendToDevice(e, a, port, d);
        return;
      }
  };
}

void registerSink(LysEditorBase* w, const char* name) {
  app::packetWindows().add(name, w);
  QObject::connect(w, &QObject::destroyed, [w, name] { app::packetWindows().remove(name, w); });
}

void open(const app::OpenRequest& r) {
  if (!r.device) return;
  // A write under way ends on its board, said, before the close drops the rest of it (also when the same board
  // is opened again: it is read afresh).
  for (LysEditorBase* e : {static_cast<LysEditorBase*>(fourE1().data()), static_cast<LysEditorBase*>(twoE1().data())})
    if (e) e->leaveBoard(r.device->net_address);
  // An editor of another board sends nothing more to it, not even the end of its error reception.
  for (QObject* e : {static_cast<QObject*>(fourE1().data()), static_cast<QObject*>(twoE1().data())})
    if (e && app::bindings().heldBy(e).address() != r.device->net_address)
      app::bindings().endHeldBy(e, app::BindingEnd::OtherDevice);
  TPl().StopErrorReception();
  TPl62().StopErrorReception();
  if (fourE1() && fourE1()->isVisible()) fourE1()->close();
  if (twoE1() && twoE1()->isVisible()) twoE1()->close();
  LysEditorBase* editor = nullptr;
  if (r.choice.window == app::FamilyWindow::TLYS62_Form) editor = twoE1();
  else editor = fourE1();
  if (!editor) return;
  const std::string name = common::cp1251ToUtf8(r.device->nameText());
  editor->openFor(r.device->net_address, name, r.choice.hwWord.value_or(r.device->hw_version),
                  r.choice.swWord.value_or(r.device->sw_version));
}

// The registry's leave step of both editors: a write under way ends on its board, said, before the editors
// close for the board opened next (or for the profile's close).
void leave(const app::LeaveRequest& r) {
  for (LysEditorBase* e : {static_cast<LysEditorBase*>(fourE1().data()), static_cast<LysEditorBase*>(twoE1().data())}) {
    if (!e) continue;
    if (r.next && r.next->device) e->leaveBoard(r.next->device->net_address);
    else e->endWrite(QStringLiteral("профиль закрыт"));
  }
}

}  // namespace

LysLink& TPl() {
  static LysLink link(Family::FourE1, nowMs, sender());
  return link;
}

LysLink& TPl62() {
  static LysLink link(Family::TwoE1, nowMs, sender());
  return link;
}

void ProvideE1BoardWindows() {
  app::startupWindows().provide("TLYS_Config_Form", [] {
    auto* w = new TLYS_Config_Form(TPl());
    LysDialogs d;
    d.errors = new TLYS_FormErr(Family::FourE1, w);
    d.checksum = new TLYS_Form2(w);
    d.conference = new TLYS_Form_Confer(w);
    d.conference->bind(&TPl().model().controls);
    w->setDialogs(d);
    w->setGroupWindow(new TLYS74_Form_Confer(w));
    w->setV35Window(new TLYS_Conf_V35(w));
    registerSink(w, "TLYS_Config_Form");
    fourE1() = w;
    app::familyWindows().set(app::FamilyWindow::TLYS_Config_Form, open);
    app::familyWindows().setLeave(app::FamilyWindow::TLYS_Config_Form, leave);
    return static_cast<QWidget*>(w);
  });
  app::startupWindows().provide("TLYS62_Form", [] {
    auto* w = new TLYS62_Form(TPl62());
    LysDialogs d;
    d.errors = new TFormErr62(w);
    d.checksum = new TLYS_Form2(w);
    d.conference = new TForm_confer62(w);
    d.conference->bind(&TPl62().model().controls);
    w->setDialogs(d);
    registerSink(w, "TLYS62_Form");
    twoE1() = w;
    app::familyWindows().set(app::FamilyWindow::TLYS62_Form, open);
    app::familyWindows().setLeave(app::FamilyWindow::TLYS62_Form, leave);
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::lys
