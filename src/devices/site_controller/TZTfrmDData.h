// The discrete value frame (280 x 30) of the site controller's main window: state field and the parameter's
// name; a press on it offers to put the input on guard or take it off (newer firmware), and the command goes
// out three times.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <functional>

namespace devices::zt {

class TZTfrmDData : public QFrame {
  Q_OBJECT
 public:
  explicit TZTfrmDData(QWidget* parent = nullptr);

  QFrame* pnlState = nullptr;
  QFrame* shpState = nullptr;
  QLabel* lblState = nullptr;
  QLabel* lblValue = nullptr;
  QMenu* pm1 = nullptr;
  QAction* off_dd = nullptr;  // "Снять с охраны" / "Поставить на охрану"
  int Tag = 0;                // the discrete input 0..7

  // What the frame asks the main window.
  std::function<bool()> guardCommandsAllowed;           // firmware newer than 2.27
  std::function<bool(int input)> isDisarmed;
  std::function<void(int input, std::uint8_t action)> sendArm;  // sends [0,'Y',input,action,CRC] three times

  // Prepares the popup as a press shows it; true when the item is offered.
  bool preparePopup();
  void off_ddClick();
  void setStateColor(std::uint32_t rgb);
  void setBackground(std::uint32_t rgb);  // pnlState and lblValue; 0: the button face

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
};

}  // namespace devices::zt
