// The dry-contact module frame.
#include "devices/site_controller/TZT89Frame.h"

namespace devices::zt {

TZT89Frame::TZT89Frame(QWidget* parent) : ZtModuleFrameBase(8, false, parent) {
  setObjectName("TZT89Frame");
  rows[0].name->setText(QStringLiteral("Конфигурация модуля не найдена"));
}

}  // namespace devices::zt
