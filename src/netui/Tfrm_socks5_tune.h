// "Настройка подключения к серверу SOCKS5": the name, server address and port, user name and password of a new
// SOCKS5 link, checked in order before the dialog closes with OK.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "net/ConnectionRecord.h"

class QLineEdit;
class QPushButton;

namespace netui {

// A typed address: four parts of digits 0..255 joined by dots, blanks around the whole; nothing otherwise.
std::optional<net::Ip4> parseSocks5Address(const QString& text);

class Tfrm_socks5_tune : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_socks5_tune(QWidget* parent = nullptr);

  // Boxes titled with the dialog's caption (tests replace them): an error, and an OK/Cancel warning (true: OK).
  std::function<void(const QString& text)> error;
  std::function<bool(const QString& text)> warning;

  // Empties the edits (the port shows "1080") and what the dialog holds.
  void Socks5TuneResetFields();
  void Button2Click();  // "Ok"

  // What "Ok" accepted.
  QString connectionName, user, password;
  net::Ip4 server{};
  std::uint16_t port = 0;

  QLineEdit *ed_con_name = nullptr, *ed_ip = nullptr, *ed_port = nullptr, *ed_user = nullptr, *ed_pwd1 = nullptr,
            *ed_pwd2 = nullptr;
  QPushButton *Button2 = nullptr, *Button1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace netui
