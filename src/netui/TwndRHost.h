// "Удаленный хост": the external address, gateway and mask of one configured remote host.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "net/rhost_file.h"

class QLineEdit;
class QPushButton;

namespace netui {

// An address as the dialog reads it: four parts of digits 0..255 joined by dots, blanks around the whole;
// nothing for any other text ("300.1.2.3" is refused, never wrapped).
std::optional<net::Ip4> parseDottedAddress(const QString& text);
// The field's text: empty when the first byte is 0.
QString dottedAddressText(const net::Ip4& a);

class TwndRHost : public QDialog {
  Q_OBJECT
 public:
  explicit TwndRHost(QWidget* parent = nullptr);

  // The record the dialog edits; after "Ok" it holds the new values.
  net::RhostRecord record;
  // An error box (the settings window replaces it in tests).
  std::function<void(const QString& text)> error;

  void FormShow();
  void btnOkClick();

  QLineEdit* eIPext = nullptr;
  QLineEdit* eGateway = nullptr;
  QLineEdit* eNetMask = nullptr;
  QPushButton* btnOk = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace netui
