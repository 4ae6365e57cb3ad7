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

// Four parts of digits 0..255 joined by dots, blanks around the whole; nothing for any other text (a part past
// 255 is refused, never wrapped).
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
