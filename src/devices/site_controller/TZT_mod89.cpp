// The dry-contact module window.
#include "devices/site_controller/TZT_mod89.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>

#include "common/cp1251.h"
#include "common/typed_values.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

namespace {
// Edits the eight inputs held in config: the selected list row picks an input, its record fills
// the controls, and changes go back into the same record. Check boxes and the contact type are
// stored at once, while texts and delays are stored when an edit is left and again by
// completeEdits. m_index names the input being edited. m_filling is set while code fills the
// controls, so that their signals do not write back.
QString textTZTMod89(std::span<const std::uint8_t> field) { return QString::fromStdString(common::cp1251ToUtf8(fieldText(field))); }
template <std::size_t N>
void store(std::array<std::uint8_t, N>& field, const QString& t) {
  // Windows-1251 takes one byte per character, so the character limits on the edits also bound the
  // bytes handed to the field.
  setFieldText(field, common::utf8ToCp1251(t.toStdString()));
}
}  // namespace

TZT_mod89::TZT_mod89(QWidget* parent) : ZtModuleWindowBase(kModuleDry, "TZT_mod89", parent) {
  fileFilter = QStringLiteral("Конфигурация модуля ЦТ-89(*.zt89);;Все файлы (*.*)");
  auto* row = new QHBoxLayout;
  ParamList = new QListWidget(this);
  ParamList->setObjectName("ParamList");
  for (int i = 1; i <= 8; ++i) ParamList->addItem(QStringLiteral("%1 Дискретный вход").arg(i));
  row->addWidget(ParamList);
  auto* form = new QFormLayout;
  auto edit = [&](const char* name, int max) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    // A max of 0 keeps Qt's default length; the delay edits are checked by value instead.
    if (max) e->setMaxLength(max);
    return e;
  };
  auto check = [&](const char* name, const char* t) {
    auto* c = new QCheckBox(QString::fromUtf8(t), this);
    c->setObjectName(name);
    return c;
  };
  chkEnabled = check("chkEnabled", "Датчик включен");
  pname = edit("pname", 19);
  his_on = edit("his_on", 0);
  his_off = edit("his_off", 0);
  mess0 = edit("mess0", 39);
  mess1 = edit("mess1", 39);
  auto* rg = new QGroupBox(QStringLiteral("Тип контакта"), this);
  rg->setObjectName("rgCondition");
  auto* rgl = new QVBoxLayout(rg);
  rbOpen = new QRadioButton(QStringLiteral("Нормально разомкнутый"), rg);
  rbClosed = new QRadioButton(QStringLiteral("Нормально замкнутый"), rg);
  rgl->addWidget(rbOpen);
  rgl->addWidget(rbClosed);
  chk_RAlarm = check("chk_RAlarm", "Фиксация предаварии");
  chk_Alarm = check("chk_Alarm", "Фиксация аварии");
  chk_Save = check("chk_Save", "Запись события в журнал при срабатывании датчика");
  chk_ReturnSave = check("chk_ReturnSave", "Запись события в журнал при возрате датчика в нормальное положение");
  SaveConfAllBtn = new QPushButton(QStringLiteral("Применить настройки для всех  дискретных входов модуля"), this);
  SaveConfAllBtn->setObjectName("SaveConfAllBtn");
  form->addRow(chkEnabled);
  form->addRow(QStringLiteral("Имя параметра (19 символов макс.)"), pname);
  form->addRow(QStringLiteral("Задержка включения датчика (секунды)"), his_on);
  form->addRow(QStringLiteral("Задержка выключения датчика (секунды)"), his_off);
  form->addRow(QStringLiteral("Сообщение при возникновении аварии"), mess0);
  form->addRow(QStringLiteral("Сообщение при пропадании аварии"), mess1);
  form->addRow(rg);
  for (QCheckBox* c : {chk_RAlarm, chk_Alarm, chk_Save, chk_ReturnSave}) form->addRow(c);
  form->addRow(SaveConfAllBtn);
  row->addLayout(form, 1);
  body->addLayout(row);

  connect(ParamList, &QListWidget::currentRowChanged, this, [this](int r) {
    if (m_filling || r < 0) return;
    // Must run before showInput: m_index still names the input being left, so the texts on screen
    // go into that record and not into the newly selected one.
    completeEdits();
    showInput(r);
  });
  connect(pname, &QLineEdit::editingFinished, this, [this] { store(current().name, pname->text()); refreshList(); });
  connect(mess0, &QLineEdit::editingFinished, this, [this] { store(current().alarmText, mess0->text()); });
  connect(mess1, &QLineEdit::editingFinished, this, [this] { store(current().clearText, mess1->text()); });
  connect(his_on, &QLineEdit::editingFinished, this, [this] { takeDelay(his_on, current().delayOn); });
  connect(his_off, &QLineEdit::editingFinished, this, [this] { takeDelay(his_off, current().delayOff); });
  connect(chkEnabled, &QCheckBox::toggled, this, [this](bool on) {
    // An enabled input stores its own index as the channel, 255 marks it off; ticking the box for
    // the third input stores 2.
    if (!m_filling) current().channel = on ? std::uint8_t(m_index) : 255;
  });
  // The two radio buttons share a parent and exclude each other, so choosing rbOpen also fires
  // this signal with false and stores 0.
  connect(rbClosed, &QRadioButton::toggled, this, [this](bool on) {
    if (!m_filling) current().contact = on ? 1 : 0;
  });
  connect(chk_RAlarm, &QCheckBox::toggled, this, [this] { flagChanged(chk_RAlarm, 0x08); });
  connect(chk_Alarm, &QCheckBox::toggled, this, [this] { flagChanged(chk_Alarm, 0x02); });
  connect(chk_Save, &QCheckBox::toggled, this, [this] { flagChanged(chk_Save, 0x01); });
  connect(chk_ReturnSave, &QCheckBox::toggled, this, [this] { flagChanged(chk_ReturnSave, 0x04); });
  connect(SaveConfAllBtn, &QPushButton::clicked, this, &TZT_mod89::SaveConfAllBtnClick);
}

void TZT_mod89::refreshList() {
  m_filling = true;
  for (int i = 0; i < 8; ++i)
    ParamList->item(i)->setText(QStringLiteral(" %1 %2").arg(i + 1).arg(textTZTMod89(config.inputs[std::size_t(i)].name)));
  m_filling = false;
}

void TZT_mod89::showRecords() { showInput(m_index); }

void TZT_mod89::showInput(int index) {
  m_index = std::clamp(index, 0, 7);
  m_filling = true;
  refreshList();
  // refreshList has just cleared the flag, so it is set again before the row and the check boxes
  // change; otherwise their signals would be handled as user edits.
  m_filling = true;
  ParamList->setCurrentRow(m_index);
  const Zt89Input& in = current();
  chkEnabled->setChecked(in.on());
  (in.contact ? rbClosed : rbOpen)->setChecked(true);
  pname->setText(textTZTMod89(in.name));
  mess0->setText(textTZTMod89(in.alarmText));
  mess1->setText(textTZTMod89(in.clearText));
  // Delays are stored in steps of 0.005 s and shown with one decimal: 500 gives 2.5.
  his_on->setText(QString::asprintf("%3.1f", in.delayOn * 0.005));
  his_off->setText(QString::asprintf("%3.1f", in.delayOff * 0.005));
  chk_Save->setChecked(in.flags & 0x01);
  chk_Alarm->setChecked(in.flags & 0x02);
  chk_ReturnSave->setChecked(in.flags & 0x04);
  chk_RAlarm->setChecked(in.flags & 0x08);
  m_filling = false;
  lockJournal();
  // writeEnded hides this button, and showing an input brings it back.
  SaveConfAllBtn->show();
}

void TZT_mod89::lockJournal() {
  // While either latch bit is set, both journal boxes are disabled, so the user cannot clear the
  // journal bits that latching has set.
  const bool locked = current().flags & (0x02 | 0x08);
  chk_Save->setEnabled(!locked);
  chk_ReturnSave->setEnabled(!locked);
}

// Sets or clears one bit of the current input. Ticking chk_Alarm on flags 0 gives 0x02, then 0x07
// with both journal bits; unticking it leaves 0x05, so the journal bits stay and their boxes are
// enabled again.
void TZT_mod89::flagChanged(QCheckBox* box, std::uint8_t bit) {
  if (m_filling) return;
  Zt89Input& in = current();
  if (box->isChecked()) in.flags |= bit;
  else in.flags = std::uint8_t(in.flags & ~bit);
  if (box->isChecked() && (bit == 0x02 || bit == 0x08)) {
    in.flags |= 0x05;  // latching records both journal events
    // Keeps the two setChecked calls from re-entering flagChanged, since their bits are already in
    // the record.
    m_filling = true;
    chk_Save->setChecked(true);
    chk_ReturnSave->setChecked(true);
    m_filling = false;
  }
  lockJournal();
}

// The field is written only after the text has parsed, is not negative and has been converted to
// steps, so a refused entry leaves the old delay in the record.
bool TZT_mod89::takeDelay(QLineEdit* edit, std::uint16_t& field) {
  const auto typed = common::readTypedFloat(edit->text().toStdString());
  if (!typed) {
    messages().error(this, windowTitle(), QStringLiteral("Неверное значение задержки"));
    edit->setFocus();
    return false;
  }
  const double v = *typed;
  if (v < 0) {
    messages().error(this, windowTitle(), QStringLiteral("Значение задержки должно быть положительным"));
    edit->setFocus();
    return false;
  }
  const auto d = zt89DelayFromSeconds(v);
  if (!d) {
    messages().error(this, windowTitle(), QStringLiteral("Значение задержки должно быть меньше %1").arg(30.0, 0, 'f', 1));
    edit->setFocus();
    return false;
  }
  field = *d;
  return true;
}

// Texts are stored first and stay stored even if a delay is then refused. The && stops at the
// first bad delay, so only one error box appears.
bool TZT_mod89::completeEdits() {
  Zt89Input& in = current();
  store(in.name, pname->text());
  store(in.alarmText, mess0->text());
  store(in.clearText, mess1->text());
  return takeDelay(his_on, in.delayOn) && takeDelay(his_off, in.delayOff);
}

void TZT_mod89::SaveConfAllBtnClick() {
  if (!completeEdits()) return;
  // A copy of the selected input, taken after its edits are stored, supplies the same values to
  // each record in the loop.
  const Zt89Input src = current();
  for (Zt89Input& in : config.inputs) {
    // Name, messages and channel are left alone: the channel holds the input's own index or 255,
    // so copying it would give all inputs the same number.
    in.contact = src.contact;
    in.reserved = src.reserved;
    in.delayOn = src.delayOn;
    in.delayOff = src.delayOff;
    in.flags = src.flags;
  }
}

ZtModuleFileError TZT_mod89::takeFile(std::span<const std::uint8_t> file) {
  ZtModuleConfigFile<Zt89Config> f;
  const ZtModuleFileError e = decodeModuleConfigFile(file, f);
  // Decoding goes into a local object, so a rejected file leaves the current settings untouched.
  if (e == ZtModuleFileError::None) config = f.config;
  return e;
}

}  // namespace devices::zt
