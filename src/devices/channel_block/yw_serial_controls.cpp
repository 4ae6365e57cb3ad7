// The lists of one serial module channel.
#include "devices/channel_block/yw_serial_controls.h"

#include <QBoxLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace devices::yw {

namespace {
// Builds the lists of one serial channel, copies a YwSerialView into and out of them, and shows
// the lists that suit the chosen mode. build must run before the other methods, which use the
// widgets it creates. It does not connect the mode list to modeChanged, so the owner of the
// controls has to call that when the user changes the mode. The free functions make the dialog
// frame around the controls: column first, buttons last, then the showing.
QComboBox* list(QGroupBox* g, const QString& name, const QStringList& items) {
  auto* c = new QComboBox(g);
  c->setObjectName(name);
  c->addItems(items);
  (new QVBoxLayout(g))->addWidget(c);
  return c;
}
QGroupBox* group(QWidget* parent, QBoxLayout* l, const QString& title, const QString& name) {
  auto* g = new QGroupBox(title, parent);
  if (!name.isEmpty()) g->setObjectName(name);
  l->addWidget(g);
  return g;
}
void fillSchemes(QComboBox* c, bool transparent) {
  c->clear();
  for (const char* s : YwSerialSchemes(transparent)) c->addItem(QString::fromUtf8(s));
}
}  // namespace

void YwSerialControls::build(QWidget* parent, QBoxLayout* l, const QString& sfx) {
  grpBaudrate = group(parent, l, QStringLiteral(" Скорость передачи "), "grpBaudrate" + sfx);
  // Two lists share this group, so they are built by hand; the list helper gives a group its own
  // layout for a single list.
  auto* bl = new QVBoxLayout(grpBaudrate);
  cbbBaudrateAsync = new QComboBox(grpBaudrate);
  cbbBaudrateAsync->setObjectName("cbbBaudrateAsync" + sfx);
  // The position in this list is the asyncRate of the view, so 9600 is 2. Reordering the items
  // would change the meaning of stored values.
  for (const char* r : {"2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "76800", "115200"})
    cbbBaudrateAsync->addItem(QString::fromUtf8(r) + QStringLiteral(" бит/с"));
  cbbBaudrateSync = new QComboBox(grpBaudrate);
  cbbBaudrateSync->setObjectName("cbbBaudrateSync" + sfx);
  cbbBaudrateSync->addItems({QStringLiteral("До 17 кбит/с (по 1 КИ)"), QStringLiteral("До 44 кбит/с (по 2 КИ)")});
  bl->addWidget(cbbBaudrateAsync);
  bl->addWidget(cbbBaudrateSync);
  grpMode = group(parent, l, QStringLiteral(" Режим "), "grpMode" + sfx);
  cbbMode = list(grpMode, "cbbMode" + sfx, {QStringLiteral("Асинхронный"), QStringLiteral("Прозрачный")});
  grpSheme = group(parent, l, QStringLiteral(" Схема подключения "), "grpSheme" + sfx);
  cbbConnectionType = list(grpSheme, "cbbConnectionType" + sfx, {});
  // Filled for the asynchronous mode, which is the first item of the mode list.
  fillSchemes(cbbConnectionType, false);
  grpBits = group(parent, l, QStringLiteral(" Биты данных "), "grpBits" + sfx);
  cbbBits = list(grpBits, "cbbBits" + sfx, {QStringLiteral("8 бит"), QStringLiteral("9 бит")});
  grpRSafe = group(parent, l, QStringLiteral("R защитного смещения  "), "grpRSafe" + sfx);
  cbbRSafe = list(grpRSafe, "cbbRSafe" + sfx, {QStringLiteral("Отключено"), QStringLiteral("600 Ом"), QStringLiteral("1200 Ом")});
  grpLoop = group(parent, l, QStringLiteral("Шлейф"), "grpLoop" + sfx);
  cbbLoopEnable = list(grpLoop, "cbbLoopEnable" + sfx, {QStringLiteral("Шлейф выключен"), QStringLiteral("Шлейф включен")});
}

void YwSerialControls::show(const YwSerialView& v) {
  // The mode goes first because modeChanged refills the schemes and selects the first one. A
  // scheme set earlier would be lost.
  cbbMode->setCurrentIndex(v.transparent ? 1 : 0);
  modeChanged(true);
  cbbBaudrateAsync->setCurrentIndex(v.asyncRate);
  cbbBaudrateSync->setCurrentIndex(v.syncRate);
  cbbLoopEnable->setCurrentIndex(v.loop ? 1 : 0);
  cbbBits->setCurrentIndex(v.nineBits ? 1 : 0);
  // Without a bias value the list keeps its present selection.
  if (v.bias) cbbRSafe->setCurrentIndex(*v.bias);
  // The two modes may have lists of different length, so an index past the end falls back to the
  // first scheme.
  cbbConnectionType->setCurrentIndex(v.scheme < cbbConnectionType->count() ? v.scheme : 0);
}

YwSerialView YwSerialControls::read() const {
  YwSerialView v;
  v.transparent = cbbMode->currentIndex() == 1;
  // Both rates are read whatever the mode, so the value of the hidden list is carried along too.
  v.asyncRate = cbbBaudrateAsync->currentIndex();
  v.syncRate = cbbBaudrateSync->currentIndex();
  v.loop = cbbLoopEnable->currentIndex() == 1;
  v.nineBits = cbbBits->currentIndex() == 1;
  // Qt gives -1 when nothing is selected; that becomes an absent bias here, while the scheme below
  // becomes 0.
  v.bias = cbbRSafe->currentIndex() < 0 ? std::nullopt : std::optional(cbbRSafe->currentIndex());
  v.scheme = std::max(0, cbbConnectionType->currentIndex());
  return v;
}

void YwSerialControls::modeChanged(bool refill) {
  const bool transparent = cbbMode->currentIndex() == 1;
  cbbBaudrateAsync->setVisible(!transparent);
  grpBits->setVisible(!transparent);
  cbbBaudrateSync->setVisible(transparent);
  // Without refill just the visibility changes and the chosen scheme stays.
  if (refill) {
    fillSchemes(cbbConnectionType, transparent);
    cbbConnectionType->setCurrentIndex(0);
  }
}

QVBoxLayout* ywSerialDialogColumn(QDialog* dlg, QLabel*& lbl1) {
  auto* l = new QVBoxLayout(dlg);
  // The dialog follows its size hint, so it resizes when modeChanged hides or shows groups.
  l->setSizeConstraint(QLayout::SetFixedSize);
  lbl1 = new QLabel(dlg);
  lbl1->setObjectName("lbl1");
  l->addWidget(lbl1);
  return l;
}

void ywSerialDialogButtons(QDialog* dlg, QVBoxLayout* column, QPushButton*& apply, QPushButton*& cancel) {
  auto* b = new QHBoxLayout;
  apply = new QPushButton(QStringLiteral("Применить"), dlg);
  apply->setObjectName("btnApply");
  cancel = new QPushButton(QStringLiteral("Отмена"), dlg);
  cancel->setObjectName("btnCancel");
  // Only the cancel button is connected here; the caller connects apply.
  QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
  b->addWidget(apply);
  b->addWidget(cancel);
  column->addLayout(b);
}

void ywShowSerialDialog(QDialog* dlg, const QString& caption, const std::function<void()>& formShow) {
  dlg->setWindowTitle(caption);
  // Filling comes before show, so the user never sees stale values. The modal flag must also be
  // set before show, as Qt ignores a change on a visible window. show returns at once, so the
  // outcome arrives through the dialog's signals.
  formShow();
  dlg->setModal(true);
  dlg->show();
  dlg->raise();
}

}  // namespace devices::yw
