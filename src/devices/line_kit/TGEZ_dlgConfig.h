// TGEZ_dlgConfig: the configuration editor of one device of the line path kit. It shows the device's
// working copy as controls (LT/NT, port choice, E1 and Ethernet/V.35 options, channel count, the mapper
// grid; for a ЖОЛ-7 its one option), reads it from the device when it opens, and creates, opens, saves,
// writes (with verification) and restarts. The rules on the image are kit_config_form's.
#pragma once

#include <functional>

#include <QGroupBox>
#include <QWidget>

#include "devices/line_kit/kit_device.h"
#include "devices/line_kit/kit_image.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QScrollBar;
class QStatusBar;
class QTableWidget;

namespace devices::kit {

class KitExchange;

// A titled group of radio items with an item index.
class KitRadioGroup : public QGroupBox {
 public:
  KitRadioGroup(const char* name, const QString& title, const QStringList& items, QWidget* parent);
  int itemIndex() const;
  void setItemIndex(int i);  // without the click action
  void setItems(const QStringList& items);
  std::function<void(int)> onClick;

 private:
  std::vector<QRadioButton*> m_items;
};

class TGEZ_dlgWrite;

class TGEZ_dlgConfig : public QWidget, public KitConfigUi {
 public:
  TGEZ_dlgConfig(TDevice& device, KitExchange& exchange, std::function<bool(TDevice&)> restart,
                 QWidget* parent = nullptr);
  ~TGEZ_dlgConfig() override;
  TDevice* Device() const { return m_device; }
  // The device leaves the chain: the editor forgets it and goes.
  void deviceReleased();

  // The module's write dialog, which keeps the file names chosen from one write to the next (given by the
  // main window; without it the editor keeps one of its own).
  std::function<TGEZ_dlgWrite*()> writeDialog;

  // The open and save dialogs (a seam for tests; empty: the file dialogs).
  static std::function<QString(bool save, const QString& title, const QString& dir)>& fileChooser();

  void FormShow();
  void mNewClick();
  void mOpenClick();
  void mSaveClick();
  void mReadClick();
  void ReadCfg();
  void mWriteClick();
  void mResetClick();
  void mClearMapperClick();
  void rbLTClick();
  void rbNTClick();
  void sbChanChange();
  void cbBLockClick();
  void rgPortClick();
  void sgMapClick(int row, int column);
  void showImage();

  // KitConfigUi
  void box(Box kind, const std::string& text) override;
  void status(const std::string& text) override;
  void progressStep() override;
  void progressReset() override;
  void transferDone(bool afterWrite) override;
  void transferFailed(bool write) override;
  void restartAction() override { mResetClick(); }
  void dipConfig(std::uint8_t dip) override;

  QAction *mNew = nullptr, *mOpen = nullptr, *mSave = nullptr, *mClose = nullptr, *mRead = nullptr,
          *mWrite = nullptr, *mReset = nullptr, *mClearMapper = nullptr;
  QAction *mE1_DSLA_Ethernet_DSLB = nullptr, *mE1_DSLA_B = nullptr, *mEthernet_DSLA = nullptr,
          *mE1_DSLA_2E1_DSLB = nullptr;
  QMenu *mFile = nullptr, *mDevice = nullptr, *mMapper = nullptr;
  QGroupBox *gbJOL7 = nullptr, *gbModem = nullptr, *gbMode = nullptr, *gbE1 = nullptr, *gbE1_2 = nullptr,
            *gbEth = nullptr;
  QCheckBox *cbDeact = nullptr, *cbBLock = nullptr, *cbEth0 = nullptr, *cbEth1 = nullptr;
  KitRadioGroup *rgPort = nullptr, *rgCRC4 = nullptr, *rgCode = nullptr, *rgMode = nullptr, *rgCRC4_2 = nullptr,
                *rgCode_2 = nullptr, *rgMode_2 = nullptr;
  QRadioButton *rbLT = nullptr, *rbNT = nullptr;
  QScrollBar* sbChan = nullptr;
  QLabel *lbChanA = nullptr, *lbChanACnt = nullptr, *lbChanB = nullptr, *lbChanBCnt = nullptr, *lbEthernet = nullptr,
         *lbEthernetCnt = nullptr;
  QTableWidget* sgMap = nullptr;
  QProgressBar* Progress = nullptr;
  QStatusBar* Status = nullptr;
  std::uint8_t CurrentCellValue = 255;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  bool ask(const QString& caption, const QString& text, bool noDefault = false);
  QString chooseFile(bool save, const QString& title);
  void enableControls(bool on);
  void refillGrid();
  void setCountLabels();
  void applyTemplate(int which);
  void setBit(std::size_t byte, std::uint8_t bit, bool on);
  KitImageKind kind() const;
  bool isJol7() const { return m_device && m_device->DeviceKind == 0x40; }
  TDevice* m_device;
  KitExchange& m_exchange;
  std::function<bool(TDevice&)> m_restart;
  QString m_lastOpened;
  TGEZ_dlgWrite* m_ownWrite = nullptr;
  bool m_showing = false;  // the controls are being set from the image: their actions stay still
};

}  // namespace devices::kit
