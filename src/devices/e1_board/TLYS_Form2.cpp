/*
 * Shows a board's flash checksum in a small window that stays on top; showChecksum replaces the
 * text and brings the window forward, and valueText reads back what is displayed.
 */
#include "devices/e1_board/TLYS_Form2.h"

#include <QHBoxLayout>
#include <QLabel>

#include "devices/e1_board/lys_link.h"

namespace devices::lys {

TLYS_Form2::TLYS_Form2(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName("TLYS_Form2");
  setWindowTitle("Контрольная сумма Flash");
  auto* l = new QHBoxLayout(this);
  auto* caption = new QLabel("Контрольная сумма Flash:", this);
  caption->setObjectName("Label2");
  m_value = new QLabel("0x00000000", this);
  m_value->setObjectName("Label1");
  l->addWidget(caption);
  l->addWidget(m_value);
}

void TLYS_Form2::showChecksum(std::uint32_t value) {
  m_value->setText(QString::fromStdString(checksumText(value)));
  // show does nothing on a window already visible, so raise is needed to bring it forward.
  show();
  raise();
}

QString TLYS_Form2::valueText() const { return m_value->text(); }

}  // namespace devices::lys
