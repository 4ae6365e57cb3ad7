// Tfrm_JU21: the optical ring terminal (ЯУ-21/22) window: mode and automatic laser shutdown, two optical port
// panels with their SFP information, two Ethernet panels, the E1 and G.826 grids and the alarm indicator,
// polled every 250 ms on 0x2C0B. It commands the stream loopbacks, the laser and the G.826 restart, opens the
// statistics window, and passes the configuration transfer replies on to the transfer dialogs.
#pragma once

#include <array>
#include <functional>
#include <span>

#include "app/session/TNetDevice.h"
#include "devices/optical_ring/RingPoll.h"
#include "devices/optical_ring/ring_codec.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QToolButton;

namespace devices::ring {

class Tfrm_JU21_State;

class Tfrm_JU21 : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_JU21(QWidget* parent = nullptr);
  ~Tfrm_JU21() override;

  // The tree's opener: closed first when shown, then address and name, shown and brought to the front.
  void openFromTree(const common::DeviceRecord& record);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;

  // The configuration editors and their transfer dialogs come with later work: "Конфигурация..." stays
  // disabled until `open` is set (called with ring = the terminal works in ring mode). `closeEditors` closes
  // both editors: before one is opened (the two edit one working copy, and an editor left open for another
  // terminal would write it there) and with this window (the editors' replies come through it). The read
  // ("0" to "2") and write ("@" to "B", "P") replies go to the sinks.
  struct ConfigHooks {
    std::function<void(Tfrm_JU21&, bool ring)> open;
    std::function<void()> closeEditors;
  };
  static void setConfigHooks(ConfigHooks hooks);
  using TransferSink = std::function<void(std::span<const std::uint8_t>, std::uint16_t port, const std::uint8_t* source)>;
  static void setTransferSinks(TransferSink read, TransferSink write);

  const RingState& ringState() const { return m_state; }
  Tfrm_JU21_State* stateWindow() const { return m_stateWindow; }
  QTimer* pollTimer() const { return Timer1; }

  void Timer1Timer();
  void btnCfgClick();
  void btng826Click();
  void btnStateClick();
  void btnLaserOnClick();
  // The press on sg_E1: remembers the cell; true when the loopback menu is offered (right button, column 6,
  // a stream switched on and not reserved), with the item that fits made visible.
  bool sg_mapper1MouseDown(Qt::MouseButton button, int row, int column);
  void mniE1_LoopbOnClick();
  void mniE1_LoopbOffClick();
  void btn_info1Click();
  void btn_info2Click();
  void pnl_info1Click();
  void pnl_info2Click();

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sendRing(std::span<const std::uint8_t> bytes);
  void setCell(QTableWidget* g, int row, int col, const QString& text, int mark = -1);
  void sfpClick(int port);
  void sfpClose(int port);
  void takeSfp(std::span<const std::uint8_t> p);
  void laserTexts();

  QWidget* pnlColor = nullptr;
  QLabel *lblColorL = nullptr, *lblColorR = nullptr, *lbl_mode = nullptr, *lbl_status_laser = nullptr;
  QPushButton *btnCfg = nullptr, *btng826 = nullptr, *btnState = nullptr, *btnLaserOn = nullptr;
  std::array<QGroupBox*, 2> portBox{}, ethBox{};
  std::array<QLabel*, 2> portPanel{}, portModeCaption{}, lblA_Type{}, portStatusCaption{}, lblA_Status{},
      lblA_StatusA{};
  std::array<QToolButton*, 2> btn_info{};
  std::array<QWidget*, 2> pnl_info{};
  std::array<QPlainTextEdit*, 2> mmo_info{};
  std::array<QLabel*, 2> ethPanel{}, lbEthernet_Link{}, lbEthernetFilt{}, lbEthernetSpeed{};
  std::array<std::array<QLabel*, 4>, 2> ethCaptions{};
  QWidget* pnlMain = nullptr;
  QGroupBox *grpE1 = nullptr, *grpG826 = nullptr;
  QTableWidget *sg_E1 = nullptr, *sg_G826 = nullptr;
  QMenu* pmE1loopb = nullptr;
  QAction *mniE1_LoopbOn = nullptr, *mniE1_LoopbOff = nullptr;
  QTimer* Timer1 = nullptr;

  RingState m_state;
  RingPoll m_poll;
  int m_menuColumn = 0, m_menuRow = 0;
  Tfrm_JU21_State* m_stateWindow = nullptr;
};

}  // namespace devices::ring
