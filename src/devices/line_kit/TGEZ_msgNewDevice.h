// TGEZ_msgNewDevice: "Обнаружено новое утройство", the question the exchange asks when a device of a type
// or version the program does not support answers its identification poll.
#pragma once

#include <QDialog>

class QCheckBox;

namespace devices::kit {

class TGEZ_msgNewDevice : public QDialog {
  Q_OBJECT
 public:
  explicit TGEZ_msgNewDevice(QWidget* parent = nullptr);
  // "Не выводить это сообщение (действительно до перезапуска программы)"
  QCheckBox* CheckBox1 = nullptr;
};

}  // namespace devices::kit
