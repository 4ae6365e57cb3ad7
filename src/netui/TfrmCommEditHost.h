// The COM host editor: the device label, the dial string and the device's network address, checked in order
// before the dialog closes with OK. The opener sets the caption and the three edits.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "net/ConnectionRecord.h"

class QLineEdit;
class QPushButton;

namespace netui {

// "%d.%d.%d.%d" as four decimal numbers (a sign allowed, text after the fourth ignored), each taken modulo
// 256; nothing when the text does not start with four such numbers.
std::optional<net::Ip4> parseCommHostAddress(const QString& text);

class TfrmCommEditHost : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCommEditHost(QWidget* parent = nullptr);

  // Owner-less information box (an empty caption: the system's own); tests replace it.
  std::function<void(const QString& caption, const QString& text)> information;

  // Sets the caption and the edits.
  void prepare(const QString& caption, const QString& label, const QString& dial, const QString& address);
  void btnOKClick();  // "Применить"

  net::Ip4 address{};  // what "Применить" accepted

  QLineEdit *edtLabel = nullptr, *edtDialString = nullptr, *edtIPAddr = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

}  // namespace netui
