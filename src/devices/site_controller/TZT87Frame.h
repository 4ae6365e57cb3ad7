// TZT87Frame: the main window's frame of one discrete input/output module ЦТ-087: four output rows and the
// pop-up items that switch the operator's outputs on and off.
#pragma once

#include <QAction>
#include <QMenu>
#include <array>
#include <functional>

#include "devices/site_controller/zt_module_frame_base.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

class TZT87Frame : public ZtModuleFrameBase {
  Q_OBJECT
 public:
  explicit TZT87Frame(QWidget* parent = nullptr);
  QMenu* pmOutputs = nullptr;
  std::array<QAction*, 4> mOn{}, mOff{};
  std::uint16_t moduleNumber = 0;
  std::array<bool, 4> confirm{};
  std::array<std::uint8_t, 4> codes{0x1E, 0x78, 0xE1, 0x87};
  std::function<void(const Frame&)> send;
  // The output's items read Включить "name" / Выключить "name" and are shown.
  void setOperatorOutput(int output, const QString& name, bool needsConfirmation);
  void hideMenuItems();
  void switchOutput(int output, bool on);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
};

}  // namespace devices::zt
