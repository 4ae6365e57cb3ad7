// The connection details dialog.
#include "netui/TdlgAdapterInfo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "net/ConnectionRecord.h"

namespace netui {
namespace {

// Turns a connection record into label and value pairs and shows them in a read-only two-column
// table. connectionInfoRows() picks the rows by link kind and needs no window; the dialog knows
// nothing of records and displays whatever setRows() is given. The caller joins the two.
QString adapterIp4(const net::Ip4& a) { return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }
// Record texts are CP1251 bytes, so they pass through UTF-8 before Qt gets them; used directly,
// Cyrillic names would come out garbled.
QString text(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }

}  // namespace

std::vector<std::pair<QString, QString>> connectionInfoRows(const net::ConnectionRecord& rec) {
  std::vector<std::pair<QString, QString>> rows;
  switch (rec.kind) {
    case net::kLinkDialup: {
      const bool up = rec.state == net::kStateOpen;
      auto addr = [up](const net::Ip4& a) {
        return up ? adapterIp4(a) + QStringLiteral(" (соединение активно)") : QStringLiteral(" 0.0.0.0 (соединение неактивно)");
      };
      rows.push_back({QStringLiteral("Имя соединения: "), text(rec.text)});
      rows.push_back({QStringLiteral("IP адрес устройства: "), addr(rec.pppServer)});
      rows.push_back({QStringLiteral("IP адрес компьютера: "), addr(rec.pppLocal)});
      break;
    }
    case net::kLinkEthernet:
    case net::kLinkSimulated: {
      const auto& m = rec.mac;
      rows.push_back({QStringLiteral("Имя адаптера: "), text(rec.text)});
      rows.push_back({QStringLiteral("Дескриптор: "), text(rec.linkName)});
      rows.push_back({QStringLiteral("MAC адрес: "),
                      QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5])});
      rows.push_back({QStringLiteral("IP адрес: "), adapterIp4(rec.ip)});
      rows.push_back({QStringLiteral("Маршрутизатор по умолчанию: "), adapterIp4(rec.gateway)});
      rows.push_back({QStringLiteral("Маска подсети: "), adapterIp4(rec.mask)});
      break;
    }
    // Other kinds give an empty list, which setRows() turns into an empty table.
    default: break;
  }
  return rows;
}

TdlgAdapterInfo::TdlgAdapterInfo(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgAdapterInfo"));
  setWindowTitle(QStringLiteral("Информация о подключении"));
  setWindowFlag(Qt::FramelessWindowHint);
  sgInfo = new QTableWidget(0, 2, this);
  sgInfo->setObjectName(QStringLiteral("sgInfo"));
  sgInfo->horizontalHeader()->hide();
  sgInfo->verticalHeader()->hide();
  sgInfo->setShowGrid(false);
  sgInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgInfo->setColumnWidth(0, 170);
  // Both columns take 520 of the 540 pixels set below, which leaves 20 for the margins and the
  // frame.
  sgInfo->setColumnWidth(1, 350);
  // The vertical header sets the row height even while hidden.
  sgInfo->verticalHeader()->setDefaultSectionSize(16);
  Button1 = new QPushButton(QStringLiteral("Ok"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(sgInfo);
  lay->addWidget(Button1, 0, Qt::AlignHCenter);
  resize(540, 160);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TdlgAdapterInfo::setRows(const std::vector<std::pair<QString, QString>>& rows) {
  // The row count comes first, because setItem() needs an existing row. A shorter list also drops
  // the surplus rows of the previous one. The table owns the items and deletes those it replaces.
  sgInfo->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    sgInfo->setItem(r, 0, new QTableWidgetItem(rows[std::size_t(r)].first));
    sgInfo->setItem(r, 1, new QTableWidgetItem(rows[std::size_t(r)].second));
  }
}

}  // namespace netui
