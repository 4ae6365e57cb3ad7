// "Настройка V.35": the signal options of the V.35 ports, mirrored by the link's settings block.
#pragma once

#include <QWidget>
#include <vector>

#include "devices/e1_board/lys_settings_codec.h"

class QCheckBox;
class QLabel;

namespace devices::lys {

class TLYS_Conf_V35 : public QWidget {
  Q_OBJECT
 public:
  explicit TLYS_Conf_V35(QWidget* parent = nullptr);
  void bind(LysControls* controls) { m_controls = controls; }
  void loadBoxes();                 // controls -> boxes
  void setPort2Shown(bool shown);   // one-port boards hide DATA2

 private:
  struct Box {
    QCheckBox* box;
    Flag flag;
    bool port2;
  };
  std::vector<Box> m_boxes;
  QLabel* m_port2 = nullptr;
  LysControls* m_controls = nullptr;
};

}  // namespace devices::lys
