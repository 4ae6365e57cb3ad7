// "Статистика ДС": the counters of the selected node (timeslots per port, route table, dsnet layer, packets per
// port, channel opening times), read with the statistics groups, with the detailed views behind their buttons.
#pragma once

#include <QWidget>
#include <cstdint>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace dispatch {
class TwndDsRouting;
}

namespace dispatch::windows {

inline constexpr std::uint16_t kDsStatWindowMask = 0x023D;

class TwndDsStat : public QWidget {
  Q_OBJECT
 public:
  explicit TwndDsStat(TwndDsRouting& routing, QWidget* parent = nullptr);

  void FormShow();
  void Button1Click();
  void Button3Click();
  void DsStatRenew();

  QTableWidget *sgTS = nullptr, *sgRx = nullptr, *sgTx = nullptr;
  QLineEdit *edRouteCnt, *edRouteGet, *edRouteCache, *edRouteErr, *edRouteCacheIdx, *edRouteTime;
  QLineEdit *edDsnetRx, *edDsnetTx, *edDsnetFrwdSrv, *edDsnetFrwdClient, *edDsnetBadRx, *edDsnetBadTx, *edDsnetLen;
  QLineEdit *edOpenMax, *edOpen;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *btnHistory, *btn1, *btn2;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TwndDsRouting& m_routing;
};

// The routing window's statistics hooks: "Статистика блока", "Статистика ТА", "История вызовов",
// "Статистика сети" and "Собрать статистику блока".
void InstallDsStatHooks();

}  // namespace dispatch::windows
