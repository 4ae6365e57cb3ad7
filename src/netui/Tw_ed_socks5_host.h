// "Добавление хоста SOCKS5 :": the name and the gateway address of one SOCKS5 host.
#pragma once

#include <QDialog>
#include <functional>

#include "net/ConnectionRecord.h"

class QLineEdit;
class QPushButton;

namespace netui {

class Tw_ed_socks5_host : public QDialog {
  Q_OBJECT
 public:
  explicit Tw_ed_socks5_host(QWidget* parent = nullptr);

  // An error box (tests replace it).
  std::function<void(const QString& text)> error;
  void OkClick();

  // The address "OK" accepted; the opener takes the name from `host_name`.
  net::Ip4 address{};

  QLineEdit *host_name = nullptr, *host_ip = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;
};

}  // namespace netui
