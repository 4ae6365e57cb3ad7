/*
 * Edits one redundancy pair at a time in the general block of an attached configuration image.
 * Showing the window lists the pairs, and choosing one loads its values into the widgets. Edits
 * stay in the widgets until they are applied, when they go into the image, are read back and the
 * owner's callback runs. attach() has to come before the window is shown, or the list stays empty.
 */
#include "devices/e1_block/Tfrm_QY51_RCONF.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/e1_block/qy51_redundancy.h"

namespace devices::qy51 {

namespace {
const char* kCaption = "Настройка резервирования";
// Sets the object name and returns the same pointer with its own type, so a widget can be created,
// named and assigned in one expression.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}
}  // namespace

Tfrm_QY51_RCONF::Tfrm_QY51_RCONF(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName("Tfrm_QY51_RCONF");
  setWindowTitle(kCaption);
  auto* l = new QVBoxLayout(this);
  cbb_resE1 = named(new QComboBox(this), "cbb_resE1");
  l->addWidget(cbb_resE1);
  // activated fires only on a user's choice, not when code changes the index, so FormShow calls
  // the handler itself.
  connect(cbb_resE1, &QComboBox::activated, this, [this] { cbb_resE1Change(); });

  auto* grp1 = named(new QGroupBox(" Критерии переключения: ", this), "grp1");
  auto* g = new QGridLayout(grp1);
  chk_LOS = named(new QCheckBox("LOS", grp1), "chk_LOS");
  chk_AIS = named(new QCheckBox("AIS", grp1), "chk_AIS");
  chk_LOF = named(new QCheckBox("LOF", grp1), "chk_LOF");
  chk_SES = named(new QCheckBox("SES", grp1), "chk_SES");
  chk_ES = named(new QCheckBox("ES", grp1), "chk_ES");
  auto* crit = new QHBoxLayout;
  for (QCheckBox* b : {chk_LOS, chk_AIS, chk_LOF, chk_SES, chk_ES}) crit->addWidget(b);
  g->addLayout(crit, 0, 0, 1, 3);
  // clicked is not emitted by setChecked(), so code that ticks these boxes must call the handlers
  // itself to bring the dependent widgets into line.
  connect(chk_LOF, &QCheckBox::clicked, this, [this] { chk_LOFClick(); });
  connect(chk_AIS, &QCheckBox::clicked, this, [this] { chk_AISClick(); });
  connect(chk_SES, &QCheckBox::clicked, this, [this] { chk_SESClick(); });
  connect(chk_ES, &QCheckBox::clicked, this, [this] { chk_ESClick(); });
  g->addWidget(named(new QLabel("Время наблюдения, мс (LOS, AIS, LOF)", grp1), "lbl2"), 1, 0);
  edt_alm_time = named(new QLineEdit(grp1), "edt_alm_time");
  edt_alm_time->setMaxLength(6);
  g->addWidget(edt_alm_time, 1, 1);
  // The up/down button: a spin box whose arrows step the edit by 10.
  btnBlink = named(new QSpinBox(grp1), "btnBlink");
  // The value rests at 0, so an arrow press gives 1 or -1, which becomes a step of 10 or -10. It
  // is then put back to 0 with signals blocked, leaving room for the next press in either
  // direction.
  btnBlink->setRange(-1, 1);
  btnBlink->setFixedWidth(18);
  btnBlink->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  connect(btnBlink, &QSpinBox::valueChanged, this, [this](int v) {
    if (v == 0) return;
    btnBlinkStep(v > 0 ? 10 : -10);
    const QSignalBlocker b(btnBlink);
    btnBlink->setValue(0);
  });
  g->addWidget(btnBlink, 1, 2);
  g->addWidget(named(new QLabel("ESR", grp1), "lbl3"), 2, 0);
  edt_es_cnt = named(new QLineEdit(grp1), "edt_es_cnt");
  edt_es_cnt->setMaxLength(7);
  g->addWidget(edt_es_cnt, 2, 1);
  g->addWidget(named(new QLabel("SESR", grp1), "lbl4"), 3, 0);
  edt_ses_cnt = named(new QLineEdit(grp1), "edt_ses_cnt");
  edt_ses_cnt->setMaxLength(7);
  g->addWidget(edt_ses_cnt, 3, 1);
  g->addWidget(named(new QLabel("Время измерения (ES/SES)", grp1), "lbl5"), 4, 0);
  cbb_es_time = named(new QComboBox(grp1), "cbb_es_time");
  // The position in this list is the period number that showSlot reads and btnApplyClick stores,
  // so the order of the entries matters.
  for (const std::string& p : measurementPeriods()) cbb_es_time->addItem(QString::fromStdString(p));
  g->addWidget(cbb_es_time, 4, 1);
  l->addWidget(grp1);

  auto* work = new QHBoxLayout;
  work->addWidget(named(new QLabel("Рабочий поток Е1:", this), "lbl1"));
  rb_work_b = named(new QRadioButton(this), "rb_work_b");
  lbl_work_b = named(new QLabel(this), "lbl_work_b");
  rb_work_r = named(new QRadioButton(this), "rb_work_r");
  lbl_work_r = named(new QLabel(this), "lbl_work_r");
  auto* group = new QButtonGroup(this);
  group->addButton(rb_work_b);
  group->addButton(rb_work_r);
  for (QWidget* w : std::initializer_list<QWidget*>{rb_work_b, lbl_work_b, rb_work_r, lbl_work_r}) work->addWidget(w);
  work->addStretch();
  l->addLayout(work);

  auto* buttons = new QHBoxLayout;
  btnApply = named(new QPushButton("Применить", this), "btnApply");
  btnNo = named(new QPushButton("Отменить", this), "btnNo");
  btn_Reset = named(new QPushButton("Сброс", this), "btn_Reset");
  btn_Close = named(new QPushButton("Закрыть", this), "btn_Close");
  for (QPushButton* b : {btnApply, btnNo, btn_Reset, btn_Close}) buttons->addWidget(b);
  l->addLayout(buttons);
  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnNo, &QPushButton::clicked, this, [this] { btnNoClick(); });
  connect(btn_Reset, &QPushButton::clicked, this, [this] { btn_ResetClick(); });
  connect(btn_Close, &QPushButton::clicked, this, [this] { close(); });
}

// The image is kept as a plain pointer and not owned, so it must outlive its use here. The
// callback may be empty.
void Tfrm_QY51_RCONF::attach(Qy51ConfigImage* img, std::function<void()> fillConfigGrid) {
  m_img = img;
  m_fill = std::move(fillConfigGrid);
}

void Tfrm_QY51_RCONF::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void Tfrm_QY51_RCONF::FormShow() {
  cbb_resE1->clear();
  if (!m_img) return;
  int n = 0;
  // Entries are numbered from 1 in list order, while the slot travels as item data. If the slots
  // were 0 and 4, the second entry would be number 2 and carry slot 4, so the list index must not
  // be used as a slot.
  for (int s : pairSlots(m_img->general))
    cbb_resE1->addItem(QString::fromStdString(pairEntry(m_img->general, ++n, s)), s);
  if (cbb_resE1->count()) cbb_resE1->setCurrentIndex(0);
  cbb_resE1Change();
}

// Returns -1 when nothing is selected, which callers test before touching the image.
int Tfrm_QY51_RCONF::selectedSlot() const {
  return cbb_resE1->currentIndex() >= 0 ? cbb_resE1->currentData().toInt() : -1;
}

// Also serves the cancel button: loading the selected pair again from the image drops edits that
// were not applied.
void Tfrm_QY51_RCONF::cbb_resE1Change() {
  if (m_img && selectedSlot() >= 0) showSlot(selectedSlot());
}

// Needs an attached image and a valid slot; both callers check this first.
void Tfrm_QY51_RCONF::showSlot(int slot) {
  const RedundancyPair p = showPair(m_img->general, slot);
  lbl_work_b->setText(QString::number(p.main));
  lbl_work_r->setText(QString::number(p.reserve));
  if (p.workMain) rb_work_b->setChecked(true);
  if (p.workReserve) rb_work_r->setChecked(true);
  chk_LOS->setEnabled(true);
  chk_AIS->setEnabled(true);
  chk_LOS->setChecked(p.criteria & kCritLos);
  chk_AIS->setChecked(p.criteria & kCritAis);
  chk_LOF->setChecked(p.criteria & kCritLof);
  chk_SES->setChecked(p.criteria & kCritSes);
  chk_ES->setChecked(p.criteria & kCritEs);
  // The handlers run after all boxes are set, to restore the locks. With only kCritLof stored, the
  // first call leaves LOS free, then chk_LOFClick ticks and locks AIS and, through chk_AISClick,
  // LOS as well.
  chk_AISClick();
  chk_LOFClick();
  chk_SESClick();
  edt_alm_time->setText(QString::fromStdString(p.almTime));
  edt_es_cnt->setText(QString::fromStdString(p.esr));
  edt_ses_cnt->setText(QString::fromStdString(p.sesr));
  // A period beyond the end of the list shows the first entry instead.
  cbb_es_time->setCurrentIndex(p.period < cbb_es_time->count() ? p.period : 0);
}

void Tfrm_QY51_RCONF::btnApplyClick() {
  const int slot = selectedSlot();
  if (!m_img || slot < 0) return;
  RedundancyPair p;
  p.workMain = rb_work_b->isChecked();
  p.workReserve = rb_work_r->isChecked();
  // A locked box still reports its tick, so criteria forced on by LOF or AIS are stored with the
  // rest.
  p.criteria = std::uint8_t((chk_LOS->isChecked() ? kCritLos : 0) | (chk_AIS->isChecked() ? kCritAis : 0) |
                            (chk_LOF->isChecked() ? kCritLof : 0) | (chk_SES->isChecked() ? kCritSes : 0) |
                            (chk_ES->isChecked() ? kCritEs : 0));
  p.almTime = edt_alm_time->text().toStdString();
  p.esr = edt_es_cnt->text().toStdString();
  p.sesr = edt_ses_cnt->text().toStdString();
  p.period = cbb_es_time->currentIndex();
  // On a refusal the message is shown and the focus goes to the field named in it. Returning
  // before showSlot keeps what the user typed for correction.
  if (const auto refused = applyPair(m_img->general, slot, p)) {
    showMessage(this, QMessageBox::Critical, kCaption, QString::fromStdString(refused->text));
    QLineEdit* field = refused->field == RedundancyField::AlmTime ? edt_alm_time
                       : refused->field == RedundancyField::Esr   ? edt_es_cnt
                                                                  : edt_ses_cnt;
    field->setFocus();
    return;
  }
  // Reading the pair back makes the fields show what the image now holds, before the owner
  // redraws.
  showSlot(slot);
  if (m_fill) m_fill();
}

// Fills the widgets with preset values only; the image changes when they are applied. The choice
// of working stream is left alone.
void Tfrm_QY51_RCONF::btn_ResetClick() {
  for (QCheckBox* b : {chk_LOS, chk_AIS, chk_LOF, chk_SES, chk_ES}) b->setChecked(true);
  // With LOF and AIS both ticked, LOS and AIS must be locked, and setChecked() alone does not do
  // that.
  chk_LOS->setEnabled(false);
  chk_AIS->setEnabled(false);
  edt_alm_time->setText("300");
  edt_es_cnt->setText("8.0E-02");
  edt_ses_cnt->setText("4.0E-03");
  cbb_es_time->setCurrentIndex(0);
  chk_SESClick();
}

void Tfrm_QY51_RCONF::btnBlinkStep(int delta) {
  edt_alm_time->setText(QString::fromStdString(stepAlmTime(edt_alm_time->text().toStdString(), delta)));
}

// LOF requires AIS, and AIS requires LOS. Clearing LOF frees AIS but leaves it ticked, so the
// closing call keeps LOS locked until AIS is cleared too.
void Tfrm_QY51_RCONF::chk_LOFClick() {
  if (chk_LOF->isChecked()) {
    chk_AIS->setChecked(true);
    chk_AIS->setEnabled(false);
  } else {
    chk_AIS->setEnabled(true);
  }
  chk_AISClick();
}

void Tfrm_QY51_RCONF::chk_AISClick() {
  if (chk_AIS->isChecked()) {
    chk_LOS->setChecked(true);
    chk_LOS->setEnabled(false);
  } else {
    chk_LOS->setEnabled(true);
  }
}

// Each threshold follows its own box, while the shared measuring period is editable when either is
// ticked. With ES alone, edt_es_cnt and the period are enabled and edt_ses_cnt is not.
void Tfrm_QY51_RCONF::chk_SESClick() {
  edt_ses_cnt->setEnabled(chk_SES->isChecked());
  edt_es_cnt->setEnabled(chk_ES->isChecked());
  cbb_es_time->setEnabled(chk_SES->isChecked() || chk_ES->isChecked());
}

}  // namespace devices::qy51
