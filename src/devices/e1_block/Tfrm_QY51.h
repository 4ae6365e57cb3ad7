// Tfrm_QY51: the 16-stream E1 block (ЧЮ-51) window: the state of every installed E1 stream, their G.826 error
// performance, two Ethernet panels and the alarm indicator, polled every 800 ms on 0x2C0F; it opens the
// statistics window and the date/time dialog, restarts the G.826 counters, and passes the configuration
// transfer replies on to the transfer windows.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>

#include "app/session/TNetDevice.h"
#include "devices/e1_block/qy51_poll.h"
#include "devices/e1_block/qy51_stat_codec.h"
#include "devices/e1_block/qy51_state_codec.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;
class QWidget;

namespace devices::qy51 {

class Tfrm_QY51_State;
class Tfrm_QY51_SyncDateTime;

class Tfrm_QY51 : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_QY51(QWidget* parent = nullptr);
  ~Tfrm_QY51() override;

  // The tree's opener: closed first when shown, then address, name, number and Tag, shown and brought to the
  // front.
  void openFromTree(const common::DeviceRecord& record, std::uint16_t deviceIndex);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;

  // The configuration editor and its transfer windows come with a later piece of work: "Конфигурация..."
  // stays disabled until the editor registers here, and the read ("0" to "9") and write ("@" to "I", "P",
  // "Q") replies go to these sinks (none yet).
  using ConfigEditorHook = std::function<void(Tfrm_QY51&)>;
  static void setConfigEditorHook(ConfigEditorHook hook);
  using TransferSink = std::function<void(std::span<const std::uint8_t>, std::uint16_t port, const std::uint8_t* source)>;
  static void setTransferSinks(TransferSink read, TransferSink write);
  // Closes the editor: it goes with this window (its transfers take their replies through it, and an editor left
  // on one block while this window shows another would wait for them in vain).
  static void setConfigEditorCloser(std::function<void()> closer);

  int Tag = 0;                      // the device-table index
  std::uint16_t DeviceNumber = 0;   // the device's number (node id), which names its cache file
  const std::optional<Qy51BlockState>& blockState() const { return m_state; }
  Tfrm_QY51_State* stateWindow() const { return m_stateWindow; }
  Tfrm_QY51_SyncDateTime* dateWindow() const { return m_dateWindow; }
  const Qy51Poll& poll() const { return m_poll; }
  QTimer* pollTimer() const { return Timer1; }

  void Timer1Timer();
  void btnCfgClick();
  void btng826Click();
  void btnStateClick();
  void btnDateClick();

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void send(std::initializer_list<std::uint8_t> bytes);
  void sendBytes(std::span<const std::uint8_t> bytes);
  void writeHeaders();
  void fillG826Row(int stream);
  void setCell(QTableWidget* g, int row, int col, const QString& text, bool alarm = false);
  void updateWidgets();

  QLabel *lblColorL = nullptr, *lblColorR = nullptr;
  QPushButton *btnCfg = nullptr, *btng826 = nullptr, *btnState = nullptr, *btnDate = nullptr;
  QGroupBox *GroupBox5 = nullptr, *GroupBox6 = nullptr, *grpE1 = nullptr, *grpG826 = nullptr;
  QLabel *pnl4 = nullptr, *pnl5 = nullptr;
  std::array<QLabel*, 2> lbEthernet_Link{}, lbEthernetFilt{}, lbEthernetSpeed{};
  std::array<std::array<QLabel*, 4>, 2> lblEthCaptions{};
  QTableWidget *sg_E1 = nullptr, *sg_G826 = nullptr;
  QWidget* pnlMain = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTimer* Timer1 = nullptr;

  Qy51Poll m_poll;
  std::optional<Qy51BlockState> m_state;     // set by reply 1, cleared on show
  std::array<Qy51G826Counters, 16> m_g826{};
  Qy51EthState m_eth{};
  std::uint8_t m_received = 0;               // bits 0-3 replies 2-5, bit 4 reply 6
  std::uint8_t m_titleCountdown = 5;
  Tfrm_QY51_State* m_stateWindow = nullptr;
  Tfrm_QY51_SyncDateTime* m_dateWindow = nullptr;
};

}  // namespace devices::qy51
