/*
 * Lays out a matrix of check boxes with receivers as columns and sources as rows, and links each
 * box to one conference flag. bind supplies the controls that hold the flags; until then toggles
 * are not stored and loadBoxes does nothing. fill decides from the image which boxes and headings
 * are visible, while loadBoxes sets their states, so the two are independent.
 */
#include "devices/e1_board/TLYS_Form_Confer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

namespace devices::lys {

TLYS_Form_Confer::TLYS_Form_Confer(QWidget* parent, const char* name) : QWidget(parent, Qt::Window) {
  setObjectName(name);
  setWindowTitle("Конференц связь");
  m_grid = new QGridLayout(this);
  m_grid->addWidget(new QLabel("Приемники", this), 0, 2, 1, 4, Qt::AlignCenter);
  m_grid->addWidget(new QLabel("Источники", this), 3, 0, 1, 1);
  for (int n = 0; n < 4; ++n) {
    auto* col = new QLabel(QString("%1E1").arg(n + 1), this);
    col->setObjectName(QString("StaticText%1").arg(n + 5));
    m_headers[std::size_t(n)] = col;
    m_grid->addWidget(col, 2, n + 2, Qt::AlignCenter);
    auto* row = new QLabel(QString("%1E1").arg(n + 1), this);
    row->setObjectName(QString("StaticText%1").arg(n + 1));
    m_grid->addWidget(row, n + 3, 1);
    m_labels[std::size_t(n)] = new QLabel(this);
    m_labels[std::size_t(n)]->setObjectName(QString("Label%1").arg(n + 1));
    m_grid->addWidget(m_labels[std::size_t(n)], 1, n + 2, Qt::AlignCenter);
    m_labels[std::size_t(n + 4)] = new QLabel(this);
    m_labels[std::size_t(n + 4)]->setObjectName(QString("Label%1").arg(n + 5));
    m_grid->addWidget(m_labels[std::size_t(n + 4)], n + 3, 0);
  }
  for (std::size_t k = 0; k < kConfFlags; ++k) {
    auto* b = new QCheckBox(this);
    b->setObjectName(QString("CheckBox%1").arg(k + 1));
    m_boxes[k] = b;
    // Streams start at grid row 3 and column 2: a box with source 1 and receiver 2 sits at row 4,
    // column 4.
    m_grid->addWidget(b, int(confSource(k)) + 3, int(confReceiver(k)) + 2, Qt::AlignCenter);
    connect(b, &QCheckBox::toggled, this, [this, k](bool on) {
      if (m_controls) m_controls->flag[fConf0 + k] = on;
    });
  }
}

// setChecked fires the toggled handler when a state changes, which writes the same value back to
// the flag just read.
void TLYS_Form_Confer::loadBoxes() {
  if (!m_controls) return;
  for (std::size_t k = 0; k < kConfFlags; ++k) m_boxes[k]->setChecked(m_controls->flag[fConf0 + k]);
}

void TLYS_Form_Confer::fill(const LysImage& image, int group) {
  m_fill = conferenceFill(image, group);
  // Labels are cleared first because streams without a conference slot are skipped below and would
  // keep an old number.
  for (auto* l : m_labels) l->clear();
  for (std::size_t n = 0; n < 4; ++n) {
    m_headers[n]->setVisible(m_fill.headerVisible[n]);
    if (m_fill.slot[n] >= 0) {
      m_labels[n]->setText(QString::number(m_fill.slot[n]));
      m_labels[n + 4]->setText(QString::number(m_fill.slot[n]));
    }
  }
  // Hiding a box does not uncheck it, so its flag survives while its stream has no conference
  // slot.
  for (std::size_t k = 0; k < kConfFlags; ++k) m_boxes[k]->setVisible(m_fill.boxVisible[k]);
  show();
  raise();
  activateWindow();
}

}  // namespace devices::lys
