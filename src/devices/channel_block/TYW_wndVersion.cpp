// The channel block's module variant dialog.
#include "devices/channel_block/TYW_wndVersion.h"

#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>

#include "devices/channel_block/TYW_wndMain.h"
#include "app/session/device_binding.h"

namespace devices::yw {

TYW_wndVersion::TYW_wndVersion(TYW_wndMain& main) : QWidget(&main, Qt::Dialog), m_main(main) {
  setObjectName("TYW_wndVersion");
  setWindowTitle(QStringLiteral("Вариант исполнения"));
  auto* l = new QGridLayout(this);
  for (int i = 0; i < 3; ++i) {
    l->addWidget(new QLabel(QString("Модуль %1").arg(i + 1), this), 0, i);
    cbbSrc[std::size_t(i)] = new QComboBox(this);
    cbbSrc[std::size_t(i)]->setObjectName(QString("cbbSrc%1").arg(i));
    l->addWidget(cbbSrc[std::size_t(i)], 1, i);
  }
  btnApply = new QPushButton(QStringLiteral("Применить"), this);
  btnApply->setObjectName("btnApply");
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName("btnCancel");
  l->addWidget(btnApply, 2, 1);
  l->addWidget(btnCancel, 2, 2);
  connect(btnApply, &QPushButton::clicked, this, &TYW_wndVersion::btnApplyClick);
  connect(btnCancel, &QPushButton::clicked, this, &TYW_wndVersion::btnCancelClick);
}

void TYW_wndVersion::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The variants shown are those of the block the window shows now (the caption names it); the dialog closes
  // when the window turns to another block or the profile closes, so that "Применить" never lands on another.
  app::bindings().bindChild(this, m_main.binding());
  setWindowTitle(QStringLiteral("Вариант исполнения — ") + m_main.deviceCaption());
  const auto sw = m_main.softwareVersion();
  for (int i = 0; i < 3; ++i) {
    auto* c = cbbSrc[std::size_t(i)];
    c->clear();
    for (unsigned t = 0; t < kYwModuleTypeCount; ++t) c->addItem(QString::fromStdString(YwModuleTypeName(t)));
    c->setCurrentIndex(m_main.config().moduleType(i, sw));
  }
}

void TYW_wndVersion::btnApplyClick() {
  auto& cfg = m_main.config();
  const auto sw = m_main.softwareVersion();
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    const auto type = std::uint8_t(std::max(0, cbbSrc[std::size_t(i)]->currentIndex()));
    changed = changed || type != cfg.moduleType(i, sw);
    cfg.setModuleType(i, sw, type);
  }
  // The cross-connections depend on the modules: they go only when a module type changed.
  if (changed) std::fill_n(cfg.image.begin() + img::kMapper, img::kMapperSize, std::uint8_t(0));
  close();
}

}  // namespace devices::yw
