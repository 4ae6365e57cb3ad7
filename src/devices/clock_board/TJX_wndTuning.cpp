// The ЖХ-42 frequency tuning dialog.
#include "devices/clock_board/TJX_wndTuning.h"

#include <QHideEvent>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <variant>

#include "devices/clock_board/TJX42_FORM.h"
#include "devices/common/device_dialogs.h"

namespace devices::jx42 {

namespace {

// Edits the board's frequency offset, either directly or by way of a measured E1 frequency,
// without storing it here: the values live in the window's tuning member, and UpdateTuningView
// copies them into the fields and notes. A button handler parses the typed text, stores the result
// there and then redraws. For a write it goes on to call the window's StartCorrection, which locks
// the controls until a reply makes the window unlock them. Hiding the dialog stops the window's
// retries.
void jxEditColour(QLineEdit* e, bool enabled) {
  e->setEnabled(enabled);
  QPalette p = e->palette();
  const QPalette sys = e->style()->standardPalette();
  p.setColor(QPalette::Base, enabled ? sys.color(QPalette::Base) : sys.color(QPalette::Button));
  e->setPalette(p);
}

}  // namespace

TJX_wndTuning::TJX_wndTuning(TJX42_FORM& window) : QDialog(&window), m_window(window) {
  setObjectName("TJX_wndTuning");
  setWindowTitle("Настройка платы ЖХ-42");
  auto* root = new QVBoxLayout(this);
  auto* g = new QGridLayout();
  rbFreqE1 = new QRadioButton("Частота стыка E1, Гц", this);
  rbFreqE1->setObjectName("rbFreqE1");
  rbFreqE1->setChecked(true);
  rbDispE1 = new QRadioButton("Смещение частоты стыка E1, ед.", this);
  rbDispE1->setObjectName("rbDispE1");
  edFreqE1 = new QLineEdit(this);
  edFreqE1->setObjectName("edFreqE1");
  edDispE1 = new QLineEdit(this);
  edDispE1->setObjectName("edDispE1");
  g->addWidget(rbFreqE1, 0, 0);
  g->addWidget(edFreqE1, 0, 1);
  g->addWidget(rbDispE1, 1, 0);
  g->addWidget(edDispE1, 1, 1);
  root->addLayout(g);
  auto* note = new QFrame(this);
  note->setObjectName("Panel1");
  note->setFrameShape(QFrame::StyledPanel);
  auto* nl = new QVBoxLayout(note);
  lbNote = new QLabel(note);
  lbNote->setObjectName("lbNote");
  lbDispE1 = new QLabel(note);
  lbDispE1->setObjectName("lbDispE1");
  lbFreqE1 = new QLabel(note);
  lbFreqE1->setObjectName("lbFreqE1");
  for (QLabel* l : {lbNote, lbDispE1, lbFreqE1}) nl->addWidget(l);
  root->addWidget(note);
  auto* buttons = new QHBoxLayout();
  btnCalc = new QPushButton("Вычислить", this);
  btnCalc->setObjectName("btnCalc");
  btnCorrect = new QPushButton("Корректировать", this);
  btnCorrect->setObjectName("btnCorrect");
  buttons->addWidget(btnCalc);
  buttons->addWidget(btnCorrect);
  root->addLayout(buttons);
  connect(rbFreqE1, &QRadioButton::clicked, this, &TJX_wndTuning::UpdateTuningView);
  connect(rbDispE1, &QRadioButton::clicked, this, &TJX_wndTuning::UpdateTuningView);
  connect(btnCalc, &QPushButton::clicked, this, &TJX_wndTuning::btnCalcClick);
  connect(btnCorrect, &QPushButton::clicked, this, &TJX_wndTuning::btnCorrectClick);
}

void TJX_wndTuning::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window. Resetting on those would discard the values in use.
  if (!e->spontaneous()) FormShow();
}

void TJX_wndTuning::closeEvent(QCloseEvent* e) { QDialog::closeEvent(e); }

// Closed, or hidden by Esc: the offset's retries are this dialog's exchange and end with it.
void TJX_wndTuning::hideEvent(QHideEvent* e) {
  m_window.stopTuning();
  QDialog::hideEvent(e);
}

void TJX_wndTuning::FormShow() {
  // A fresh JxTuning holds offset 127 and zero frequencies, all outside the displayable ranges, so
  // fields and notes stay blank until a reply or a calculation fills them.
  m_window.tuning = JxTuning{};
  lbNote->clear();
  UpdateTuningView();
}

void TJX_wndTuning::UpdateTuningView() {
  // Overwrites both entry fields from the stored values, so typed text that has not been parsed is
  // lost. Handlers must therefore parse before they call this.
  const JxTuning& t = m_window.tuning;
  edFreqE1->setText(QString::fromStdString(jxFrequencyText(t.e1)));
  edDispE1->setText(QString::fromStdString(jxOffsetText(t.offset)));
  lbDispE1->setText(QString::fromStdString(jxOffsetNote(t.offset)));
  lbFreqE1->setText(QString::fromStdString(jxG1Note(t.g1)));
  const bool freq = rbFreqE1->isChecked();
  jxEditColour(edFreqE1, freq);
  jxEditColour(edDispE1, !freq);
  // Calculation needs a frequency as input, so the button is available only in that mode.
  btnCalc->setEnabled(freq);
  (freq ? edFreqE1 : edDispE1)->setFocus();
}

void TJX_wndTuning::lockControls() {
  for (QWidget* w : std::initializer_list<QWidget*>{rbFreqE1, rbDispE1, btnCalc, btnCorrect}) w->setEnabled(false);
  jxEditColour(edFreqE1, false);
  jxEditColour(edDispE1, false);
}

void TJX_wndTuning::unlockControls() {
  for (QWidget* w : std::initializer_list<QWidget*>{rbFreqE1, rbDispE1, edFreqE1, edDispE1, btnCorrect})
    w->setEnabled(true);
  // Comes last because it disables again the field that the selected radio button does not use.
  UpdateTuningView();
}

void TJX_wndTuning::setNote(const QString& text) { lbNote->setText(text); }

bool TJX_wndTuning::parseFrequency(double& out) {
  const auto r = jxParseE1Frequency(edFreqE1->text().toStdString());
  if (const auto* e = std::get_if<JxEntryError>(&r)) {
    showMessage(this, QMessageBox::Critical, "Ошибка ввода", QString::fromStdString(e->text));
    edFreqE1->setFocus();
    // The caret goes to the position the parser reported, once the message box has closed and the
    // field has focus again.
    edFreqE1->setCursorPosition(e->caret);
    return false;
  }
  out = std::get<double>(r);
  return true;
}

bool TJX_wndTuning::parseOffsetEntry(int& out) {
  const auto r = jxParseOffset(edDispE1->text().toStdString());
  if (const auto* e = std::get_if<JxEntryError>(&r)) {
    showMessage(this, QMessageBox::Critical, "Ошибка ввода", QString::fromStdString(e->text));
    edDispE1->setFocus();
    edDispE1->setCursorPosition(e->caret);
    return false;
  }
  out = std::get<int>(r);
  return true;
}

void TJX_wndTuning::btnCalcClick() {
  double f = 0;
  if (!parseFrequency(f)) return;
  m_window.tuning = jxComputeFrequencyOffset(f);
  // setChecked does not emit clicked, so the connected redraw does not run by itself and is called
  // explicitly. The computed offset then stands in the enabled field, ready for correction.
  rbDispE1->setChecked(true);
  UpdateTuningView();
  setNote("Коэффициент высчитан");
}

void TJX_wndTuning::btnCorrectClick() {
  if (rbFreqE1->isChecked()) {
    double f = 0;
    if (!parseFrequency(f)) return;
    m_window.tuning = jxComputeFrequencyOffset(f);
  } else {
    int k = 0;
    if (!parseOffsetEntry(k)) return;
    // parseOffsetEntry admits only -64 to 63, so the cast to eight bits loses nothing. The zero
    // frequencies blank the frequency field and the G1 note.
    m_window.tuning = JxTuning{0, 0, std::int8_t(k)};
  }
  // Must precede StartCorrection: the redraw enables the selected field, which would undo the lock
  // placed there.
  UpdateTuningView();
  setNote("Производится корректирование...");
  // A refusal has locked nothing, so clearing the progress note is the only thing to undo.
  if (!m_window.StartCorrection()) setNote({});
}

}  // namespace devices::jx42
