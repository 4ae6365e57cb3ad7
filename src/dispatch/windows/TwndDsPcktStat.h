// "Статистика пакетов ДС": the text views of the selected node's statistics (message and channel counters,
// route table, call history, traces) by the mode its opener sets, and the DS log file viewer.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "dispatch/engine/ds_stat_render.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dispatch {
class TwndDsRouting;
}

namespace dispatch::windows {

// The view flags and the group mask, kept for the life of the program.
struct DsPcktViewState {
  bool routes = false;
  engine::DsStatView view;
  std::uint16_t mask = 0x00C0;
};
DsPcktViewState& dsPcktViewState();

class TwndDsPcktStat : public QWidget {
  Q_OBJECT
 public:
  explicit TwndDsPcktStat(TwndDsRouting& routing, QWidget* parent = nullptr);

  int Tag = 0;  // the mode
  void FormShow();
  void btn4Click();
  void btn3Click();
  void btn1Click();
  void btn5Click();
  // The open dialog (replaceable for tests): the chosen file, empty when cancelled.
  std::function<QString()> askOpenFile;

  QPlainTextEdit* mmoStat = nullptr;
  QPushButton *btn1 = nullptr, *btn2 = nullptr, *btn3 = nullptr, *btn4 = nullptr, *btn5 = nullptr;
  QLineEdit* edtTo = nullptr;
  QSpinBox* udTo = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void readAndRender();
  void append(const engine::DsLines& lines);
  TwndDsRouting& m_routing;
};

// The routing window's packet statistics window (made on first use), shown in `mode`.
TwndDsPcktStat& ShowDsPcktStat(TwndDsRouting& routing, int mode);

}  // namespace dispatch::windows
