// Message and question boxes of the device windows, with one sink that tests install instead of the boxes.
#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace devices {

struct DialogSink {
  // Every message box (icon, caption, text).
  std::function<void(QMessageBox::Icon, const QString& caption, const QString& text)> message;
  // Every question; true for Yes / OK.
  std::function<bool(const QString& caption, const QString& text)> question;
};
// Installs the sink (an empty sink brings the boxes back). The cuts the device bindings say are its messages
// too, as the windows' own.
void setDialogSink(DialogSink sink);

void showMessage(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text);
// Yes/No (or OK/Cancel with `okCancel`) question; true for Yes / OK. `secondDefault` makes No / Cancel the
// default button.
bool askQuestion(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
                 bool okCancel = false, bool secondDefault = false);

}  // namespace devices
