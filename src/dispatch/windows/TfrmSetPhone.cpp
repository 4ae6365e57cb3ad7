/*
 * Lets the operator edit one telephone-set record through a panel of controls. SetPhoneShowRecord
 * keeps a copy of the record in m_record, turns it into a SetPhoneView and has showView fill the
 * controls; SetPhoneReadRecord collects the controls with currentView and builds the output record
 * on that copy. After a show and after most edits, applyRules recomputes which controls are
 * enabled or visible. m_updating mutes the change handlers while showView works, and m_shown
 * blocks rules and reads when no record is displayed. The stream and E1 items must be added before
 * the show that uses them.
 */
#include "dispatch/windows/TfrmSetPhone.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dispatch {

using windows::SetPhoneItem;
using windows::SetPhoneView;

namespace {

// The group boxes' up-down: 0 is skipped, the box itself is not typed in.
class SetPhoneGroupUpDown final : public QSpinBox {
 public:
  // Steps go through setPhoneGroupStep, and setValue then holds the result within -1..16. The line
  // edit is read-only, so the arrows, wheel and keys that step are the operator's way to change
  // it.
  explicit SetPhoneGroupUpDown(QWidget* parent) : QSpinBox(parent) {
    setRange(-1, 16);
    setValue(-1);
    lineEdit()->setReadOnly(true);
  }
  void stepBy(int steps) override { setValue(windows::setPhoneGroupStep(value(), steps)); }
};

// The pause up-down shows its value as the seconds it stands for.
class SetPhonePauseUpDown final : public QSpinBox {
 public:
  explicit SetPhonePauseUpDown(QWidget* parent) : QSpinBox(parent) {
    setRange(1, 250);
    setValue(5);
    lineEdit()->setReadOnly(true);
  }

 protected:
  QString textFromValue(int v) const override { return QString::fromStdString(windows::setPhonePauseText(v)); }
  // Converts displayed seconds back to the stored value, which counts half seconds from 1: "2"
  // gives int(4.5) + 1 = 5 and "1.5" gives int(3.5) + 1 = 4. Adding 0.5 rounds to the nearest half
  // second. Text that is not a number reads as 0 and gives 1, the lowest value.
  int valueFromText(const QString& text) const override { return int(text.toDouble() * 2 + 0.5) + 1; }
  // The default check of QSpinBox takes whole numbers only and would reject a fractional text such
  // as "1.5".
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
};

QString setPhoneQ(const std::string& utf8) { return QString::fromStdString(utf8); }

// Selects the item whose text is exactly the number. A negative number, or one not in the list,
// falls back to the first item; an empty list ends with no selection.
void setPhoneSelectText(QComboBox* list, int number) {
  list->setCurrentIndex(number < 0 ? (list->count() ? 0 : -1) : std::max(0, list->findText(QString::number(number))));
}

// Reads the channel from the item's text and not from its index, since the list holds just the
// channels of a mask: the first item may well be channel 5. Gives -1 when nothing is selected.
int setPhoneChosenChannel(const QComboBox* list) {
  return list->currentIndex() < 0 ? -1 : list->currentText().toInt();
}

}  // namespace

TfrmSetPhone::TfrmSetPhone(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fSetPhone"));
  // The callback takes the text before the caption, while QMessageBox wants the caption first, so
  // the two are swapped here.
  inform = [](QWidget* owner, const QString& text, const QString& caption) {
    QMessageBox::information(owner, caption, text);
  };
  auto* grid = new QGridLayout(this);
  // Each grid line is built from left to right, and row is advanced by the last widget placed on
  // it.
  int row = 0;
  auto label = [&](const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  auto lineEdit = [&](const char* name, bool readOnly) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
  };
  auto combo = [&](QWidget* owner, const char* name, std::initializer_list<const char*> items) {
    auto* c = new QComboBox(owner);
    c->setObjectName(QString::fromLatin1(name));
    for (const char* it : items) c->addItem(QString::fromUtf8(it));
    return c;
  };
  auto check = [&](QWidget* owner, const char* name, const char* text) {
    auto* c = new QCheckBox(QString::fromUtf8(text), owner);
    c->setObjectName(QString::fromLatin1(name));
    return c;
  };

  lblBoard = label("lblBoard", "Номер платы:");
  edBoard = lineEdit("edBoard", true);
  lblPort = label("lblPort", "Номер порта:");
  edPort = lineEdit("edPort", true);
  grid->addWidget(lblBoard, row, 0);
  grid->addWidget(edBoard, row, 1);
  grid->addWidget(lblPort, row, 2);
  grid->addWidget(edPort, row++, 3);
  edNumber = lineEdit("edNumber", false);
  edNumber->installEventFilter(this);
  grid->addWidget(label("lblNumber", "Номер телефона:"), row, 0);
  grid->addWidget(edNumber, row, 1);
  // The order of the items is part of the logic: cbTypeChange turns the index directly into the
  // type byte and flags.
  cbType = combo(this, "cbType", {"Обычный", "Радиотракт", "Громкоговоритель", "Шлюз АТС", "Шлюз АТС(имп.)"});
  grid->addWidget(label("lblType", "Вид ТА:"), row, 2);
  grid->addWidget(cbType, row++, 3);
  cbZone = combo(this, "cbZone", {"1", "2", "3", "4", "5", "6", "7", "8"});
  grid->addWidget(label("lblZone", "Зона:"), row, 0);
  grid->addWidget(cbZone, row, 1);
  udGroup1 = new SetPhoneGroupUpDown(this);
  udGroup1->setObjectName(QStringLiteral("udGroup1"));
  udGroup2 = new SetPhoneGroupUpDown(this);
  udGroup2->setObjectName(QStringLiteral("udGroup2"));
  auto* groups = new QHBoxLayout;
  groups->addWidget(udGroup1);
  groups->addWidget(udGroup2);
  grid->addWidget(label("lblGroups", "Группы группового\nвызова:"), row, 2);
  grid->addLayout(groups, row++, 3);

  gbZones = new QGroupBox(QStringLiteral("Разрешены вызовы в зоны:"), this);
  gbZones->setObjectName(QStringLiteral("gbZones"));
  auto* zones = new QGridLayout(gbZones);
  for (int k = 0; k < 8; ++k) {
    zones->addWidget(new QLabel(QString::number(k + 1), gbZones), 0, k, Qt::AlignHCenter);
    chkZone[k] = new QCheckBox(gbZones);
    chkZone[k]->setObjectName(QStringLiteral("chkZone%1").arg(k + 1));
    zones->addWidget(chkZone[k], 1, k, Qt::AlignHCenter);
  }
  chkZone[0]->setChecked(true);
  grid->addWidget(gbZones, row++, 0, 1, 4);

  chkVoice = check(this, "chkVoice", "Голосовой вызов");
  chkInQueue = check(this, "chkInQueue", "Авт. удержание входящих");
  grid->addWidget(chkVoice, row, 0, 1, 2);
  grid->addWidget(chkInQueue, row++, 2, 1, 2);
  chkForward = check(this, "chkForward", "Авт. перевод на:");
  edForward = lineEdit("edForward", false);
  grid->addWidget(chkForward, row, 0);
  grid->addWidget(edForward, row, 1);
  lblQueue = label("lblQueue", "При вызовов в очереди больше:");
  edQueue = lineEdit("edQueue", false);
  edQueue->setText(QStringLiteral("5"));
  grid->addWidget(lblQueue, row, 2);
  grid->addWidget(edQueue, row++, 3);

  gbDirect = new QGroupBox(QStringLiteral("Прямой вызов:"), this);
  gbDirect->setObjectName(QStringLiteral("gbDirect"));
  auto* direct = new QHBoxLayout(gbDirect);
  // The indexes matter to applyRules: 1 opens the number and the pause, 2 swaps the number panel
  // for the stream panel.
  cbDirect = combo(gbDirect, "cbDirect", {"Выкл.", "Телефон", "Ки (громкая связь)"});
  direct->addWidget(cbDirect);
  pnlDirectNumber = new QWidget(gbDirect);
  pnlDirectNumber->setObjectName(QStringLiteral("pnlDirectNumber"));
  auto* numberRow = new QHBoxLayout(pnlDirectNumber);
  numberRow->setContentsMargins(0, 0, 0, 0);
  numberRow->addWidget(new QLabel(QStringLiteral("Номер :"), pnlDirectNumber));
  edDirect = new QLineEdit(pnlDirectNumber);
  edDirect->setObjectName(QStringLiteral("edDirect"));
  numberRow->addWidget(edDirect);
  direct->addWidget(pnlDirectNumber);
  pnlDirectKi = new QWidget(gbDirect);
  pnlDirectKi->setObjectName(QStringLiteral("pnlDirectKi"));
  auto* kiRow = new QHBoxLayout(pnlDirectKi);
  kiRow->setContentsMargins(0, 0, 0, 0);
  kiRow->addWidget(new QLabel(QStringLiteral("Поток:"), pnlDirectKi));
  // The stream and channel lists start empty; showView and the change handlers fill them from the
  // stored items.
  cbStream = combo(pnlDirectKi, "cbStream", {});
  kiRow->addWidget(cbStream);
  kiRow->addWidget(new QLabel(QStringLiteral("Ки:"), pnlDirectKi));
  cbStreamKi = combo(pnlDirectKi, "cbStreamKi", {});
  kiRow->addWidget(cbStreamKi);
  direct->addWidget(pnlDirectKi);
  lblPause = new QLabel(QStringLiteral("Пауза для доп. набора:"), gbDirect);
  lblPause->setObjectName(QStringLiteral("lblPause"));
  udPause = new SetPhonePauseUpDown(gbDirect);
  udPause->setObjectName(QStringLiteral("udPause"));
  direct->addWidget(lblPause);
  direct->addWidget(udPause);
  grid->addWidget(gbDirect, row++, 0, 1, 4);

  gbSpeaker = new QGroupBox(QStringLiteral("Динамик:"), this);
  gbSpeaker->setObjectName(QStringLiteral("gbSpeaker"));
  auto* speaker = new QHBoxLayout(gbSpeaker);
  cbSpeaker = combo(gbSpeaker, "cbSpeaker", {"Выкл.", "Вкл."});
  cbE1 = combo(gbSpeaker, "cbE1", {});
  cbE1Ki = combo(gbSpeaker, "cbE1Ki", {});
  speaker->addWidget(cbSpeaker);
  speaker->addWidget(new QLabel(QStringLiteral("Поток:"), gbSpeaker));
  speaker->addWidget(cbE1);
  speaker->addWidget(new QLabel(QStringLiteral("Ки:"), gbSpeaker));
  speaker->addWidget(cbE1Ki);
  grid->addWidget(gbSpeaker, row++, 0, 1, 4);

  gbFlash = new QGroupBox(QStringLiteral("Функция \"Флэш\""), this);
  gbFlash->setObjectName(QStringLiteral("gbFlash"));
  auto* flash = new QHBoxLayout(gbFlash);
  chkFlash = check(gbFlash, "chkFlash", "Включить");
  chkFlashTime = check(gbFlash, "chkFlashTime", "Использовать время срабатывания (мс):");
  udFlash = new QSpinBox(gbFlash);
  udFlash->setObjectName(QStringLiteral("udFlash"));
  udFlash->setRange(200, 1000);
  udFlash->setSingleStep(100);
  udFlash->setValue(700);
  flash->addWidget(chkFlash);
  flash->addWidget(chkFlashTime);
  flash->addWidget(udFlash);
  grid->addWidget(gbFlash, row++, 0, 1, 4);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnSetAddr = new QPushButton(QStringLiteral("Задать"), this);
  btnSetAddr->setObjectName(QStringLiteral("btnSetAddr"));
  btnSetAddr->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnSetAddr);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, row++, 0, 1, 4);

  // activated fires only for a choice by the user, so showView can set the type without
  // cbTypeChange rewriting the record. The other lists use currentIndexChanged, which also fires
  // for changes made by code, and their handlers therefore check m_updating.
  connect(cbType, &QComboBox::activated, this, [this] { cbTypeChange(); });
  connect(cbDirect, &QComboBox::currentIndexChanged, this, [this] { cbDirectChange(); });
  connect(cbSpeaker, &QComboBox::currentIndexChanged, this, [this] { cbSpeakerChange(); });
  connect(cbStream, &QComboBox::currentIndexChanged, this, [this] { cbStreamChange(); });
  connect(cbE1, &QComboBox::currentIndexChanged, this, [this] { cbE1Change(); });
  // clicked is not emitted by setChecked, so filling the boxes from code does not run the rules.
  for (QCheckBox* c : {chkFlash, chkFlashTime, chkVoice})
    connect(c, &QCheckBox::clicked, this, [this] { chkFlashClick(); });
  for (QCheckBox* c : {chkInQueue, chkForward})
    connect(c, &QCheckBox::clicked, this, [this] { chkInQueueClick(); });
  // The panel starts in the same disabled state as after a show with null.
  SetPhoneShowRecord(nullptr, 0);
}

// Only stores the item; the combo box is rebuilt from the stored items at the next show.
void TfrmSetPhone::SetPhoneAddStreamItem(std::uint32_t value, const std::string& text, std::uint32_t mask) {
  m_streams.push_back({text, value, mask});
}
void TfrmSetPhone::SetPhoneAddE1Item(std::uint32_t value, const std::string& text, std::uint32_t mask) {
  m_e1.push_back({text, value, mask});
}
// Empties the stored items only. The visible list keeps its old entries until it is filled again.
void TfrmSetPhone::SetPhoneClearStreamItems() { m_streams.clear(); }
void TfrmSetPhone::SetPhoneClearE1Items() { m_e1.clear(); }

bool TfrmSetPhone::eventFilter(QObject* o, QEvent* e) {
  if (o == edNumber && numberKeyFilter && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QString t = k->text();
    const bool printable = !t.isEmpty() && t[0].isPrint();
    // Backspace is tested by key code because its text is a control character and not printable.
    // For example, 'a' or a space enters 0, a digit goes to the editor normally, and arrows and
    // Enter, which have no printable text, pass through.
    if (k->key() == Qt::Key_Backspace || (printable && !t[0].isDigit())) {
      edNumber->insert(QStringLiteral("0"));
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

// Fits an editor to the configured number length: four digits allow four characters and give 4 * 6
// + 11 = 35 pixels.
void TfrmSetPhone::setNumberEditor(QLineEdit* ed) {
  const int n = engine::dsNumDigits();
  ed->setMaxLength(n);
  ed->setFixedWidth(n * 6 + 11);
}

// Rebuilds a channel list from the mask of the item at index and selects the first channel. An
// index outside the items, such as -1 for no selection, leaves the list empty. The channel lists
// have no change handler, so refilling them starts nothing else.
void TfrmSetPhone::fillChannels(QComboBox* list, const std::vector<SetPhoneItem>& items, int index) {
  list->clear();
  if (index < 0 || std::size_t(index) >= items.size()) return;
  for (int c : windows::setPhoneChannels(items[std::size_t(index)].mask)) list->addItem(QString::number(c));
  list->setCurrentIndex(list->count() ? 0 : -1);
}

void TfrmSetPhone::SetPhoneShowRecord(engine::DsPhoneRecord* rec, std::uint16_t version) {
  QWidget* editable[] = {edNumber, cbZone, gbZones, btnSetAddr, btnCancel, chkFlash, chkFlashTime, udFlash,
                         cbType, cbDirect, cbStream, cbStreamKi, cbSpeaker, cbE1, cbE1Ki, edDirect, udGroup1,
                         udGroup2, edForward, chkInQueue, chkForward, edQueue, lblQueue, chkVoice};
  if (!rec) {
    // Clearing m_shown makes applyRules, cbTypeChange and SetPhoneReadRecord return early, so
    // nothing enables the controls again until a record is shown.
    m_shown = false;
    for (QWidget* w : editable) w->setEnabled(false);
    for (QCheckBox* c : chkZone) c->setEnabled(false);
    lblPause->hide();
    udPause->hide();
    udPause->setValue(4);
    return;
  }
  m_version = version;
  for (QWidget* w : editable)
    if (w != chkVoice) w->setEnabled(true);
  for (QCheckBox* c : chkZone) c->setEnabled(true);
  // setPhoneShow may change the record it is given, so the copy into m_record is taken after it
  // and holds the changed form.
  const SetPhoneView v = windows::setPhoneShow(*rec, version, m_streams, m_e1);
  m_record = *rec;
  // Must be set before showView, whose final applyRules does nothing while m_shown is false.
  m_shown = true;
  showView(v);
}

void TfrmSetPhone::showView(const SetPhoneView& v) {
  // Setting the lists fires their change signals. Without this flag the handlers would refill the
  // channel lists, tick the voice box or apply rules to half-filled controls.
  m_updating = true;
  const bool board = v.analogue;
  lblBoard->setText(board ? QStringLiteral("Номер платы:") : QStringLiteral("Номер потока:"));
  lblPort->setText(board ? QStringLiteral("Номер порта:") : QStringLiteral("Номер КИ:"));
  edBoard->setText(QString::number(v.board));
  edPort->setText(QString::number(v.port));
  // The length limit is set before the text, because a limit left from an earlier digit count
  // could cut the new number.
  setNumberEditor(edNumber);
  setNumberEditor(edDirect);
  if (v.forward) setNumberEditor(edForward);
  edNumber->setText(setPhoneQ(v.number));
  cbType->setCurrentIndex(v.typeItem);
  cbZone->setCurrentIndex(std::clamp(v.zone, 0, 7));
  // Bit k stands for zone k + 1: a value of 5 (binary 101) ticks zones 1 and 3.
  for (int k = 0; k < 8; ++k) chkZone[k]->setChecked((v.zones >> k) & 1);
  udGroup1->setValue(v.group1);
  udGroup2->setValue(v.group2);
  edDirect->setText(setPhoneQ(v.directNumber));
  cbDirect->setCurrentIndex(v.directItem);
  // streamIndex counts in the list returned by setPhoneDirectStreams, not in m_streams, so the
  // combo box and the channel list must be built from that same result.
  const auto streams = windows::setPhoneDirectStreams(m_streams);
  cbStream->clear();
  for (const SetPhoneItem& s : streams) cbStream->addItem(setPhoneQ(s.text));
  cbStream->setCurrentIndex(v.streamIndex);
  // The channels are filled by hand since cbStreamChange is muted here, and before the selection,
  // which looks the channel up among the items.
  fillChannels(cbStreamKi, streams, v.streamIndex);
  setPhoneSelectText(cbStreamKi, v.channel);
  cbE1->clear();
  for (const SetPhoneItem& s : m_e1) cbE1->addItem(setPhoneQ(s.text));
  cbE1->setCurrentIndex(v.e1Index);
  fillChannels(cbE1Ki, m_e1, v.e1Index);
  setPhoneSelectText(cbE1Ki, v.speakerChannel);
  cbSpeaker->setCurrentIndex(v.speakerOn ? 1 : 0);
  chkVoice->setChecked(v.voice);
  chkFlash->setChecked(v.flash);
  chkFlashTime->setChecked(v.flashTime);
  udFlash->setValue(v.flashMs);
  chkInQueue->setChecked(v.hold);
  chkForward->setChecked(v.forward);
  if (v.forward) {
    edForward->setText(setPhoneQ(v.forwardNumber));
    edQueue->setText(setPhoneQ(v.holdThreshold));
  }
  udPause->setValue(v.pause);
  m_updating = false;
  applyRules();
}

// Where a list has no selection, the type, zone and direct-call values become 0, while the stream
// and E1 indexes stay -1 so that the absence of a choice is kept.
SetPhoneView TfrmSetPhone::currentView() const {
  SetPhoneView v;
  v.number = edNumber->text().toStdString();
  v.typeItem = std::max(0, cbType->currentIndex());
  v.zone = std::max(0, cbZone->currentIndex());
  v.zones = 0;
  for (int k = 0; k < 8; ++k)
    if (chkZone[k]->isChecked()) v.zones = std::uint8_t(v.zones | (1u << k));
  v.group1 = udGroup1->value();
  v.group2 = udGroup2->value();
  v.directItem = std::max(0, cbDirect->currentIndex());
  v.directNumber = edDirect->text().toStdString();
  v.streamIndex = cbStream->currentIndex();
  v.channel = setPhoneChosenChannel(cbStreamKi);
  v.pause = udPause->value();
  v.speakerOn = cbSpeaker->currentIndex() == 1;
  v.e1Index = cbE1->currentIndex();
  v.speakerChannel = setPhoneChosenChannel(cbE1Ki);
  v.voice = chkVoice->isChecked();
  v.hold = chkInQueue->isChecked();
  v.forward = chkForward->isChecked();
  v.forwardNumber = edForward->text().toStdString();
  v.holdThreshold = edQueue->text().toStdString();
  v.flash = chkFlash->isChecked();
  v.flashTime = chkFlashTime->isChecked();
  v.flashMs = udFlash->value();
  return v;
}

// The enabled and shown states the rules give for what the controls hold now.
void TfrmSetPhone::applyRules() {
  if (!m_shown) return;
  // The rules work on a snapshot of the controls, and only the enable flags come back from it. No
  // value in a control is changed here.
  SetPhoneView v = currentView();
  windows::setPhoneApplyRules(v);
  chkVoice->setEnabled(v.voiceEnabled);
  // The speaker needs at least one E1 item to point to, so an empty list disables it whatever the
  // rules allow.
  cbSpeaker->setEnabled(v.speakerEnabled && !m_e1.empty());
  const bool speakerOn = cbSpeaker->currentIndex() == 1;
  cbE1->setEnabled(speakerOn && !m_e1.empty());
  cbE1Ki->setEnabled(speakerOn && !m_e1.empty());
  chkFlash->setEnabled(v.flashEnabled);
  // The flash controls form a chain: the time box needs flash ticked, and the milliseconds need
  // both ticked.
  chkFlashTime->setEnabled(chkFlash->isChecked());
  udFlash->setEnabled(chkFlash->isChecked() && chkFlashTime->isChecked());
  cbDirect->setEnabled(v.directEnabled);
  gbZones->setEnabled(v.zonesEnabled);
  chkInQueue->setEnabled(v.holdEnabled);
  chkForward->setEnabled(v.holdEnabled);
  // The queue threshold is open only when holding and forwarding are both ticked.
  const bool threshold = chkInQueue->isChecked() && chkForward->isChecked();
  edQueue->setEnabled(threshold);
  lblQueue->setEnabled(threshold);
  const int direct = cbDirect->currentIndex();
  // With direct calls off (0) the number panel stays visible but its edit is disabled; 1 enables
  // the edit and shows the pause; 2 shows the stream panel instead.
  pnlDirectNumber->setVisible(direct != 2);
  edDirect->setEnabled(direct == 1);
  pnlDirectKi->setVisible(direct == 2);
  lblPause->setVisible(direct == 1);
  udPause->setVisible(direct == 1);
  udPause->setEnabled(direct == 1);
  const bool anyStream = cbStream->count() > 0;
  cbStream->setEnabled(anyStream);
  cbStreamKi->setEnabled(anyStream);
}

void TfrmSetPhone::cbTypeChange() {
  if (m_updating || !m_shown) return;
  const int item = std::max(0, cbType->currentIndex());
  // Items 3 and 4 share type byte 3 and are told apart by flag 0x80, added below for item 4.
  m_record.bytes[20] = std::uint8_t(item == 4 ? 3 : item);
  std::uint16_t flags = std::uint16_t(m_record.flags() & 1);
  // Only bit 0 of the old flags survives. Item 0 adds nothing, 1 adds 0x22, 2 and 3 add 0x20, and
  // 4 adds 0xA0. With bit 0 set, item 4 gives 0xA1, stored low byte first as 0xA1 and 0.
  flags = std::uint16_t(flags | (item == 1 ? 0x22 : item >= 2 ? 0x20 : 0) | (item == 4 ? 0x80 : 0));
  m_record.bytes[2] = std::uint8_t(flags);
  m_record.bytes[3] = std::uint8_t(flags >> 8);
  // The whole panel is shown again from m_record, so the other controls return to the record's
  // values. A copy is passed because SetPhoneShowRecord may change its argument and then assigns
  // it to m_record.
  engine::DsPhoneRecord copy = m_record;
  SetPhoneShowRecord(&copy, m_version);
}

void TfrmSetPhone::cbDirectChange() {
  if (!m_updating) applyRules();
}

void TfrmSetPhone::cbSpeakerChange() {
  if (m_updating) return;
  // Switching the speaker on also ticks the voice box. This comes before applyRules so that the
  // rules see the new state, and setChecked does not trigger chkFlashClick.
  if (cbSpeaker->currentIndex() == 1) chkVoice->setChecked(true);
  applyRules();
}

void TfrmSetPhone::cbStreamChange() {
  if (m_updating) return;
  // Another stream may offer other channels, so the list is rebuilt and the first channel becomes
  // the choice.
  fillChannels(cbStreamKi, windows::setPhoneDirectStreams(m_streams), cbStream->currentIndex());
}

void TfrmSetPhone::cbE1Change() {
  if (!m_updating) fillChannels(cbE1Ki, m_e1, cbE1->currentIndex());
}

void TfrmSetPhone::chkFlashClick() { applyRules(); }
void TfrmSetPhone::chkInQueueClick() { applyRules(); }

int TfrmSetPhone::SetPhoneReadRecord(engine::DsPhoneRecord* out) {
  if (!m_shown || !out) return -1;
  // The new values are laid over m_record, which itself stays as shown, so a refused read can be
  // corrected and repeated. A non-zero code brings up its error text under the title of the
  // enclosing window.
  const windows::SetPhoneReadResult r =
      windows::setPhoneRead(currentView(), m_record, m_version, m_streams, m_e1, *out);
  if (r.code != 0) {
    inform(this, setPhoneQ(r.error), window()->windowTitle());
    return -1;
  }
  return 0;
}

}  // namespace dispatch
