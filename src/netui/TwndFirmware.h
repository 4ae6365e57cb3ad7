// "Обновление ПО": writes a firmware image into a device (most families) with the generic procedure.
#pragma once

#include <cstdint>
#include <functional>

#include "app/session/TNetDevice.h"
#include "netui/firmware_upgrade.h"
#include "app/session/device_binding.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace netui {

class TwndFirmware : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TwndFirmware(QWidget* parent = nullptr);
  ~TwndFirmware() override;

  // The opener's fields (before it shows the window). While an upload runs another target is refused with a
  // box (false): every frame of the upload is sent to the target, so a new one would take the rest of the image.
  bool setTarget(const FwTarget& t);
  const FwTarget& target() const { return m_up.target; }
  // The one way every entry point opens the window for a device: while an upload runs, the same device brings
  // the window to the front and another one is refused with a box (false, nothing changes); otherwise the
  // window closes when `closeFirst` and shown, takes the target and caption, and shows.
  bool openFor(const FwTarget& t, const QString& caption, bool closeFirst);
  // Whether an upload is under way (its timer runs).
  bool uploading() const { return m_up.timerOn(); }
  // Ends a running upload and says why (the profile's session closing); nothing when none runs.
  void endUpload(const QString& why);
  // Opened from a device's window for that device: the window's binding is the upload's, so the upload ends,
  // said, and this window closes when that window turns to another device or the profile closes.
  void followOwner(const app::DeviceBinding& owner);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;

  void FormShow();
  void FormClose();
  void btnOpenCpuClick();
  // Reads the header of the file named in edtCPU_File and fills the labels (the file choice's second half).
  void showFileHeader();
  void btnUpgradeCPUClick();
  void btnCancelClick();
  void tmrSendTimer();
  void chkAutoProgClick();
  void chkGroupProgClick();
  void FwUpdateGroupOption();

  FwUpgrade& upgrade() { return m_up; }

  // The rack's send for a rack unit (filled by the rack family; empty: rack units cannot be written yet).
  std::function<void(const std::array<std::uint8_t, 4>& address, const std::vector<std::uint8_t>& frame)> Yq47SendRequest;
  // Questions and messages (tests replace them): confirm returns true for Yes / OK.
  std::function<bool(const QString& caption, const QString& text)> confirm;
  std::function<void(const QString& caption, const QString& text, bool error)> message;
  std::function<QString()> chooseFile;  // the open dialog; empty result: nothing chosen

  QLineEdit* edtCPU_File = nullptr;
  QPushButton* btnOpenCpu = nullptr;
  QProgressBar* pbUpload = nullptr;
  QLabel *lblSW_ver = nullptr, *lblHW_ver = nullptr, *lblCRC = nullptr, *lblType = nullptr, *lblProgress = nullptr;
  QLabel *lblCurHW_ver = nullptr, *lblCurSW_ver = nullptr;
  QLabel *lblTotal = nullptr, *lblElapsed = nullptr, *lblLeft = nullptr;
  QPushButton *btnCancel = nullptr, *btnUpgradeCPU = nullptr;
  QCheckBox *chkAutoProg = nullptr, *chkGroupProg = nullptr;
  QTimer* tmrSend = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void syncState();
  void notice(FwNotice n, std::uint16_t block);

  FwUpgrade m_up;
};

}  // namespace netui
