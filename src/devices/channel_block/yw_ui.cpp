// The channel block windows' boxes, send and indicator helper.
#include "devices/channel_block/yw_ui.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

#include "devices/channel_block/yw_blocks.h"
#include "app/session/device_binding.h"

namespace devices::yw {

namespace {
// Keeps one shared set of box functions and one shared send hook, each a function-local static
// handed out by reference, so assigning through that reference changes what later callers get. A
// request has to pass the sender's binding before it reaches the hook; with the hook empty, the
// binding sends it itself.
QMessageBox::Icon qtIcon(YwIcon i) {
  switch (i) {
    case YwIcon::Information: return QMessageBox::Information;
    case YwIcon::Warning: return QMessageBox::Warning;
    case YwIcon::Error: return QMessageBox::Critical;
    case YwIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}
YwBoxes defaults() {
  YwBoxes b;
  b.ask = [](QWidget* owner, const QString& text, const QString& caption, YwIcon icon) {
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes;
  };
  b.tell = [](QWidget* owner, const QString& text, const QString& caption, YwIcon icon) {
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Ok, owner);
    box.exec();
  };
  b.saveFileName = [](QWidget* owner, const QString& title, const QString& filter) {
    return QFileDialog::getSaveFileName(owner, title, QString(), filter);
  };
  b.openFileName = [](QWidget* owner, const QString& filter) {
    return QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
  };
  return b;
}
}  // namespace

YwBoxes& ywBoxes() {
  static YwBoxes b = defaults();
  return b;
}
// Assigns into the same object, so references taken from ywBoxes() earlier stay valid and see the
// defaults again.
void ywResetBoxes() { ywBoxes() = defaults(); }

YwSend& ywSend() {
  static YwSend s;
  return s;
}

void ywSendFrom(const QObject* from, const common::Addr4& to, const std::vector<std::uint8_t>& request) {
  const app::DeviceBinding b = app::bindings().of(from);
  // Checked before the hook is looked at, so a replacement receives just the requests a live
  // binding covers. The others are dropped without telling the caller.
  if (!b.live() || !b.covers(to)) return;
  if (ywSend()) ywSend()(to, request);
  else b.sendTo(to, kYwPort, request);
}

void ywSetIndicator(QLabel* label, bool on) {
  label->setEnabled(on);
  label->setStyleSheet(on ? QStringLiteral("color: red; font-weight: bold;") : QString());
}

}  // namespace devices::yw
