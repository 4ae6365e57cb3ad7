// Tfrm_JU_CONF: the unit configuration editor ("Конфигурация оптического тракта"), one window for one unit
// at a time, with its transfer dialogs Tfrm_JU_GetConf and Tfrm_JU_PutConf (the optical transfer machine on a
// 100 ms timer) and the apply question Tfrm_JU_APPLY_FORM. The control coupling lives in PathConfigForm; the
// window copies it into its widgets.
#pragma once

#include <array>
#include <functional>

#include <QDialog>
#include <QPointer>

#include "app/session/TNetDevice.h"
#include "devices/common/optical_transfer.h"
#include "devices/optical_path/PathConfigForm.h"

class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace devices::jupath {

class Tfrm_JU_MAIN;

// The modal results of the transfer dialogs besides Accepted (OK) and Rejected (Cancel).
constexpr int kPathModalAbort = 3;

// The read or write dialog.
class PathTransferDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PathTransferDialog(bool write, QWidget* parent = nullptr);

  common::Addr4 DeviceAddress() const { return m_address; }
  void setDeviceAddress(const common::Addr4& a) { m_address = a; }
  OpticalPathConfig record;  // the read reply, or the record to write

  // A 0x20 (read) or 0x40 (write) reply handed on by the optical path window.
  void HandlePacket(std::span<const std::uint8_t> data, const std::uint8_t* source);
  void Timer1Timer();
  const OpticalTransfer& transfer() const { return m_transfer; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool m_write;
  common::Addr4 m_address{};
  OpticalTransfer m_transfer;
  QProgressBar* m_progress = nullptr;
  QTimer* Timer1 = nullptr;
};

class Tfrm_JU_CONF : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_JU_CONF(QWidget* parent = nullptr);

  // Shows the editor for the unit of `slot` of `path` at `unit` (its FormShow reads the configuration).
  void openForUnit(Tfrm_JU_MAIN* path, int slot, const common::Addr4& unit);

  // The file names chosen by the operator (save or open); an empty name cancels. Tests replace it.
  using FileChooser = std::function<QString(bool save, const QString& title)>;
  static void setFileChooser(FileChooser chooser);

  PathTransferDialog* readDialog() const { return m_get; }
  PathTransferDialog* writeDialog() const { return m_put; }
  QDialog* applyDialog() const { return m_apply; }
  const PathConfigForm& form() const { return m_form; }

  void btGetEConfClick();
  void N3Click();
  void N6Click();
  void N7Click();
  void N8Click();

 protected:
  void FormShow() override;

 private:
  std::uint8_t equipment() const;
  void applyControls();
  void showRecord(const OpticalPathConfig& c);

  QPointer<Tfrm_JU_MAIN> m_path;
  int m_unitIndex = 0;
  PathConfigForm m_form;
  std::array<QCheckBox*, 4> chkE1{}, g704{}, crcIn{}, crcOut{};
  std::array<QRadioButton*, 4> hdb{}, ami{};
  QCheckBox *chk_Eth = nullptr, *chk_Eth_Filt = nullptr;
  QTabWidget* Page_E1 = nullptr;
  PathTransferDialog *m_get = nullptr, *m_put = nullptr;
  QDialog* m_apply = nullptr;
};

}  // namespace devices::jupath
