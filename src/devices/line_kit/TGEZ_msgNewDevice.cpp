// New-device message of the line path kit.
#include "devices/line_kit/TGEZ_msgNewDevice.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace devices::kit {

// Builds a warning dialog with red centred text, a check box and two buttons, whose clicks are
// wired straight to the dialog result: continuing accepts, closing the module rejects. Nothing
// here acts on the answer or remembers the check box, so a caller has to read the result and
// CheckBox1 while the dialog still exists.
TGEZ_msgNewDevice::TGEZ_msgNewDevice(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TGEZ_msgNewDevice"));
  setWindowTitle(QStringLiteral("Обнаружено новое утройство"));
  auto* v = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral(
                              "\nВнимание!\nВерсия обнаруженного устройства не поддерживается программой.\n\n"
                              "Не гарантируется правильное отображение информации и \n"
                              "правильное конфигурирование этого устройства.\n"
                              "За новым программным обеспечением обратитесь к разработчику.\n\n"
                              "Продолжить работу программы?"),
                          this);
  text->setObjectName(QStringLiteral("Label1"));
  text->setAlignment(Qt::AlignCenter);
  text->setStyleSheet(QStringLiteral("color: red"));
  v->addWidget(text);
  CheckBox1 = new QCheckBox(QStringLiteral("Не выводить это сообщение (действительно до перезапуска программы)"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  v->addWidget(CheckBox1);
  auto* h = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("Продолжить работу"), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  auto* cancel = new QPushButton(QStringLiteral("Закрыть модуль KY_Control"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // Enter presses this button unless the focus is on the other one, and Esc or closing the window
  // rejects as well in QDialog. Going on with an unsupported device therefore takes a deliberate
  // choice.
  cancel->setDefault(true);
  h->addWidget(ok);
  h->addWidget(cancel);
  v->addLayout(h);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace devices::kit
