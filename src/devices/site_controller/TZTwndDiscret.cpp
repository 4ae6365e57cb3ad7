/*
 * Edits one discrete record of a configuration image. prepare() must come first: it keeps a
 * pointer to the image and fills the controls, from the record if it is used or with defaults if
 * not. Choosing another input changes at most the name. OK collects the controls into a form,
 * acceptDiscreteEdit() applies the rules, and finishParamEdit() acts on the outcome. The hold bits
 * and the counter type have no visible control but still make the round trip.
 */
#include "devices/site_controller/TZTwndDiscret.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_param_rules.h"
#include "devices/site_controller/zt_window_helpers.h"
#include "platform/qt_text.h"

namespace devices::zt {

namespace {
using platform::u;
// The text ends at the first zero byte, or after all 40 bytes if there is none, so a completely
// filled field is read without running past it.
QString text40(const std::array<std::uint8_t, 40>& t) {
  const auto end = std::find(t.begin(), t.end(), std::uint8_t(0));
  return u(common::cp1251ToUtf8(std::string(t.begin(), end)));
}
}  // namespace

TZTwndDiscret::TZTwndDiscret(QWidget* parent) : QDialog(parent) {
  setObjectName("TZTwndDiscret");
  setWindowTitle(QStringLiteral("Дискретный параметр"));
  auto* root = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  cell = new QComboBox(this);
  cell->setObjectName("cell");
  // Captions count from 1 while list indexes and records count from 0: "№1" is input 0.
  for (int i = 1; i <= 8; ++i) cell->addItem(QStringLiteral("Сухой контакт №%1").arg(i));
  form->addRow(QStringLiteral("Номер входа"), cell);
  pname = new QLineEdit(this);
  pname->setObjectName("pname");
  pname->setMaxLength(19);
  form->addRow(QStringLiteral("Имя параметра"), pname);
  root->addLayout(form);
  rgCondition = new QGroupBox(QStringLiteral("Условие регистрирования аварии"), this);
  rgCondition->setObjectName("rgCondition");
  condition = new QButtonGroup(this);
  auto* cl = new QHBoxLayout(rgCondition);
  auto* r0 = new QRadioButton(QStringLiteral("Замыкание контакта"), rgCondition);
  auto* r1 = new QRadioButton(QStringLiteral("Размыкание контакта"), rgCondition);
  // The button ids equal bit 0 of the record's dflags, which lets prepare() use the bit directly
  // as an id.
  condition->addButton(r0, 0);
  condition->addButton(r1, 1);
  cl->addWidget(r0);
  cl->addWidget(r1);
  root->addWidget(rgCondition);
  auto* f2 = new QFormLayout();
  his_on = new QLineEdit(this);
  his_on->setObjectName("his_on");
  his_off = new QLineEdit(this);
  his_off->setObjectName("his_off");
  mess0 = new QLineEdit(this);
  mess0->setObjectName("mess0");
  // In cp1251 each character takes one byte, so 39 characters leave room for a closing zero in the
  // 40-byte field.
  mess0->setMaxLength(39);
  mess1 = new QLineEdit(this);
  mess1->setObjectName("mess1");
  mess1->setMaxLength(39);
  f2->addRow(QStringLiteral("Задержка при возникновении аварии (секунды)"), his_on);
  f2->addRow(QStringLiteral("Задержка при пропадании аварии (секунды)"), his_off);
  f2->addRow(QStringLiteral("Сообщение при возникновении аварии"), mess0);
  f2->addRow(QStringLiteral("Сообщение при пропадании аварии"), mess1);
  root->addLayout(f2);
  // Kept hidden; they carry the record's hold bits and counter type through an edit.
  tr0 = new QCheckBox(QStringLiteral("Удерживать 0  до удаленного сброса  "), this);
  tr0->setObjectName("tr0");
  tr1 = new QCheckBox(QStringLiteral("Удерживать 1  до удаленного сброса"), this);
  tr1->setObjectName("tr1");
  t_del = new QComboBox(this);
  t_del->setObjectName("t_del");
  t_del->addItem(QStringLiteral("0"));
  for (QWidget* w : std::initializer_list<QWidget*>{tr0, tr1, t_del}) w->hide();
  addOkCancel(this, root, btnOk, btnCancel);
  // activated fires on the operator's choice only, so selecting an item in prepare() doesn't
  // trigger cellChange().
  connect(cell, qOverload<int>(&QComboBox::activated), this, &TZTwndDiscret::cellChange);
  connect(btnOk, &QPushButton::clicked, this, &TZTwndDiscret::btnOkClick);
}

// The image is edited in place through the stored pointer, so it must live as long as the dialog
// is in use.
void TZTwndDiscret::prepare(ZtConfigImage& edited, std::size_t tag) {
  m_edited = &edited;
  Tag = int(tag);
  // The clamp keeps the lookup inside the array for a tag past the last record.
  const ZtDiscreteParam& rec = edited.discrete[std::min<std::size_t>(tag, kDiscreteCount - 1)];
  // The marks are rebuilt on each opening, since an earlier edit may have changed which inputs are
  // used.
  for (int i = 0; i < 8; ++i)
    cell->setItemText(i, (edited.discrete[std::size_t(i)].used() ? QStringLiteral("● ") : QStringLiteral("   ")) +
                             QStringLiteral("Сухой контакт №%1").arg(i + 1));
  if (!rec.used()) {
    // The name is emptied first because cellChange(0) at the end of this branch tests it before
    // proposing one for input 0.
    pname->clear();
    cell->setEnabled(true);
    cell->setCurrentIndex(0);
    tr0->setChecked(false);
    tr1->setChecked(false);
    condition->button(0)->setChecked(true);
    t_del->setItemText(0, QStringLiteral("0"));
    m_counterType = 0;
    his_on->setText(QStringLiteral("1.0"));
    his_off->setText(QStringLiteral("1.0"));
    mess0->setText(QStringLiteral("Возникла авария"));
    mess1->setText(QStringLiteral("Пропала авария"));
    cellChange(0);
    return;
  }
  pname->setText(u(common::cp1251ToUtf8(rec.nameText())));
  cell->setEnabled(false);
  cell->setCurrentIndex(int(tag));
  // Bit 2 of dflags is the hold of 0, bit 1 the hold of 1 and bit 0 the alarm condition. For
  // example, dflags 5 ticks tr0, leaves tr1 clear and selects button 1, "Размыкание контакта".
  tr0->setChecked(rec.dflags & 4);
  tr1->setChecked(rec.dflags & 2);
  condition->button(rec.dflags & 1)->setChecked(true);
  // The hidden list shows the stored counter type, whatever it is, and hands it back on OK.
  t_del->setItemText(0, QString::number(rec.t_del));
  // OK takes the counter type from this member as a number and never parses the text of the hidden
  // list.
  m_counterType = rec.t_del;
  his_on->setText(u(delayText(rec.his_on)));
  his_off->setText(u(delayText(rec.his_off)));
  mess0->setText(text40(rec.mess0));
  mess1->setText(text40(rec.mess1));
}

void TZTwndDiscret::cellChange(int index) {
  if (index < 0) return;
  // A name typed by the operator is kept; only one that still counts as automatic follows the
  // input.
  if (isAutomaticDiscreteName(pname->text().toStdString())) pname->setText(u(discreteAutomaticName(std::size_t(index))));
}

// Does nothing until prepare() has supplied an image. Delays go over as typed text, so judging
// them is left to acceptDiscreteEdit().
void TZTwndDiscret::btnOkClick() {
  if (!m_edited) return;
  ZtDiscreteForm f;
  // The list is enabled only for an unused record, so its state doubles as the mark of a new one.
  f.isNew = cell->isEnabled();
  f.input = std::size_t(std::max(0, cell->currentIndex()));
  f.name = pname->text().toStdString();
  f.hold0 = tr0->isChecked();
  f.hold1 = tr1->isChecked();
  // checkedId() gives -1 when no button is selected, and that is stored as condition 0.
  f.condition = condition->checkedId() == 1 ? 1 : 0;
  f.counterType = m_counterType;
  f.onDelay = his_on->text().toStdString();
  f.offDelay = his_off->text().toStdString();
  f.message0 = mess0->text().toStdString();
  f.message1 = mess1->text().toStdString();
  const ZtEditOutcome o = acceptDiscreteEdit(*m_edited, std::size_t(Tag), f);
  finishParamEdit(*this, o, cell, {pname, his_on, his_off, mess0, mess1});
}

}  // namespace devices::zt
