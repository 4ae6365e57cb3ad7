// The two-channel serial module dialog.
#include "devices/channel_block/TYW_wnd_Q73_config.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace devices::yw {

namespace {
// Edits two serial channels held side by side in one six-byte block. The helper gives a view of
// three bytes, not a copy, so what YwSerialFromView writes through it lands directly in the
// caller's block. FormShow decodes both halves into their own controls and btnApplyClick encodes
// both back; the block must stay in place from openFor until then.
std::span<std::uint8_t, 3> half(std::array<std::uint8_t, 6>& b, int k) {
  return std::span<std::uint8_t, 3>(b.data() + 3 * k, 3);
}
}  // namespace

TYW_wnd_Q73_config::TYW_wnd_Q73_config(QWidget* parent) : QDialog(parent) {
  setObjectName("YW_wnd_Q73_config");
  auto* l = ywSerialDialogColumn(this, lbl1);
  auto* row = new QHBoxLayout;
  for (int k = 1; k <= 2; ++k) {
    auto* g = new QGroupBox(QStringLiteral("Канал %1").arg(k), this);
    g->setObjectName(QStringLiteral("grpChannel%1").arg(k));
    auto* gl = new QVBoxLayout(g);
    (k == 1 ? ch1 : ch2).build(g, gl, QString::number(k));
    (k == 1 ? grpChannel1 : grpChannel2) = g;
    row->addWidget(g);
  }
  l->addLayout(row);
  connect(ch1.cbbMode, &QComboBox::activated, this, &TYW_wnd_Q73_config::cbbMode1Change);
  connect(ch2.cbbMode, &QComboBox::activated, this, &TYW_wnd_Q73_config::cbbMode2Change);
  ywSerialDialogButtons(this, l, btnApply, btnCancel);
  connect(btnApply, &QPushButton::clicked, this, &TYW_wnd_Q73_config::btnApplyClick);
}

void TYW_wnd_Q73_config::openFor(std::array<std::uint8_t, 6>& block, std::uint8_t type, int index,
                                 const QString& caption) {
  m_block = &block;
  m_type = type;
  m_index = index;
  ywShowSerialDialog(this, caption, [this] { FormShow(); });
}

void TYW_wnd_Q73_config::FormShow() {
  if (!m_block) return;
  ch1.show(YwSerialToView(half(*m_block, 0)));
  // Half 1 starts at 3 * 1 = 3 and covers bytes 3..5.
  ch2.show(YwSerialToView(half(*m_block, 1)));
  const bool rs232 = m_type == 13;
  lbl1->setText(rs232 ? QStringLiteral("Модуль стыка двух RS-232") : QStringLiteral("Модуль стыка двух RS-485"));
  for (auto* c : {&ch1, &ch2}) {
    c->grpSheme->setVisible(!rs232);
    // The type plays no part here: grpRSafe stays hidden for both channels.
    c->grpRSafe->setVisible(false);
  }
}

void TYW_wnd_Q73_config::cbbMode1Change() { ch1.modeChanged(true); }
void TYW_wnd_Q73_config::cbbMode2Change() { ch2.modeChanged(true); }

void TYW_wnd_Q73_config::btnApplyClick() {
  if (m_block) {
    YwSerialFromView(ch1.read(), half(*m_block, 0));
    YwSerialFromView(ch2.read(), half(*m_block, 1));
  }
  accept();
}

}  // namespace devices::yw
