// TwndHN45_main: the gateway family's state window (ХН-45, ХН-47, ЯИ-08). It polls the state, the link table
// and each link's status on the type's service port every 200 ms tick while shown (GwStatePoll) and draws the
// overview, the E1 and adaptive-clock grids and the link grid. "Конфигурация..." opens the configuration
// editor through a hook, and stays disabled while no editor is installed.
#pragma once

#include <array>
#include <functional>

#include <QPointer>

#include "app/session/TNetDevice.h"
#include "common/DeviceRecord.h"
#include "devices/tdm_gateway/gw_state_codec.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWidget;

namespace devices::gw {

class TwndHN45_Link_ext;
class TwndHNAdaptGraph;

class TwndHN45_main : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TwndHN45_main(QWidget* parent = nullptr);
  ~TwndHN45_main() override;

  // The tree opener: address, name, type and the version words (already in host order).
  void openFromTree(const common::DeviceRecord& record, std::uint16_t type, std::uint16_t hw, std::uint16_t sw);
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void tmrMainTimer();

  // The configuration editor (installed by the editor's family code); replies of the block protocol go there.
  using ConfigHook = std::function<void(TwndHN45_main&)>;
  using BlockSink = std::function<void(std::span<const std::uint8_t>)>;
  static void setConfigHook(ConfigHook hook, BlockSink blockSink);
  // Both transfers stop the poll and start it again in every outcome.
  void stopPoll();
  void startPoll();

  // The grids' menus: "Статистика" of a link or an E1 port, "График", "График(сред.)", "График(мин.)".
  void openLinkStats(int link);
  void openAdaptStats(int port);
  void addGraphTrace(int index, std::uint8_t kind, int n, bool minimum);
  TwndHN45_Link_ext* linkStatsWindow() const;
  TwndHN45_Link_ext* adaptStatsWindow() const;
  TwndHNAdaptGraph* graph() const;

  const GwStatePoll& poll() const { return m_poll; }
  std::uint16_t servicePort() const { return m_port; }
  std::uint16_t version() const { return SoftwareWord; }

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  void send(std::span<const std::uint8_t> bytes);
  void drawState();
  void drawEntry(std::size_t index);
  void drawStatus(std::size_t index);
  void drawOverviewCounters();
  void setCell(QTableWidget* g, int row, int col, const QString& text, const char* colour = nullptr, bool bold = false);
  void btnConfigClick();
  void gridMenu(QTableWidget* g, const QPoint& pos);
  TwndHN45_Link_ext* statsWindow(QPointer<TwndHN45_Link_ext>& held, int tag, const QString& suffix);

  GwStatePoll m_poll;
  std::uint16_t m_port = kPortHN45;
  bool m_pollStopped = false;

  QTimer* tmrMain = nullptr;
  QLabel* shAlarm = nullptr;
  QLabel* shWarning = nullptr;
  QTabWidget* pcMain = nullptr;
  QWidget* tsOverview = nullptr;
  QWidget* tsE1 = nullptr;
  QWidget* tsTransport = nullptr;
  QGroupBox* gbSwitch = nullptr;
  std::array<QLabel*, 10> lbPort{};
  QGroupBox* gbE1 = nullptr;
  QLabel* lbE1State = nullptr;
  QLabel* lbSyncState = nullptr;
  QGroupBox* gbTransport = nullptr;
  QLabel* lbLinksTotal = nullptr;
  QLabel* lbLinksActive = nullptr;
  QLabel* lbLinksAlarm = nullptr;
  QLabel* lbTransportState = nullptr;
  QGroupBox* gbEthernet = nullptr;
  QLabel* lbEthernet = nullptr;
  QTableWidget* sgE1 = nullptr;
  QTableWidget* sgAdapt = nullptr;
  QTableWidget* sgLinks = nullptr;
  QPushButton* btnConfig = nullptr;
  QPointer<TwndHN45_Link_ext> m_linkStatsWnd, m_adaptStatsWnd;
  QPointer<TwndHNAdaptGraph> m_graph;
};

}  // namespace devices::gw
