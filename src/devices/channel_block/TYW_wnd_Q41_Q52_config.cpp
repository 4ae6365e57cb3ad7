// The serial module dialog.
#include "devices/channel_block/TYW_wnd_Q41_Q52_config.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace devices::yw {

// Edits a three-byte serial block through one shared set of controls. openFor stores the block's
// address and hands FormShow to ywShowSerialDialog; FormShow decodes the block into a view, and
// btnApplyClick encodes the controls back into the same block, which must therefore still exist
// then.
TYW_wnd_Q41_Q52_config::TYW_wnd_Q41_Q52_config(QWidget* parent) : QDialog(parent) {
  setObjectName("YW_wnd_Q41_Q52_config");
  setWindowTitle(QStringLiteral("Конфигурирование модуля Q41"));
  auto* l = ywSerialDialogColumn(this, lbl1);
  ch.build(this, l, QString());
  connect(ch.cbbMode, &QComboBox::activated, this, &TYW_wnd_Q41_Q52_config::cbbModeChange);
  ywSerialDialogButtons(this, l, btnApply, btnCancel);
  connect(btnApply, &QPushButton::clicked, this, &TYW_wnd_Q41_Q52_config::btnApplyClick);
}

void TYW_wnd_Q41_Q52_config::openFor(std::array<std::uint8_t, 3>& block, std::uint8_t type, int index,
                                     const QString& caption) {
  m_block = &block;
  m_type = type;
  m_index = index;
  ywShowSerialDialog(this, caption, [this] { FormShow(); });
}

void TYW_wnd_Q41_Q52_config::FormShow() {
  if (!m_block) return;
  ch.show(YwSerialToView(*m_block));
  const bool rs232 = m_type == 4;
  lbl1->setText(rs232 ? QStringLiteral("Модуль стыка RS-232") : QStringLiteral("Модуль стыка RS-485"));
  // Type 4 is handled as RS-232 and every other type as RS-485, which keeps grpSheme; grpRSafe
  // appears for type 12 alone.
  ch.grpSheme->setVisible(!rs232);
  ch.grpRSafe->setVisible(m_type == 12);
}

void TYW_wnd_Q41_Q52_config::cbbModeChange() { ch.modeChanged(true); }

void TYW_wnd_Q41_Q52_config::btnApplyClick() {
  if (m_block) YwSerialFromView(ch.read(), *m_block);
  accept();
}

}  // namespace devices::yw
