// "Информация о подключении": the details of one connection as label and value rows.
#pragma once

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class QPushButton;
class QTableWidget;

namespace net {
struct ConnectionRecord;
}

namespace netui {

// The rows shown for a connection: a dial-up link (kind 1), an Ethernet or simulated link (2, 5); empty for
// the other kinds (their details belong to their own dialogs).
std::vector<std::pair<QString, QString>> connectionInfoRows(const net::ConnectionRecord& rec);

class TdlgAdapterInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgAdapterInfo(QWidget* parent = nullptr);
  void setRows(const std::vector<std::pair<QString, QString>>& rows);
  QTableWidget* sgInfo = nullptr;
  QPushButton* Button1 = nullptr;
};

}  // namespace netui
