// The discrete input/output module window.
#include "devices/site_controller/TZT_mod87.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/typed_values.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_value_format.h"

namespace devices::zt {

namespace {

// Edits the four output records of `config` through one form, with `m_index` naming the output on
// show. `showOutput` loads a record under `m_filling`; the handlers pack the widgets back into the
// record's mode byte, flag word and logic nibbles. Choosing a source, parameter, condition or
// logic function rewrites dependent fields and then reloads the form, because these decide which
// groups are visible or enabled. Leaving an output by a tab click goes through `validate`, which
// can keep it selected. Some fields change meaning with the source: for discrete inputs, `limitOn`
// holds the logic function's number.
QStringList paramItems() {
  QStringList l;
  for (int i = 1; i <= 16; ++i) l << QStringLiteral("R_%1").arg(i);
  l << "V60_1" << "V60_2" << "V220_1" << "V220_2" << "V220_3" << QStringLiteral("ДТВ. Температура")
    << QStringLiteral("ДТВ. Влажность") << "Touch-Memory" << QStringLiteral("Дискретные входы");
  return l;
}
// These positions follow from `paramItems`: 16 R items at 0 to 15, five voltages at 16 to 20, then
// temperature at 21 and humidity at 22. Adding or moving an item there means changing them here
// and in both conversions below.
constexpr int kItemTouch = 23, kItemDiscrete = 24;

QSpinBox* spin(QWidget* parent, const char* name, int lo, int hi, int step) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  return s;
}

}  // namespace

// Items 0 to 22 are their own codes; only the last two need a mapping. An empty selection, -1, is
// clamped to 0, which is R_1.
std::uint8_t TZT_mod87::paramCode(int item) {
  if (item == kItemTouch) return kZt87ParamTouchMemory;
  if (item == kItemDiscrete) return kZt87ParamDiscrete;
  return std::uint8_t(std::clamp(item, 0, 22));
}

// The reverse of `paramCode`. A code with no item gives -1, which leaves the combo box blank.
int TZT_mod87::paramItem(std::uint8_t code) {
  if (code == kZt87ParamTouchMemory) return kItemTouch;
  if (code == kZt87ParamDiscrete) return kItemDiscrete;
  return code <= 22 ? int(code) : -1;
}

TZT_mod87::TZT_mod87(QWidget* parent) : ZtModuleWindowBase(kModuleDiscrete, "TZT_mod87", parent) {
  setWindowTitle(QStringLiteral("Конфигурирование модуля ЦТ-087"));
  fileFilter = QStringLiteral("Конфигурация модуля ЦТ-87(*.zt87);;Все файлы (*.*)");
  tbcKeys = new QTabBar(this);
  tbcKeys->setObjectName("tbcKeys");
  for (int i = 1; i <= 4; ++i) tbcKeys->addTab(QStringLiteral("Выход №%1").arg(i));
  body->addWidget(tbcKeys);
  auto* cols = new QHBoxLayout;
  auto* left = new QFormLayout;
  chkEnabled = new QCheckBox(QStringLiteral("Выход включен"), this);
  chkEnabled->setObjectName("chkEnabled");
  edtNameValue = new QLineEdit(this);
  edtNameValue->setObjectName("edtNameValue");
  // Keeps the name to 19 characters at entry, so the handlers store it without a length check.
  edtNameValue->setMaxLength(19);
  left->addRow(chkEnabled);
  left->addRow(QStringLiteral("Имя"), edtNameValue);
  // A button's position in `items` is the number stored in the mode byte, so reordering the texts
  // would change the meaning of stored records. Each set sits in a group box of its own, which
  // makes its buttons exclusive among themselves only.
  auto radios = [&](const char* title, const QStringList& items, auto& out) {
    auto* g = new QGroupBox(QString::fromUtf8(title), this);
    auto* l = new QVBoxLayout(g);
    for (int i = 0; i < items.size(); ++i) {
      out[std::size_t(i)] = new QRadioButton(items[i], g);
      l->addWidget(out[std::size_t(i)]);
    }
    left->addRow(g);
    return g;
  };
  radios("Состояние по умолчанию", {QStringLiteral("Включенное"), QStringLiteral("Выключенное"),
                                    QStringLiteral("Предыдущее состояние")}, rgDefaultState)->setObjectName("rgDefaultState");
  radios("Режим", {QStringLiteral("Постоянное состояние"), QStringLiteral("Пульсация"),
                   QStringLiteral("Пульсация с выключением")}, rgMode)->setObjectName("rgMode");
  radios("Инверсия", {QStringLiteral("Без инверсии"), QStringLiteral("С инверсией")}, rgInverse)->setObjectName("rgInverse");
  gbTiming = new QGroupBox(QStringLiteral("Временные параметры"), this);
  auto* tf = new QFormLayout(gbTiming);
  // Delay and periods are held in steps of 5 ms, as the labels say: the top delay of 2000 is 10
  // seconds.
  udStartDelay = spin(gbTiming, "udStartDelay", 0, 2000, 20);
  udPulseCount = spin(gbTiming, "udPulseCount", 0, 100, 1);
  udPulsePeriod = spin(gbTiming, "udPulsePeriod", 0, 10000, 10);
  udRepeatCount = spin(gbTiming, "udRepeatCount", 0, 100, 1);
  udRepeatPeriod = spin(gbTiming, "udRepeatPeriod", 0, 30000, 10);
  tf->addRow(QStringLiteral("Задержка (×5 мс)"), udStartDelay);
  tf->addRow(QStringLiteral("Импульсов в группе"), udPulseCount);
  tf->addRow(QStringLiteral("Период импульсов (×5 мс)"), udPulsePeriod);
  tf->addRow(QStringLiteral("Групп"), udRepeatCount);
  tf->addRow(QStringLiteral("Период повтора (×5 мс)"), udRepeatPeriod);
  left->addRow(gbTiming);
  cols->addLayout(left, 1);

  auto* right = new QFormLayout;
  gbJournal = new QGroupBox(this);
  auto* jl = new QFormLayout(gbJournal);
  // Parented to the window and not to `gbJournal`, since this box switches that group on and off
  // and must stay usable while the group is disabled.
  chkLogEnable = new QCheckBox(QStringLiteral("Записывать изменение состояния выхода в журнал"), this);
  chkLogEnable->setObjectName("chkLogEnable");
  rbLogAll = new QRadioButton(QStringLiteral("Записывать каждое изменение"), gbJournal);
  rbLogAll->setObjectName("rbLogAll");
  rbLogByTime = new QRadioButton(QStringLiteral("Записывать количество изменений "), gbJournal);
  rbLogByTime->setObjectName("rbLogByTime");
  udLogTime = spin(gbJournal, "udLogTime", 1, 1440, 10);
  jl->addRow(rbLogAll);
  jl->addRow(rbLogByTime, udLogTime);
  right->addRow(chkLogEnable);
  right->addRow(gbJournal);
  cbbSourceDevice = new QComboBox(this);
  cbbSourceDevice->setObjectName("cbbSourceDevice");
  cbbSourceDevice->addItems({QStringLiteral("Плата ЦТ-73"), QStringLiteral("Оператор ПК")});
  cbbSourceParam = new QComboBox(this);
  cbbSourceParam->setObjectName("cbbSourceParam");
  cbbSourceParam->addItems(paramItems());
  right->addRow(QStringLiteral("Источник"), cbbSourceDevice);
  right->addRow(QStringLiteral("Параметр"), cbbSourceParam);
  gbLimits = new QGroupBox(this);
  auto* lf = new QFormLayout(gbLimits);
  lblCurrentValue = new QLabel(QStringLiteral("Текущее значение: "), gbLimits);
  lblCurrentValue->setObjectName("lblCurrentValue");
  cbbLimitOnType = new QComboBox(gbLimits);
  cbbLimitOnType->setObjectName("cbbLimitOnType");
  cbbLimitOffType = new QComboBox(gbLimits);
  cbbLimitOffType->setObjectName("cbbLimitOffType");
  for (QComboBox* c : {cbbLimitOnType, cbbLimitOffType}) c->addItems({QStringLiteral("больше"), QStringLiteral("меньше равно")});
  // The switch-off condition is the opposite of the switch-on one and is set by `showOutput`, so
  // the user can't choose it.
  cbbLimitOffType->setEnabled(false);
  edtLimitOnValue = new QLineEdit(gbLimits);
  edtLimitOnValue->setObjectName("edtLimitOnValue");
  edtLimitOffValue = new QLineEdit(gbLimits);
  edtLimitOffValue->setObjectName("edtLimitOffValue");
  lf->addRow(lblCurrentValue);
  lf->addRow(cbbLimitOnType, edtLimitOnValue);
  lf->addRow(cbbLimitOffType, edtLimitOffValue);
  right->addRow(gbLimits);
  gbLogic = new QGroupBox(this);
  gbLogic->setObjectName("gbLogic");
  auto* gl = new QFormLayout(gbLogic);
  for (int i = 0; i < 4; ++i) {
    cbb_in[std::size_t(i)] = new QComboBox(gbLogic);
    cbb_in[std::size_t(i)]->setObjectName(QStringLiteral("cbb_in%1").arg(i + 1));
    // Item 0 means not connected, so D1 to D8 are items 1 to 8 and are stored as 0 to 7.
    cbb_in[std::size_t(i)]->addItem(QStringLiteral("не подкл. ( =0 )"));
    for (int d = 1; d <= 8; ++d) cbb_in[std::size_t(i)]->addItem(QStringLiteral("D%1").arg(d));
    btn_inv[std::size_t(i)] = new QPushButton(QStringLiteral("НЕ"), gbLogic);
    btn_inv[std::size_t(i)]->setObjectName(QStringLiteral("btn_inv%1").arg(i + 1));
    btn_inv[std::size_t(i)]->setCheckable(true);
    gl->addRow(cbb_in[std::size_t(i)], btn_inv[std::size_t(i)]);
  }
  cbb_func = new QComboBox(gbLogic);
  cbb_func->setObjectName("cbb_func");
  // The order is the function number kept in `limitOn`: 0 for the RS trigger, 1 for OR, 2 for AND.
  cbb_func->addItems({QStringLiteral("RS триггер"), QStringLiteral("ИЛИ"), QStringLiteral("И")});
  btn_out1 = new QPushButton(QStringLiteral("НЕ"), gbLogic);
  btn_out1->setObjectName("btn_out1");
  btn_out1->setCheckable(true);
  gl->addRow(cbb_func, btn_out1);
  right->addRow(gbLogic);
  chk_rec = new QCheckBox(QStringLiteral("Подтверждать переключение состояния"), this);
  chk_rec->setObjectName("chk_rec");
  right->addRow(chk_rec);
  cols->addLayout(right, 1);
  body->addLayout(cols);
  tmr = new QTimer(this);
  tmr->setObjectName("tmr");
  tmr->setInterval(100);
  connect(tmr, &QTimer::timeout, this, &TZT_mod87::tmrTimer);

  // Qt sends this signal before it moves the current tab. On success `showOutput` has already set
  // `m_index`, so the `currentChanged` handler finds nothing to do; on refusal `m_index` stays and
  // that handler puts the tab back.
  connect(tbcKeys, &QTabBar::tabBarClicked, this, [this](int tab) {
    if (tab < 0 || tab == m_index) return;
    if (!validate()) return;  // the output stays selected
    showOutput(tab);
  });
  // Undoes a tab change that did not come through the click handler above, for example one made
  // from the keyboard. `m_filling` keeps the correction from being handled again.
  connect(tbcKeys, &QTabBar::currentChanged, this, [this](int tab) {
    if (!m_filling && tab != m_index) {
      m_filling = true;
      tbcKeys->setCurrentIndex(m_index);
      m_filling = false;
    }
  });
  connect(edtNameValue, &QLineEdit::editingFinished, this, [this] {
    setFieldText(current().name, common::utf8ToCp1251(edtNameValue->text().toStdString()));
  });
  connect(chkEnabled, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_filling) current().channel = on ? std::uint8_t(m_index) : 255;
  });
  connect(cbbSourceDevice, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) sourceChosen();
  });
  // `activated` comes only from the user, not from `setCurrentIndex`, so these handlers need no
  // `m_filling` test. It also fires when the same item is picked again.
  connect(cbbSourceParam, &QComboBox::activated, this, [this](int i) { paramChosen(i); });
  connect(cbbLimitOnType, &QComboBox::activated, this, [this](int i) { conditionChosen(i); });
  connect(edtLimitOnValue, &QLineEdit::editingFinished, this, [this] { takeLimit(edtLimitOnValue, current().limitOn); });
  connect(edtLimitOffValue, &QLineEdit::editingFinished, this, [this] { takeLimit(edtLimitOffValue, current().limitOff); });
  // Changing a choice toggles two buttons and so calls `storeTiming` twice. That does no harm,
  // because it rebuilds the values from all widgets each time.
  for (auto* r : rgDefaultState) connect(r, &QRadioButton::toggled, this, [this] { storeTiming(); });
  for (auto* r : rgMode) connect(r, &QRadioButton::toggled, this, [this] { storeTiming(); });
  for (auto* r : rgInverse) connect(r, &QRadioButton::toggled, this, [this] { storeTiming(); });
  for (QSpinBox* s : {udStartDelay, udPulseCount, udPulsePeriod, udRepeatCount, udRepeatPeriod, udLogTime})
    connect(s, &QSpinBox::valueChanged, this, [this] { storeTiming(); });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chkLogEnable, rbLogAll, rbLogByTime})
    connect(b, &QAbstractButton::toggled, this, [this] { storeTiming(); });
  for (int i = 0; i < 4; ++i) {
    connect(cbb_in[std::size_t(i)], &QComboBox::activated, this, [this] { logicChanged(); });
    connect(btn_inv[std::size_t(i)], &QPushButton::toggled, this, [this] { logicChanged(); });
  }
  connect(btn_out1, &QPushButton::toggled, this, [this] { logicChanged(); });
  connect(chk_rec, &QCheckBox::toggled, this, [this] { logicChanged(); });
  // A new function starts with no inputs: the four connection bits, 5 to 8, and both logic bytes
  // are cleared. The reload then shows the right text for an unconnected input.
  connect(cbb_func, &QComboBox::activated, this, [this](int f) {
    Zt87Output& o = current();
    o.limitOn = float(f);
    o.flags = std::uint16_t(o.flags & ~(0xFu << 5));
    o.logic12 = o.logic34 = 0;
    showOutput(m_index);
  });
}

// `paramChosen` uses these two values to decide whether discrete inputs are allowed and to name
// the controller in its warning, so they must be set before the user picks a parameter.
void TZT_mod87::prepareController(std::uint16_t firmware, std::uint16_t model) {
  controllerFirmware = firmware;
  controllerModel = model;
}

void TZT_mod87::windowShown() {
  tmr->start();
  showOutput(0);
}

void TZT_mod87::showOutput(int index) {
  m_index = std::clamp(index, 0, 3);
  // Everything below emits change signals. While the flag is set the guarded handlers ignore them,
  // so a partly loaded form can't overwrite the record.
  m_filling = true;
  tbcKeys->setCurrentIndex(m_index);
  const Zt87Output& o = current();
  chkEnabled->setChecked(o.on());
  edtNameValue->setText(QString::fromStdString(common::cp1251ToUtf8(fieldText(o.name))));
  cbbSourceDevice->setCurrentIndex(o.sourceDevice == kZt87SourceBoard ? 0 : o.sourceDevice == kZt87SourceOperator ? 1 : -1);
  const bool board = o.sourceDevice == kZt87SourceBoard, op = o.sourceDevice == kZt87SourceOperator;
  // The two special parameters count only with the board as source; with the operator as source a
  // leftover `sourceParam` has no effect on the layout.
  const bool logic = board && o.sourceParam == kZt87ParamDiscrete, touch = board && o.sourceParam == kZt87ParamTouchMemory;
  cbbSourceParam->setCurrentIndex(paramItem(o.sourceParam));
  cbbSourceParam->setEnabled(board);
  gbLimits->setVisible(!logic);
  gbLimits->setEnabled(board && !touch);
  lblCurrentValue->setVisible(!touch);
  gbLogic->setVisible(logic);
  chk_rec->setEnabled(op);
  chk_rec->setChecked(op && o.needsConfirmation());
  // A first setting for the board source; for discrete inputs the loop further down narrows it to
  // the inputs that are connected.
  for (auto* b : btn_inv) b->setEnabled(board);
  // Condition and limits.
  cbbLimitOnType->setCurrentIndex((o.flags & 0x08) ? 0 : (o.flags & 0x10) ? 1 : -1);
  cbbLimitOffType->setCurrentIndex((o.flags & 0x08) ? 1 : (o.flags & 0x10) ? 0 : -1);
  edtLimitOnValue->setText(QString::asprintf("%3.2f", double(o.limitOn)));
  edtLimitOffValue->setText(QString::asprintf("%3.2f", double(o.limitOff)));
  lblCurrentValue->setText(QStringLiteral("Текущее значение: "));
  // Mode byte.
  rgInverse[o.mode & 1]->setChecked(true);
  if (const int m = (o.mode >> 3) & 3; m < 3) rgMode[std::size_t(m)]->setChecked(true);
  if (const int d = (o.mode >> 5) & 3; d < 3) rgDefaultState[std::size_t(d)]->setChecked(true);
  // A spin box clamps what it is given to its range, and `m_filling` keeps a clamped value from
  // going into the record during loading.
  udStartDelay->setValue(o.delay);
  udPulseCount->setValue(o.pulses);
  udPulsePeriod->setValue(o.pulsePeriod);
  udRepeatCount->setValue(o.groups);
  udRepeatPeriod->setValue(o.repeatPeriod);
  // Journal.
  chkLogEnable->setChecked(o.flags & 0x04);
  gbJournal->setEnabled(o.flags & 0x04);
  ((o.flags & 3) == 2 ? rbLogByTime : rbLogAll)->setChecked(true);
  udLogTime->setEnabled((o.flags & 3) == 2);
  udLogTime->setValue(o.journalPeriod);
  // Key reader: fixed timing.
  gbTiming->setEnabled(!touch);
  for (auto* r : rgMode) r->setEnabled(!touch);
  // Logic inputs.
  if (logic && o.limitOn <= 2.0f) {
    cbb_func->setCurrentIndex(int(o.limitOn));
    const std::uint8_t bytes[2] = {o.logic12, o.logic34};
    for (int i = 0; i < 4; ++i) {
      // Each byte holds two inputs, the lower-numbered one in the low nibble. The nibble's low
      // three bits are the D number less one and bit 3 is inversion: 0x0A in `logic12` means input
      // 1 is D3, inverted. Whether the input is used at all is told by its flag bit, since nibble
      // 0 is also a valid D1.
      const std::uint8_t nib = std::uint8_t(bytes[i / 2] >> ((i % 2) * 4));
      const bool connected = o.flags & (1u << (5 + i));
      // The caption shows the level an unused input stands for, 1 with AND and 0 with the others,
      // so that it does not decide the result.
      cbb_in[std::size_t(i)]->setItemText(0, int(o.limitOn) == 2 ? QStringLiteral("не подкл. ( =1 )")
                                                                  : QStringLiteral("не подкл. ( =0 )"));
      cbb_in[std::size_t(i)]->setCurrentIndex(connected ? (nib & 7) + 1 : 0);
      btn_inv[std::size_t(i)]->setEnabled(connected);
      btn_inv[std::size_t(i)]->setChecked(connected && (nib & 8));
    }
    // One flag bit serves two purposes: output inversion for the logic function, and no
    // confirmation when the operator is the source.
    btn_out1->setChecked(o.flags & kZt87NoConfirm);
  }
  m_filling = false;
}

// Any selection other than the operator counts as the board. The board path goes through
// `paramChosen`, which puts in the defaults for the parameter; the operator path only reloads the
// form.
void TZT_mod87::sourceChosen() {
  Zt87Output& o = current();
  const int i = cbbSourceDevice->currentIndex();
  o.sourceDevice = i == 1 ? kZt87SourceOperator : kZt87SourceBoard;
  if (i != 0 && i != 1) cbbSourceDevice->setCurrentIndex(0);
  if (o.sourceDevice == kZt87SourceBoard) paramChosen(cbbSourceParam->currentIndex() < 0 ? 0 : cbbSourceParam->currentIndex());
  else showOutput(m_index);
}

void TZT_mod87::paramChosen(int item) {
  Zt87Output& o = current();
  // Discrete inputs need controller firmware above 0x1D02. Otherwise the user is warned and the
  // choice falls back to item 0, R_1, which then gets the usual limits below.
  if (item == kItemDiscrete && !firmwareAbove(controllerFirmware, 0x1D02)) {
    const bool block = common::ZtModelName(controllerFirmware, controllerModel, 2) == common::utf8ToCp1251("Блок");
    const std::string model = common::cp1251ToUtf8(common::ZtModelName(controllerFirmware, controllerModel, 3));
    messages().warning(this, windowTitle(),
                       QString::fromUtf8(block ? "Запрашиваемая функция в данной версии программного обеспечения блока "
                                               : "Запрашиваемая функция в данной версии программного обеспечения платы ") +
                           QString::fromStdString(model) + QStringLiteral("  не поддерживается !"));
    item = 0;
  }
  if (item == kItemDiscrete) {
    // Here 0 is not a limit but the RS trigger, the first logic function.
    o.limitOn = 0;
    o.limitOff = 0;
  } else if (item != kItemTouch) {
    // Starting limits with a gap between them: on above 55, off at 50 or below. They replace the
    // earlier limits even if the same parameter is picked again.
    o.limitOn = 55.0f;
    o.limitOff = 50.0f;
    o.flags = std::uint16_t((o.flags & ~0x18) | 0x08);
  } else {
    // The key reader has fixed timing, and `showOutput` locks the timing group and mode buttons
    // for it: one pulse in one group, with a period of 200 steps of 5 ms, or 1 second. The mode
    // byte is replaced whole, so an earlier inversion goes too.
    o.delay = 0, o.pulses = 1, o.pulsePeriod = 200, o.groups = 1, o.repeatPeriod = 600, o.mode = 0x30;
  }
  // Stored only now, because the firmware check above may have changed `item`.
  o.sourceParam = paramCode(item);
  showOutput(m_index);
}

// Keeps the limits in the order the condition needs: on not below off for "greater", on not above
// off for "less or equal". With on 55 and off 50, choosing "less or equal" swaps them to on 50 and
// off 55.
void TZT_mod87::conditionChosen(int item) {
  Zt87Output& o = current();
  o.flags = std::uint16_t(o.flags & ~0x18);
  if (item == 0) {
    o.flags |= 0x08;
    if (o.limitOn < o.limitOff) std::swap(o.limitOn, o.limitOff);
  } else if (item == 1) {
    o.flags |= 0x10;
    if (o.limitOff < o.limitOn) std::swap(o.limitOn, o.limitOff);
  }
  showOutput(m_index);
}

// A text that is no number leaves `field` unchanged, and the edit gets focus with its text
// selected, ready to be typed over.
bool TZT_mod87::takeLimit(QLineEdit* e, float& field) {
  const QString t = e->text().trimmed();
  const auto v = common::readTypedFloat(t.toStdString());
  if (!v) {
    messages().information(this, windowTitle(),
                           QStringLiteral("Введеное значение \"%1\" не является числом.\nПожалуйста, введите число.").arg(t));
    e->selectAll();
    e->setFocus();
    ++editErrors;
    return false;
  }
  field = float(*v);
  return true;
}

// Rebuilds the mode byte, timings and journal settings from the widgets, whichever of them
// changed, and then updates what is enabled in the journal group.
void TZT_mod87::storeTiming() {
  if (m_filling) return;
  Zt87Output& o = current();
  // The mask keeps bits 1, 2 and 7, which this form does not show. The others are built anew:
  // inversion, mode 2 and default state 1 give 0x01 + 0x10 + 0x20 = 0x31.
  std::uint8_t mode = std::uint8_t(o.mode & 0x86);
  if (rgInverse[1]->isChecked()) mode |= 1;
  for (std::uint8_t m = 0; m < 3; ++m)
    if (rgMode[m]->isChecked()) mode |= std::uint8_t(m << 3);
  for (std::uint8_t d = 0; d < 3; ++d)
    if (rgDefaultState[d]->isChecked()) mode |= std::uint8_t(d << 5);
  o.mode = mode;
  o.delay = std::uint16_t(udStartDelay->value());
  o.pulses = std::uint16_t(udPulseCount->value());
  o.pulsePeriod = std::uint16_t(udPulsePeriod->value());
  o.groups = std::uint16_t(udRepeatCount->value());
  o.repeatPeriod = std::uint16_t(udRepeatPeriod->value());
  o.flags = std::uint16_t(o.flags & ~0x07);
  if (chkLogEnable->isChecked()) o.flags |= 0x04;
  // The low two bits hold 2 for counting by time and 1 for each change. They are set even with the
  // journal off, so the choice is kept for when it is switched on.
  o.flags |= rbLogByTime->isChecked() ? 2 : 1;
  o.journalPeriod = std::uint16_t(udLogTime->value());
  gbJournal->setEnabled(chkLogEnable->isChecked());
  udLogTime->setEnabled(rbLogByTime->isChecked());
}

void TZT_mod87::logicChanged() {
  if (m_filling) return;
  Zt87Output& o = current();
  // With the operator as source only the confirmation flag is taken, and in reverse: a ticked box
  // clears the bit. Returning here leaves the stored logic inputs alone.
  if (o.sourceDevice == kZt87SourceOperator) {
    o.flags = chk_rec->isChecked() ? std::uint16_t(o.flags & ~kZt87NoConfirm) : std::uint16_t(o.flags | kZt87NoConfirm);
    return;
  }
  // Inputs are packed from nothing each time, so one that was disconnected loses both its flag bit
  // and its nibble. Example: input 2 set to D3 with НЕ is item 3, nibble 2 + 8 = 10, which gives
  // 0xA0 in `logic12` and flag bit 6.
  std::uint8_t bytes[2] = {0, 0};
  o.flags = std::uint16_t(o.flags & ~(0xFu << 5));
  for (int i = 0; i < 4; ++i) {
    const int item = cbb_in[std::size_t(i)]->currentIndex();
    if (item <= 0) continue;
    o.flags |= std::uint16_t(1u << (5 + i));
    std::uint8_t nib = std::uint8_t(item - 1);
    if (btn_inv[std::size_t(i)]->isChecked()) nib |= 8;
    bytes[i / 2] |= std::uint8_t(nib << ((i % 2) * 4));
    btn_inv[std::size_t(i)]->setEnabled(true);
  }
  o.logic12 = bytes[0];
  o.logic34 = bytes[1];
  o.flags = btn_out1->isChecked() ? std::uint16_t(o.flags | kZt87NoConfirm) : std::uint16_t(o.flags & ~kZt87NoConfirm);
}

// Runs every 100 ms once the window has been shown, so the output's НЕ button follows the record
// without each handler having to update it. It is enabled only for discrete inputs with at least
// one of them connected.
void TZT_mod87::tmrTimer() {
  const Zt87Output& o = current();
  btn_out1->setEnabled((o.flags & (0xFu << 5)) && o.sourceDevice == kZt87SourceBoard &&
                       o.sourceParam == kZt87ParamDiscrete);
}

bool TZT_mod87::validate() {
  Zt87Output& o = current();
  // Name and limits are read from the edits again, since `editingFinished` may not have fired for
  // the field being typed in.
  setFieldText(o.name, common::utf8ToCp1251(edtNameValue->text().toStdString()));
  // Skipped for discrete inputs, where reading the hidden limit text would write over the function
  // number in `limitOn`.
  if (o.sourceDevice == kZt87SourceBoard && o.sourceParam != kZt87ParamDiscrete) {
    if (!takeLimit(edtLimitOnValue, o.limitOn) || !takeLimit(edtLimitOffValue, o.limitOff)) return false;
  }
  const Zt87Check c = validateOutput(o);
  if (c == Zt87Check::Ok) return true;
  messages().information(this, windowTitle(), QString::fromStdString(zt87CheckText(c)));
  (c == Zt87Check::PulseTiming ? static_cast<QWidget*>(udPulsePeriod) : edtLimitOnValue)->setFocus();
  ++editErrors;
  return false;
}

// `config` is replaced only after the whole file has decoded without error; otherwise the error
// goes back to the caller and the outputs stay as they were.
ZtModuleFileError TZT_mod87::takeFile(std::span<const std::uint8_t> file) {
  ZtModuleConfigFile<Zt87Config> f;
  const ZtModuleFileError e = decodeModuleConfigFile(file, f);
  if (e == ZtModuleFileError::None) config = f.config;
  return e;
}

}  // namespace devices::zt
