// "Обновление ПО платы": writes a processor image into the site controller board on port 11269. The site
// controller window opens it modally and hands it the replies (ZtFirmwareOnReply).
#pragma once

#include <functional>

#include <QDialog>

#include "netui/firmware_upgrade.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace netui {

class TZT_wndFirmware : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_wndFirmware(QWidget* parent = nullptr);

  // The opener's fields.
  std::array<std::uint8_t, 4> DeviceAddress{};
  std::uint16_t TypeWord = 18;
  std::uint16_t HardwareWord = 0;

  void FormShow();
  void FormClose();
  void btnOpenClick();
  void showFileHeader();
  void btnUpgradeClick();
  void btnCancelClick();
  void tmrSendTimer();

  ZtFwUpgrade& upgrade() { return m_up; }
  // The activate burst after an upload is still leaving (its sends follow 200 ms apart).
  bool activating() const { return m_activatePending > 0; }

  std::function<bool(const QString& caption, const QString& text)> confirm;
  std::function<void(const QString& caption, const QString& text, bool error)> message;
  std::function<QString()> chooseFile;
  // Sends one request to the board (SendToNode on 11269 unless a test replaces it).
  std::function<void(const std::vector<std::uint8_t>&)> send;

  QLineEdit* edtFile = nullptr;
  QPushButton *btnOpen = nullptr, *btnUpgrade = nullptr, *btnCancel = nullptr;
  QProgressBar* pbUpload = nullptr;
  QLabel *lblSW_ver = nullptr, *lblHW_ver = nullptr, *lblCRC = nullptr, *lblType = nullptr, *lblProgress = nullptr;
  QLabel *Label1 = nullptr, *lbPages = nullptr;
  QTimer* tmrSend = nullptr;
  // Escape and the modal loop's end close the window through done(), which sends no close event: the upload
  // stops there too, so a hidden window never goes on sending to the board.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  friend void ZtFirmwareOnReply(TZT_wndFirmware* w, const std::uint8_t* data, std::size_t length,
                                std::uint16_t port, const std::uint8_t* source);
  void syncState();

  ZtFwUpgrade m_up;
  int m_activatePending = 0;
};

// The site controller window's hand-over of a reply whose first byte is 'p' while this window is visible; acts
// only on port 11269 from the window's device.
void ZtFirmwareOnReply(TZT_wndFirmware* w, const std::uint8_t* data, std::size_t length, std::uint16_t port,
                       const std::uint8_t* source);

}  // namespace netui
