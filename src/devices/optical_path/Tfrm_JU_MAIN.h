// Tfrm_JU_MAIN: the optical path device window. Polls the device's unit list every second, shows one button
// per unit, opens a unit window per slot, closes the windows of units fallen silent, hands the units' state
// replies to their windows and the configuration replies to the transfer dialogs, and restarts the G.826
// statistics of every unit.
#pragma once

#include <array>
#include <functional>
#include <span>

#include <QPointer>

#include "app/session/TNetDevice.h"
#include "devices/optical_path/Tfrm_JU.h"
#include "devices/optical_path/UnitSlots.h"

class QAction;
class QGroupBox;
class QPushButton;
class QStatusBar;
class QTimer;

namespace devices::jupath {


class Tfrm_JU_MAIN : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_JU_MAIN(QWidget* parent = nullptr);
  ~Tfrm_JU_MAIN() override;

  void openFromTree(const common::DeviceRecord& record);
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;

  // The configuration windows seen from here: whether the editor or its read dialog is visible (a silent
  // unit's window stays while they are), closing the editor with this window, and the sinks of the read
  // (0x20) and write (0x40) replies.
  using TransferSink = std::function<void(std::span<const std::uint8_t>, const std::uint8_t* source)>;
  struct ConfigWindows {
    std::function<bool()> visible;
    std::function<void()> closeEditor;
    TransferSink readReply, writeReply;
  };
  static void setConfigWindows(ConfigWindows windows);

  const UnitSlots& unitSlots() const { return m_slots; }
  Tfrm_JU* unitWindow(int k) const { return m_windows[std::size_t(k)]; }
  QPushButton* unitButton(int k) const { return k == 0 ? BitBtn1 : BitBtn2; }
  QTimer* pollTimer() const { return Timer1; }

  void Timer1Timer();
  void Create_Form(int k);
  void G8261Click();

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  void destroyUnitWindow(int k);
  void showUnitButton(int k);

  UnitSlots m_slots;
  std::array<QPointer<Tfrm_JU>, 2> m_windows{};
  QGroupBox* GroupBox1 = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  QAction *G8261 = nullptr, *mExit = nullptr;
  QStatusBar* Status = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::jupath
