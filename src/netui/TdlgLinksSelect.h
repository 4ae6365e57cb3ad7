// "Доступные подключения": the links that can be added (adapters, phone-book entries and the fixed
// candidates), several at a time.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "net/ConnectionRecord.h"

class QListWidget;
class QPushButton;

namespace netui {

class TdlgLinksSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgLinksSelect(QWidget* parent = nullptr);

  // Builds the candidate table at each activation.
  std::function<std::vector<net::ConnectionRecord>()> candidatesSource;
  // Adds the chosen candidates, in list order.
  std::function<void(const std::vector<net::ConnectionRecord>&)> addChosen;

  const std::vector<net::ConnectionRecord>& candidates() const { return m_candidates; }

  void FormActivate();
  void OKBtnClick();
  void SelListDblClick();

  QListWidget* SelList = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::vector<net::ConnectionRecord> m_candidates;  // list index = candidate index
};

}  // namespace netui
