// The wait dialog of the local device search: ten passes a second, each sending the opening hello on every
// open Ethernet link; it closes itself after the last pass, or at once with "Cancel".
#pragma once

#include <QDialog>
#include <functional>

class QPushButton;
class QTimer;

namespace netui {

class TdlgEthFind : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgEthFind(QWidget* parent = nullptr);
  // One search pass (the settings window sends the hellos).
  std::function<void()> sendPass;
  int passesLeft() const { return m_passes; }

  void FormShow();
  void Timer1Timer();
  QPushButton* CancelBtn = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  int m_passes = 0;
};

}  // namespace netui
