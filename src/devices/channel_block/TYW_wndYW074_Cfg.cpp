// The voice module levels dialog.
#include "devices/channel_block/TYW_wndYW074_Cfg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/device_names.h"
#include "devices/channel_block/yw_config.h"
#include "devices/channel_block/yw_module_blocks.h"

namespace devices::yw {

// Edits the four level codes of a voice module as numbers, with a decibel text beside each.
// openFor remembers the caller's block and FormShow copies it into the edits; typing and the arrow
// buttons then change only the edits and redraw the texts. The block is written in btnOkClick
// alone, so Cancel drops the changes. The caller's block must outlive the open dialog, because
// openFor does not wait for it to close.
TYW_wndYW074_Cfg::TYW_wndYW074_Cfg(QWidget* parent) : QDialog(parent) {
  setObjectName("YW_wndYW074_Cfg");
  auto* l = new QVBoxLayout(this);
  // The fixed size constraint ties the dialog to its size hint, so it shrinks when FormShow hides
  // the second channel.
  l->setSizeConstraint(QLayout::SetFixedSize);
  std::array<QLineEdit**, 4> e = {&edtRX0, &edtTX0, &edtRX1, &edtTX1};
  std::array<QWidget**, 4> s = {&sbRx0, &sbTx0, &sbRx1, &sbTx1};
  std::array<QLabel**, 4> d = {&lblRxLev0, &lblTxLev0, &lblRxLev1, &lblTxLev1};
  const char* en[] = {"edtRX0", "edtTX0", "edtRX1", "edtTX1"};
  const char* sn[] = {"sbRx0", "sbTx0", "sbRx1", "sbTx1"};
  const char* dn[] = {"lblRxLev0", "lblTxLev0", "lblRxLev1", "lblTxLev1"};
  for (int ch = 0; ch < 2; ++ch) {
    auto* g = new QGroupBox(ch == 0 ? QStringLiteral(" Канал 1 ") : QStringLiteral(" Канал 2 "), this);
    g->setObjectName(ch == 0 ? "gbChan0" : "gbChan1");
    (ch == 0 ? gbChan0 : gbChan1) = g;
    auto* gl = new QGridLayout(g);
    for (int k = 0; k < 2; ++k) {
      // The index is also the byte's place in the block: the output of channel 2 is 1 * 2 + 1 = 3,
      // which is edtTX1.
      const int i = ch * 2 + k;
      gl->addWidget(new QLabel(k == 0 ? QStringLiteral("Уровень по входу") : QStringLiteral("Уровень по выходу"), g), k, 0);
      auto* edit = new QLineEdit(g);
      edit->setObjectName(en[i]);
      edit->setFixedWidth(48);
      *e[std::size_t(i)] = edit;
      // textEdited fires for user input but not for setText, so the corrections made in editChange
      // and spin do not call back into editChange.
      connect(edit, &QLineEdit::textEdited, this, [this, i] { editChange(i); });
      gl->addWidget(edit, k, 1);
      auto* sb = new QWidget(g);
      sb->setObjectName(sn[i]);
      auto* sl = new QVBoxLayout(sb);
      sl->setContentsMargins(0, 0, 0, 0);
      sl->setSpacing(0);
      for (int dir : {+1, -1}) {
        auto* b = new QToolButton(sb);
        b->setObjectName(dir > 0 ? "Up" : "Down");
        b->setArrowType(dir > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        connect(b, &QToolButton::clicked, this, [this, i, dir] { spin(i, dir); });
        sl->addWidget(b);
      }
      *s[std::size_t(i)] = sb;
      gl->addWidget(sb, k, 2);
      auto* lbl = new QLabel(QStringLiteral("-13 dB"), g);
      lbl->setObjectName(dn[i]);
      lbl->setMinimumWidth(70);
      *d[std::size_t(i)] = lbl;
      gl->addWidget(lbl, k, 3);
    }
    l->addWidget(g);
  }
  auto* b = new QHBoxLayout;
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOk, &QPushButton::clicked, this, &TYW_wndYW074_Cfg::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  b->addWidget(btnOk);
  b->addWidget(btnCancel);
  l->addLayout(b);
}

void TYW_wndYW074_Cfg::openFor(std::array<std::uint8_t, 4>& block, std::uint8_t type, int index) {
  m_block = &block;
  m_type = type;
  m_index = index;
  FormShow();
  setModal(true);
  show();
  raise();
}

void TYW_wndYW074_Cfg::FormShow() {
  setWindowTitle(QStringLiteral("Конфигурация ") + QString::fromStdString(YwModuleTypeName(m_type)));
  // Types 8, 9 and 10 show one channel. The hidden edits are still filled below and written back
  // on OK, so all four bytes take part for these types too.
  gbChan1->setVisible(!(m_type == 8 || m_type == 9 || m_type == 10));
  if (!m_block) return;
  const auto e = edits();
  for (std::size_t i = 0; i < 4; ++i) e[i]->setText(QString::number((*m_block)[i]));
  redrawLabels();
}

void TYW_wndYW074_Cfg::redrawLabels() {
  const auto e = edits();
  const std::array<QLabel*, 4> d = {lblRxLev0, lblTxLev0, lblRxLev1, lblTxLev1};
  // Even positions are inputs and pass 1, odd ones are outputs and pass 0.
  for (std::size_t i = 0; i < 4; ++i)
    d[i]->setText(QString::fromStdString(common::LevelCodeToDbText(i % 2 == 0 ? 1 : 0, YwClampLevelText(e[i]->text().toStdString()))));
}

void TYW_wndYW074_Cfg::spin(int i, int delta) {
  if (i < 0 || i > 3) return;
  QLineEdit* e = edits()[std::size_t(i)];
  // The limit is applied after the step, so 255 stays 255 on Up and 0 stays 0 on Down instead of
  // wrapping in the byte.
  e->setText(QString::number(std::clamp(YwClampLevelText(e->text().toStdString()) + delta, 0, 255)));
  redrawLabels();
}

void TYW_wndYW074_Cfg::editChange(int i) {
  if (i < 0 || i > 3) return;
  QLineEdit* e = edits()[std::size_t(i)];
  const QString v = QString::number(YwClampLevelText(e->text().toStdString()));
  // setText moves the cursor to the end, so text that is already in its normal form is left alone
  // and can be edited in the middle.
  if (e->text() != v) e->setText(v);
  redrawLabels();
}

void TYW_wndYW074_Cfg::btnOkClick() {
  if (m_block) {
    const auto e = edits();
    // Reading through the same clamp as redrawLabels stores the code whose decibel text was on
    // display.
    for (std::size_t i = 0; i < 4; ++i) (*m_block)[i] = std::uint8_t(YwClampLevelText(e[i]->text().toStdString()));
  }
  accept();
}

}  // namespace devices::yw
