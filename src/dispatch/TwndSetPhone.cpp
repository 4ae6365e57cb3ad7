/*
 * Lets the operator choose whether a set is reached over an E1 timeslot, working on the node and
 * set that dsCurrent() names. FormShow() fills the stream list and the set's own choice,
 * cbStreamChange() rebuilds the timeslots when the stream changes, and OK writes the pair back
 * through setE1(). FormShow() must run before the dialog is shown, as Run() does, since the
 * constructor leaves both lists empty.
 */
#include "dispatch/TwndSetPhone.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "dispatch/ds_node.h"

namespace dispatch {

namespace {
std::function<void(TwndSetPhone&)>& testAnswer() {
  static std::function<void(TwndSetPhone&)> a;
  return a;
}
// Looked up afresh on each call; null when there is no node or the index is outside its sets,
// which the callers test before use.
DsPhoneRecord* currentSet() {
  DsCurrent& c = dsCurrent();
  if (!c.node || c.index < 0 || std::size_t(c.index) >= c.node->sets.size()) return nullptr;
  return &c.node->sets[std::size_t(c.index)];
}
}  // namespace

TwndSetPhone::TwndSetPhone(QWidget* parent) : QDialog(parent) {
  setObjectName("TwndSetPhone");
  setWindowTitle("Свойства ТА");
  auto* form = new QFormLayout(this);
  chkE1 = new QCheckBox("Через канал E1", this);
  chkE1->setObjectName("chkE1");
  cbE1Stream = new QComboBox(this);
  cbE1Stream->setObjectName("cbE1Stream");
  cbE1Slot = new QComboBox(this);
  cbE1Slot->setObjectName("cbE1Slot");
  form->addRow(chkE1);
  form->addRow("Поток:", cbE1Stream);
  form->addRow("КИ:", cbE1Slot);
  auto* row = new QHBoxLayout;
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");
  row->addWidget(btnOk);
  row->addWidget(btnCancel);
  form->addRow(row);
  connect(btnOk, &QPushButton::clicked, this, &TwndSetPhone::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TwndSetPhone::btnCancelClick);
  connect(cbE1Stream, &QComboBox::currentIndexChanged, this, &TwndSetPhone::cbStreamChange);
  connect(chkE1, &QCheckBox::toggled, this, [this](bool on) {
    cbE1Stream->setEnabled(on);
    cbE1Slot->setEnabled(on);
  });
}

void TwndSetPhone::FormShow() {
  cbE1Stream->clear();
  DsCurrent& c = dsCurrent();
  const DsPhoneRecord* rec = currentSet();
  if (c.node)
    for (const DsE1Item& it : c.node->e1Items) cbE1Stream->addItem(QString::fromStdString(it.text), int(it.stream));
  const bool over = rec && rec->overE1();
  chkE1->setChecked(over);
  cbE1Stream->setEnabled(over);
  cbE1Slot->setEnabled(over);
  if (over) {
    const int i = cbE1Stream->findData(int(rec->e1Stream()));
    if (i >= 0) cbE1Stream->setCurrentIndex(i);
  }
  // Called by hand because setting an index that is already current raises no signal; the timeslot
  // list has to be there before the set's own slot is looked up in it.
  cbStreamChange();
  if (over) {
    if (cbE1Slot->findData(int(rec->e1Timeslot())) < 0)  // its own timeslot stays choosable
      cbE1Slot->addItem(QString::number(rec->e1Timeslot()), int(rec->e1Timeslot()));
    cbE1Slot->setCurrentIndex(cbE1Slot->findData(int(rec->e1Timeslot())));
  }
}

void TwndSetPhone::cbStreamChange() {
  cbE1Slot->clear();
  DsCurrent& c = dsCurrent();
  const int i = cbE1Stream->currentIndex();
  if (!c.node || i < 0 || std::size_t(i) >= c.node->e1Items.size()) return;
  const std::uint32_t mask = c.node->e1Items[std::size_t(i)].freeMask;
  // Bit t of the mask stands for timeslot t, and bit 0 is not offered: a mask of 0x00020006 lists
  // 1, 2 and 17.
  for (int t = 1; t < 32; ++t)
    if ((mask >> t) & 1) cbE1Slot->addItem(QString::number(t), t);
}

void TwndSetPhone::btnOkClick() {
  DsCurrent& c = dsCurrent();
  DsPhoneRecord* rec = currentSet();
  // With no node or set the dialog closes as rejected and leaves the accepted flag untouched.
  if (!c.node || !rec) return reject();
  if (chkE1->isChecked()) {
    if (cbE1Stream->currentIndex() < 0 || cbE1Slot->currentIndex() < 0) return;  // nothing chosen: stays open
    rec->setE1(std::uint8_t(cbE1Stream->currentData().toInt()), std::uint8_t(cbE1Slot->currentData().toInt()));
  } else {
    // 0, 0 is the pair stored for a set that does not use E1.
    rec->setE1(0, 0);
  }
  c.node->accepted = 1;
  accept();
}

void TwndSetPhone::btnCancelClick() {
  if (dsCurrent().node) dsCurrent().node->accepted = 0;
  reject();
}

void TwndSetPhone::setAnswerForTests(std::function<void(TwndSetPhone&)> answer) { testAnswer() = std::move(answer); }

void TwndSetPhone::Run(QWidget* parent) {
  TwndSetPhone d(parent);
  d.FormShow();
  if (testAnswer()) return testAnswer()(d);
  d.exec();
}

}  // namespace dispatch
