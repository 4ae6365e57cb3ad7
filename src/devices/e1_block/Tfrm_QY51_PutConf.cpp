/*
 * Runs a configuration write behind a modal window. The writer sends through the base dialog and
 * calls back here for the apply question and the error message, while step() drives both the
 * writer and the second gauge.
 */
#include "devices/e1_block/Tfrm_QY51_PutConf.h"

#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "devices/common/device_dialogs.h"
#include "devices/e1_block/Tfrm_QY51_APPLY_FORM.h"

namespace devices::qy51 {

Tfrm_QY51_PutConf::Tfrm_QY51_PutConf(QWidget* parent)
    : Qy51TransferDialog("Tfrm_QY51_PutConf", "Запись конфигурации платы ЧЮ-51",
                         "Производится запись конфигурации: ", parent),
      m_writer({[this](std::span<const std::uint8_t> d) { send(d); },
                [this] {
                  // The timer rests while the question is open.
                  Timer1->stop();
                  // Cancel stays disabled after the question too; run() enables it again for the
                  // next write.
                  PutConf_Cancel->setEnabled(false);
                  const bool yes = Tfrm_QY51_APPLY_FORM::ask(this);
                  Timer1->start();
                  return yes;
                },
                [] { showMessage(nullptr, QMessageBox::Critical, "Ошибка", " Ошибка записи конфигурации ! "); },
                {}}) {
  cgOpProgressT = new QProgressBar(this);
  cgOpProgressT->setObjectName("cgOpProgressT");
  cgOpProgressT->setTextVisible(false);
  cgOpProgressT->setRange(0, 100);
  layout()->addWidget(cgOpProgressT);
}

int Tfrm_QY51_PutConf::run(const Qy51WriteImage& image) {
  cgOpProgressT->setValue(50);
  PutConf_Cancel->setEnabled(true);
  m_writer.start(image, SoftwareVersion);
  begin();
  if (!m_writer.running()) return m_writer.result();
  return exec();
}

void Tfrm_QY51_PutConf::step() {
  m_writer.tick();
  // Every fourth tick swaps the gauge between 50 and 100. The tick count carries over between
  // runs, so the first swap may come after one to four ticks.
  if (++m_ticks % 4 == 0) cgOpProgressT->setValue(cgOpProgressT->value() == 50 ? 100 : 50);
}

}  // namespace devices::qy51
