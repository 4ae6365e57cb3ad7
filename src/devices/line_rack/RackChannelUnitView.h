// RackChannelUnitView: a plain stand-in for the channel unit's state window (TYW_wndYW065_State, a window
// of the channel block family not built yet) in a rack slot of type 16: it shows what the rack hands over
// (address, slot, status byte, versions, state bytes 19..24). The channel block family replaces it through
// TYQ47_MainForm::setChannelUnitWindow.
#pragma once

#include "app/session/TNetDevice.h"
#include "devices/line_rack/rack_codec.h"

class QLabel;

namespace devices::rack {

class RackChannelUnitView : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit RackChannelUnitView(QWidget* parent = nullptr);
  void setUnit(int slot, const UnitInfo& info, const QString& label);

 private:
  QLabel* lblState = nullptr;
};

}  // namespace devices::rack
