// The analog value frame (280 x 30) of the site controller's main window: name, state field and value; a
// hint with the record's limits when the panel is pressed, and a hidden calibration item.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <functional>

namespace devices::zt {

class TZTfrmAData : public QFrame {
  Q_OBJECT
 public:
  explicit TZTfrmAData(QWidget* parent = nullptr);

  QFrame* pnlState = nullptr;
  QLabel* lblName = nullptr;
  QLabel* lblValue = nullptr;
  QLabel* lblState = nullptr;
  QFrame* shpState = nullptr;
  QMenu* pmASens = nullptr;
  QAction* btnClbr = nullptr;  // "Калибровка", created hidden
  int Tag = 65535;             // the analog input, the 1-Wire sensor index, or 65535 for none
  bool temperatureGroup = false;

  // Builds the hint text when the panel is pressed (empty: no hint).
  std::function<QString(int tag)> hintFor;
  std::function<void(int tag)> calibrate;

  // ZtAnalogFrameReset: no input behind the frame, no calibration item.
  void ZtAnalogFrameReset();
  void setStateColor(std::uint32_t rgb);  // 0: the palette's button face
  void setBroken(bool broken);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void pressed();
};

}  // namespace devices::zt
