// TZT89Frame: the main window's frame of one dry-contact module ЦТ-089: eight rows of a state lamp and the
// input's name.
#pragma once

#include "devices/site_controller/zt_module_frame_base.h"

namespace devices::zt {

class TZT89Frame : public ZtModuleFrameBase {
  Q_OBJECT
 public:
  explicit TZT89Frame(QWidget* parent = nullptr);
};

}  // namespace devices::zt
