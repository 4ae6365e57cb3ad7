/*
 * Turns register values into widgets and back for the V5 unit's configuration. The bit-field
 * dialogs declare their fields in their constructors through addRadioGroup and addCheck, which
 * create the widget and record its name, shift and mask; preset and value walk that record and
 * find the widgets again by object name. The numeric dialogs share one OK handler and differ in
 * the range they hand to it. The filter-time dialog has no such step, as its buttons write
 * straight into the caller's byte.
 */
#include "devices/v5_unit/W305_config_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/v5_unit/v5_test_codec.h"
#include "devices/v5_unit/v5_texts.h"

namespace devices::v5 {

// Lays out an empty `body` above the button row for the derived constructors to fill. Cancel alone
// is wired here: OK is left to the derived class, because the numeric dialogs must check their
// text first, and a connection to accept made here would close them on bad input too.
W305RegisterDialog::W305RegisterDialog(const char* className, const QString& caption, QWidget* parent)
    : QDialog(parent) {
  setObjectName(className);
  setWindowTitle(caption);
  auto* lay = new QVBoxLayout(this);
  body = new QVBoxLayout;
  lay->addLayout(body);
  auto* buttons = new QHBoxLayout;
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  lay->addLayout(buttons);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

W305BitsDialog::W305BitsDialog(const char* className, const QString& caption, QWidget* parent)
    : W305RegisterDialog(className, caption, parent) {
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Makes one register field out of a group box. A button's id is its index in `items`, and value()
// stores that id at `shift`, so the order of the captions is part of the register's coding.
// `items` must not be empty, since button 0 is checked unconditionally, and needs no more than
// mask + 1 entries, since value() cuts the id with `mask`.
QButtonGroup* W305BitsDialog::addRadioGroup(QWidget* into, const char* name, const QString& title,
                                            const QStringList& items, int shift, int mask,
                                            const QStringList& buttonNames) {
  auto* box = new QGroupBox(title, into ? into : this);
  box->setObjectName(name);
  auto* lay = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  // value() and preset() find the group by this suffix; the plain name belongs to the box around
  // it.
  group->setObjectName(QString(name) + "_group");
  for (int i = 0; i < items.size(); ++i) {
    auto* rb = new QRadioButton(items[i], box);
    rb->setObjectName(i < buttonNames.size() ? buttonNames[i] : QString("%1_%2").arg(name).arg(i));
    group->addButton(rb, i);
    lay->addWidget(rb);
  }
  group->button(0)->setChecked(true);
  // A container that has no layout is passed over and the box lands in `body`, so a caller gives
  // its container a layout first.
  if (into && into->layout()) into->layout()->addWidget(box);
  else body->addWidget(box);
  m_fields.push_back({name, shift, mask});
  return group;
}

QCheckBox* W305BitsDialog::addCheck(QWidget* into, const char* name, const QString& text, int shift) {
  auto* cb = new QCheckBox(text, into ? into : this);
  cb->setObjectName(name);
  if (into && into->layout()) into->layout()->addWidget(cb);
  else body->addWidget(cb);
  // Fields of one dialog need distinct names and bits that don't overlap: value() looks them up by
  // name and joins them with OR.
  m_fields.push_back({name, shift, 1});
  return cb;
}

// Collects the fields with OR. In TW305_dlgE1MODE, "ведущий" with CRC-4 on for Е1A and off for Е1Б
// gives 1 << 3 | 1 << 1 = 10.
std::uint32_t W305BitsDialog::value() const {
  std::uint32_t v = 0;
  for (const W305Field& f : m_fields) {
    int x = 0;
    // The typed lookup tells the two kinds of field apart. For a group with nothing checked
    // checkedId() is -1, which would set all the mask's bits; max turns it into 0.
    if (auto* cb = findChild<QCheckBox*>(QString::fromStdString(f.name))) x = cb->isChecked() ? 1 : 0;
    else if (auto* g = findChild<QButtonGroup*>(QString::fromStdString(f.name) + "_group")) x = std::max(0, g->checkedId());
    v |= std::uint32_t(x & f.mask) << f.shift;
  }
  return v;
}

// Bits that belong to no field are not kept: 14 preset into TW305_dlgT0LCH checks "Е1Б" (bit 2)
// and "КИ16" (bits 1-0 = 2), and value() then returns 6, without bit 3. A number that has no
// button leaves its group's selection as it was.
void W305BitsDialog::preset(std::uint32_t v) {
  for (const W305Field& f : m_fields) {
    const int x = int(v >> f.shift) & f.mask;
    if (auto* cb = findChild<QCheckBox*>(QString::fromStdString(f.name))) cb->setChecked(x != 0);
    else if (auto* g = findChild<QButtonGroup*>(QString::fromStdString(f.name) + "_group"))
      if (QAbstractButton* b = g->button(x)) b->setChecked(true);
  }
}

TW305_dlgE1MODE::TW305_dlgE1MODE(QWidget* p) : W305BitsDialog("TW305_dlgE1MODE", "Изменение E1MODE", p) {
  addRadioGroup(nullptr, "rgMode", " Режим Е1 ", {"ведомый", "ведущий"}, 3, 1);
  addRadioGroup(nullptr, "rgA", " CRC-4 Е1A ", {"выключен", "включен"}, 1, 1);
  addRadioGroup(nullptr, "rgB", " CRC-4 Е1Б ", {"выключен", "включен"}, 0, 1);
}

TW305_dlgV5CONF::TW305_dlgV5CONF(QWidget* p) : W305BitsDialog("TW305_dlgV5CONF", "Изменение V5CONF", p) {
  addRadioGroup(nullptr, "rgInterface", " Интерфейс ", {"V5.2", "V5.1"}, 3, 1);
  addRadioGroup(nullptr, "rgConnect", " Включение блока ", {"концевое", "транзитное"}, 2, 1);
  addCheck(nullptr, "cbE1B", "Не использовать тракт Е1Б", 1);
  addCheck(nullptr, "cbIdOff", "Отключить идентификацию интерфейсов", 0);
}

TW305_dlgT0LCH::TW305_dlgT0LCH(QWidget* p) : W305BitsDialog("TW305_dlgT0LCH", "Изменение Т0LCH", p) {
  addRadioGroup(nullptr, "rgE1", " Тракт ", {"Е1А", "Е1Б"}, 2, 1);
  addRadioGroup(nullptr, "rgKI", " Сигнальный путь ", {"не назначен", "КИ15", "КИ16", "КИ31"}, 0, 3);
}

TW305_dlgT1LCH::TW305_dlgT1LCH(QWidget* p) : W305BitsDialog("TW305_dlgT1LCH", "Изменение Т1LCH", p) {
  addRadioGroup(nullptr, "rgKI", " Сигнальный путь ", {"не назначен", "КИ15", "КИ16", "КИ31"}, 0, 3);
}

TW305_dlgLCHCTL::TW305_dlgLCHCTL(QWidget* p) : W305BitsDialog("TW305_dlgLCHCTL", "Изменение LCHCTL", p) {
  auto* box = new QGroupBox(" Включить логический С-канал ", this);
  // The box needs its layout before the addCheck calls, or the check boxes would go to `body`
  // instead of into it.
  new QVBoxLayout(box);
  body->addWidget(box);
  addCheck(box, "cbA15", "в КИ15 Е1А", 3);
  addCheck(box, "cbA31", "в КИ31 Е1А", 2);
  addCheck(box, "cbB15", "в КИ15 Е1Б", 1);
  addCheck(box, "cbB31", "в КИ31 Е1Б", 0);
}

TW305_dlgLETYPE::TW305_dlgLETYPE(QWidget* p) : W305BitsDialog("TW305_dlgLETYPE", "Изменить LETYPE", p) {
  addCheck(nullptr, "cbSi2000", "Работать с АТС семейства Si2000", 0);
}

TW305_dlgT03ACT::TW305_dlgT03ACT(QWidget* p) : W305BitsDialog("TW305_dlgT03ACT", "Изменение", p) {
  setProperty("captionFromGroup", true);
  auto* box = new QGroupBox(" Режим питания ", this);
  box->setObjectName("gbPower");
  new QHBoxLayout(box);
  body->addWidget(box);
  // Ports run from the high bit down: port 0 is bit 3, port 3 is bit 0, so 48 V on these two alone
  // gives 9. The qPrintable pointer lives until the call ends, which is enough because
  // addRadioGroup copies the name.
  for (int k = 0; k < 4; ++k)
    addRadioGroup(box, qPrintable(QString("rgPort%1").arg(k)), QString(" Порт %1 ").arg(k), {"32 В", "48 В"}, 3 - k, 1);
}

// Changes captions alone. Object names and bits stay those of k = 0..3, so with first = 4 the box
// titled port 4 is still "rgPort0" at bit 3.
void TW305_dlgT03ACT::setFirstPort(int first) {
  for (int k = 0; k < 4; ++k)
    if (auto* g = findChild<QGroupBox*>(QString("rgPort%1").arg(k))) g->setTitle(QString(" Порт %1 ").arg(first + k));
}

TW305_dlgI0MODE::TW305_dlgI0MODE(QWidget* p) : W305BitsDialog("TW305_dlgI0MODE", "Изменение", p) {
  setProperty("captionFromGroup", true);
  addRadioGroup(nullptr, "rgActMode", " Режим активации ",
                {"активация U, S/T во время вызова", "постоянная активация U, S/T",
                 "активация U, когда порт разблокирован", "постоянная активация U"},
                2, 3);
  // The explicit button names don't affect value(), which finds the field through "gbKErr_group".
  // This field takes bits 1-0 and the activation mode bits 3-2, so mode 2 with indicator 1 gives
  // 9.
  addRadioGroup(nullptr, "gbKErr", " Показатель качества ",
                {"посылки FE206 с показателем качества отключены", "коэффициент ошибок для NEBE или FEBE более 10-4",
                 "коэффициент ошибок для NEBE или FEBE более 10-5", "коэффициент ошибок для NEBE или FEBE более 10-6"},
                0, 3, {"rbKErr0", "rbKErr1", "rbKErr2", "rbKErr3"});
}

TW305_dlgDS0LCH::TW305_dlgDS0LCH(QWidget* p) : W305BitsDialog("TW305_dlgDS0LCH", "Изменение", p) {
  setProperty("captionFromGroup", true);
  addRadioGroup(nullptr, "rgE1", " Тракт ", {"Е1А", "Е1Б"}, 2, 1);
  addRadioGroup(nullptr, "rgKI", " Сигнальный путь ", {"не назначен", "КИ15", "КИ16", "КИ31"}, 0, 3);
}

// `value` is held by reference, so it must outlive the dialog. Rejecting the dialog restores
// nothing here: a caller that needs the old number after Cancel keeps its own copy.
TW305_dlgLFTIME::TW305_dlgLFTIME(std::uint8_t& value, QWidget* p)
    : W305RegisterDialog("TW305_dlgLFTIME", "Изменение LFTIME", p), m_value(value) {
  lbTime = new QLabel(this);
  lbTime->setObjectName("lbTime");
  body->addWidget(lbTime);
  auto* row = new QHBoxLayout;
  auto* up = new QPushButton("- увеличить", this);
  up->setObjectName("spinBtnUp");
  auto* down = new QPushButton("- уменьшить", this);
  down->setObjectName("spinBtnDown");
  row->addWidget(up);
  row->addWidget(down);
  body->addLayout(row);
  connect(up, &QPushButton::clicked, this, &TW305_dlgLFTIME::spinUpClick);
  connect(down, &QPushButton::clicked, this, &TW305_dlgLFTIME::spinDownClick);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TW305_dlgLFTIME::showTime() { lbTime->setText(QString::fromStdString(v5LftimeText(m_value))); }
void TW305_dlgLFTIME::spinUpClick() {
  // Stops at 255, where the byte would otherwise wrap to 0.
  if (m_value < 255) ++m_value;
  showTime();
}
void TW305_dlgLFTIME::spinDownClick() {
  if (m_value > 1) --m_value;
  showTime();
}
// The constructor leaves the label empty; filling it on show also picks up a byte changed since
// construction.
void TW305_dlgLFTIME::showEvent(QShowEvent* e) {
  W305RegisterDialog::showEvent(e);
  showTime();
}

W305NumberDialog::W305NumberDialog(const char* className, QWidget* parent)
    : W305RegisterDialog(className, "Изменение", parent) {
  lbId = new QLabel(this);
  lbId->setObjectName("lbId");
  edId = new QLineEdit(this);
  edId->setObjectName("edId");
  body->addWidget(lbId);
  body->addWidget(edId);
  connect(btnOk, &QPushButton::clicked, this, &W305NumberDialog::btnOkClick);
}

// `rangeMessage` must not be empty, because btnOkClick takes an empty problem text to mean that
// the number is good. The lower bound is fixed at 0.
void W305NumberDialog::setRange(std::uint32_t max, const QString& rangeMessage) {
  m_max = max;
  m_rangeMessage = rangeMessage;
}
void W305NumberDialog::setValue(std::uint32_t v) {
  m_value = v;
  edId->setText(QString::number(v));
}
void W305NumberDialog::setIdText(const QString& text) { lbId->setText(text); }

// Takes the number over and closes, or reports the problem and stays open with `m_value`
// untouched, so value() keeps returning the last number set or accepted.
void W305NumberDialog::btnOkClick() {
  const QString t = edId->text();
  const long long v = v5ParseNumber(t.toStdString());
  QString problem;
  // -1 is also the parser's answer for text that is no number. A typed "-1" is told apart by its
  // text and falls through to the range message.
  if (v == -1 && t.trimmed() != "-1") problem = QString("Значение \"%1\" не является числом !").arg(t);
  else if (v < 0 || v > (long long)m_max) problem = m_rangeMessage;
  if (!problem.isEmpty()) {
    showMessage(this, QMessageBox::Warning, windowTitle(), problem);
    edId->setFocus();
    return;
  }
  m_value = std::uint32_t(v);
  accept();
}

void W305NumberDialog::showEvent(QShowEvent* e) {
  W305RegisterDialog::showEvent(e);
  edId->setFocus();
}

// The limit stands both in the number and in the message text, here and in the dialogs below, so
// the two change together. 16777215 is the largest 24-bit number.
TW305_dlgINT0::TW305_dlgINT0(QWidget* p) : W305NumberDialog("TW305_dlgINT0", p) {
  setRange(16777215, "Значение идентификатора должно быть от 0 до 16777215 !");
}
TW305_dlgVAR0::TW305_dlgVAR0(QWidget* p) : W305NumberDialog("TW305_dlgVAR0", p) {
  setRange(127, "Значение идентификатора должно быть от 0 до 127 !");
}
TW305_dlgLCH16::TW305_dlgLCH16(QWidget* p) : W305NumberDialog("TW305_dlgLCH16", p) {
  setRange(32767, "Значение идентификатора должно быть от 0 до 32767 !");
}
TW305_dlgLINK0::TW305_dlgLINK0(QWidget* p) : W305NumberDialog("TW305_dlgLINK0", p) {
  setRange(255, "Значение идентификатора должно быть от 0 до 255 !");
}
TW305_dlgT0PORT::TW305_dlgT0PORT(QWidget* p) : W305NumberDialog("TW305_dlgT0PORT", p) {
  setRange(32767, "Значение идентификатора должно быть от 0 до 32767 !");
}
TW305_dlgI0PORT::TW305_dlgI0PORT(QWidget* p) : W305NumberDialog("TW305_dlgI0PORT", p) {
  setRange(8191, "Значение идентификатора должно быть от 0 до 8191 !");
}

}  // namespace devices::v5
