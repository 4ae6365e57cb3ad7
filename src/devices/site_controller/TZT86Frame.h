// TZT86Frame: the main window's frame of one analog-input module ЦТ-086: five meter rows, the group
// "Датчики температуры" with one TZTfrmAData per sensor of the module, and the calibration menu CalibrPM.
#pragma once

#include <QAction>
#include <QMenu>
#include <array>
#include <functional>

#include "devices/site_controller/zt_module_frame_base.h"

namespace devices::zt {

class TZTfrmAData;

class TZT86Frame : public ZtModuleFrameBase {
  Q_OBJECT
 public:
  explicit TZT86Frame(QWidget* parent = nullptr);
  QGroupBox* gbSensors = nullptr;
  std::array<TZTfrmAData*, 20> sensorFrames{};
  QMenu* CalibrPM = nullptr;
  QAction *btnClbrI = nullptr, *btnClbrU = nullptr;
  std::function<void(int tag)> calibrateCurrent, calibrateVoltage;
  // The sensor frames of the module's image, below the rows; the frame grows to hold them.
  void setSensors(const std::vector<QString>& names);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
};

}  // namespace devices::zt
