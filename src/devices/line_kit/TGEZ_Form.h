// TGEZ_Form: "KY_Control", the window of a КЮ board (type 7) and the chain of line modems and
// regenerators behind it: one button per device (glyph, caption, hint; line B in a second column), the
// info windows, "Пуск G.826 всех устройств", traffic counters in the status bar and the exchange log
// (switch "-log"). The session receive thread hands it ports 0x2700-0x27FE while it is shown.
#pragma once

#include <functional>
#include <map>

#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include "app/session/TNetDevice.h"
#include "devices/line_kit/kit_exchange.h"
#include "devices/line_kit/kit_settings.h"

class QAction;
class QFrame;
class QMenu;
class QScrollBar;
class QStatusBar;
class QTimer;

namespace devices::kit {

class TGEZ_wndInfo;
class TGEZ_dlgWrite;

// A device's button on the panel.
class KitDeviceButton : public QPushButton {
  Q_OBJECT
 public:
  KitDeviceButton(TDevice& device, QWidget* parent);
  TDevice& device() const { return m_device; }

 private:
  TDevice& m_device;
};

class TGEZ_Form : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TGEZ_Form(QWidget* parent = nullptr);
  ~TGEZ_Form() override;

  // The tree's opener (Reopen): the same board is brought to the front, another is closed first.
  void openFromTree(const common::DeviceRecord& record);
  // A configuration write under way in a device of the kit ends there (nothing more of it is sent) and a box
  // says why and that the device may be half-written; nothing while hidden or no write runs. The tree's opener
  // and the profile's close run it before the window closes, whose close drops the write.
  void endWrites(const QString& why);
  // The chain's devices whose configuration write runs now (their captions); none while the window is hidden.
  QStringList writingDevices();
  // "Запись конфигурации в устройство [..] платы КЮ [..], адрес: [..] прервана: <why>. Конфигурация устройства
  // могла быть записана не полностью" (without the closing period).
  QString writeCutText(const QStringList& cut, const QString& why) const;
  // LineKitRxPut: session receive thread.
  void sinkPut(std::uint16_t port, const app::Addr4& source, std::uint16_t length, const std::uint8_t* data) override;

  KitExchange& exchange() { return m_exchange; }
  KitDeviceButton* buttonOf(const TDevice& d) const;
  TGEZ_wndInfo* infoWindowOf(const TDevice& d) const;
  std::uint32_t KitFlags() const { return m_flags(); }
  const KitSettings& settings() const { return m_settings; }

  // Tests and the program: the new-device message (true to go on; `suppress` = its check box).
  static std::function<bool(QWidget* owner, bool& suppress)>& newDeviceSeam();

  void TimerReqTimer();
  void GEZ_TimerBufGetTimer();
  void mG826fileClick();
  void deviceClick(TDevice& d);
  // Restart of a device with the guard of the settings; refused with a message while it is unset.
  bool restartDevice(TDevice& d);
  // The info window's "Конфигурация...": the device's editor to the front, or a new one when no other
  // device is being configured.
  void openEditor(TDevice& d);
  // The write dialog of the module's editors, made at the first write and kept (with the file names chosen).
  TGEZ_dlgWrite* writeDialog();

  QTimer* TimerReq = nullptr;
  QTimer* GEZ_TimerBufGet = nullptr;

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  std::uint32_t& m_flags() const { return const_cast<KitExchange&>(m_exchange).kitFlags(); }
  void FormClose();
  void setupExchange();
  void layoutButtons();
  void refreshViews();
  void RefreshDesktop();
  void arrange(int mode);
  void arrangementClick(QAction* a);
  int arrangement() const;
  bool newDeviceQuestion();

  KitExchange m_exchange;
  KitSettings m_settings;
  std::map<const TDevice*, KitDeviceButton*> m_buttons;
  std::map<const TDevice*, QPointer<TGEZ_wndInfo>> m_info;
  QAction *mG826file = nullptr, *mExit = nullptr, *mCascade = nullptr, *mVert = nullptr, *mHoriz = nullptr;
  QFrame* cbButtons = nullptr;
  QWidget* panButtons = nullptr;
  QScrollBar* sbButtons = nullptr;
  QStatusBar* Status = nullptr;
  bool m_closing = false;
  QPointer<TGEZ_dlgWrite> m_writeDialog;
};

// Registers TGEZ_Form with the start-up table (place 4) and the tree's opener (type 7).
void ProvideLineKitWindows();

}  // namespace devices::kit
