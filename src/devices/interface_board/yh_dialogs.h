// The interface board window's dialogs: the four statistics dialogs (Ethernet, RS-485, PPP, RAM), filled by
// the window's packet handler and reset through their "Сброс", and the flash checksum window.
#pragma once

#include <QDialog>
#include <vector>

#include "devices/interface_board/board_codec.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace devices::yh {

class Tfrm_YH_25;
enum class YhStat;

class YhStatDialog : public QDialog {
  Q_OBJECT
 public:
  YhStatDialog(Tfrm_YH_25& window, YhStat kind);
  // Opening from the window's menu: values hidden, shown in front.
  void openFromMenu();
  // A block from the board: stored, every value filled and shown (a short block changes nothing).
  void take(std::span<const std::uint8_t> block);
  void hideValues();
  void Button1Click();
  YhStat kind() const { return m_kind; }

 private:
  Tfrm_YH_25& m_window;
  YhStat m_kind;
  std::vector<QLabel*> m_values;  // value labels (and "%" labels), hidden without data
  QProgressBar *bar_Used = nullptr, *bar_UsedMax = nullptr;
  QPushButton* Button1 = nullptr;
};

class Tfrm_YH_25_EthState : public YhStatDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YH_25_EthState(Tfrm_YH_25& w);
};
class Tfrm_YH25_RS485_State : public YhStatDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YH25_RS485_State(Tfrm_YH_25& w);
};
class Tfrm_YH25_PPP_State : public YhStatDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YH25_PPP_State(Tfrm_YH_25& w);
};
class Tfrm_YH25_Kmem_State : public YhStatDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YH25_Kmem_State(Tfrm_YH_25& w);
};

// "Контрольная сумма Flash: " and the checksum in eight upper-case hexadecimal digits.
class Tfrm_FlashSum : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_FlashSum(QWidget* parent);
  void showSum(const QString& caption, const QString& hex);
  QLabel* lbSum = nullptr;
};

}  // namespace devices::yh
