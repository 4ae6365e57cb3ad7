/*
 * Builds three windows: a dialog of subscriber and line protection options, a dialog that composes
 * the station's and the remote unit's variant codes, and a statistics window that refreshes
 * itself. The options dialog is filled from a configuration record by FormShow() and read back
 * with values(). The variant dialog keeps its choices in a model and redraws all its radio groups
 * from it after each selection. The statistics window knows no connection: it asks through a
 * callback given to its constructor, and the replies must be handed to showStats().
 */
#include "devices/dts/TFNU83M_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/dts/fnu83m_link.h"
#include "platform/shown_timer.h"

namespace devices::dts {

namespace {

// The owner deletes the label. Without a name the object name stays empty, as for plain captions.
QLabel* fnuDlgLabel(QWidget* owner, const QString& text, const char* name = nullptr) {
  auto* l = new QLabel(text, owner);
  if (name) l->setObjectName(name);
  return l;
}

QPushButton* fnuDlgButton(QWidget* owner, const QString& text, const char* name) {
  auto* b = new QPushButton(text, owner);
  b->setObjectName(name);
  return b;
}

// The row of two buttons at the foot of a form, to the right.
std::pair<QPushButton*, QPushButton*> fnuDlgButtonRow(QWidget* owner, QBoxLayout* lay, const QString& first,
                                                      const char* firstName, const QString& second,
                                                      const char* secondName) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* a = fnuDlgButton(owner, first, firstName);
  auto* b = fnuDlgButton(owner, second, secondName);
  row->addWidget(a);
  row->addWidget(b);
  lay->addLayout(row);
  return {a, b};
}

}  // namespace

// --- Дополнительные опции

TFNU83M_dlgCfgOptions::TFNU83M_dlgCfgOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("TFNU83M_dlgCfgOptions");
  setWindowTitle("Дополнительные опции");
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(fnuDlgLabel(this, "Максимальное количество одновременно подключаемых абонентов: "));
  cseClients = new QSpinBox(this);
  cseClients->setObjectName("cseClients");
  // The box limits whatever it is given: a record with 20 clients would show 16, and values()
  // would then return 16.
  cseClients->setRange(8, 16);
  row->addWidget(cseClients);
  lay->addLayout(row);
  cbDP_Off = new QCheckBox("Отключить ЗГ", this);
  cbDP_Off->setObjectName("cbDP_Off");
  lay->addWidget(cbDP_Off);
  // Both channels get the same set of controls, told apart by the suffix 1 or 2 in the object
  // names and by index 0 or 1 in m_channels.
  for (int i = 0; i < 2; ++i) {
    const QString n = QString::number(i + 1);
    auto* check = new QCheckBox("Использовать таксофонную защиту на канале " + n, this);
    check->setObjectName("cbProtect_Chan" + n);
    auto* group = new QGroupBox(this);
    group->setObjectName("gbProtect_Chan" + n);
    auto* g = new QGridLayout(group);
    auto* bar = new QSlider(Qt::Horizontal, group);
    bar->setObjectName("tbProtect_Chan" + n);
    // The slider's limits are also the limits of the times that values() can return; a record's
    // time outside them moves to the nearer end.
    bar->setRange(6, 24);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    auto* value = fnuDlgLabel(group, QString::fromStdString(protectTimeText(16)));
    value->setObjectName("lbProtect_Chan" + n);
    g->addWidget(value, 0, 0, 1, 3, Qt::AlignHCenter);
    g->addWidget(fnuDlgLabel(group, "6 сек"), 1, 0);
    g->addWidget(bar, 1, 1);
    g->addWidget(fnuDlgLabel(group, "24 сек"), 1, 2);
    lay->addWidget(check);
    lay->addWidget(group);
    m_channels[std::size_t(i)] = {check, group, bar, value};
    // The handlers capture the index and look the channel up when the signal comes, so its entry
    // in m_channels must keep its place.
    connect(check, &QCheckBox::toggled, this, [this, i] { protectClick(m_channels[std::size_t(i)]); });
    connect(bar, &QSlider::valueChanged, this, [this, i] {
      m_channels[std::size_t(i)].value->setText(
          QString::fromStdString(protectTimeText(m_channels[std::size_t(i)].bar->value())));
    });
  }
  // Second pointers to the widgets held in m_channels, not other controls; FormShow() and values()
  // work through these names.
  cbProtect_Chan1 = m_channels[0].check, cbProtect_Chan2 = m_channels[1].check;
  gbProtect_Chan1 = m_channels[0].group, gbProtect_Chan2 = m_channels[1].group;
  tbProtect_Chan1 = m_channels[0].bar, tbProtect_Chan2 = m_channels[1].bar;
  chkAnavailableSignal = new QCheckBox("Включить генерацию сигнала \"абонент недоступен\"", this);
  chkAnavailableSignal->setObjectName("chkAnavailableSignal");
  lay->addWidget(chkAnavailableSignal);
  cbDisconnect = new QCheckBox("Отключать \"лишних\" абонентов", this);
  cbDisconnect->setObjectName("cbDisconnect");
  cbDisconnect->setVisible(false);
  auto [ok, cancel] = fnuDlgButtonRow(this, lay, "OK", "btnOK", "Отмена", "btnCancel");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TFNU83M_dlgCfgOptions::btnOKClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFNU83M_dlgCfgOptions::FormShow(const Fnu83mConfig& s) {
  const FnuOptions o = optionsFromRecord(s);
  cseClients->setValue(o.clients);
  chkAnavailableSignal->setChecked(o.unavailableSignal);
  cbDP_Off->setChecked(o.dpOff);
  cbProtect_Chan1->setChecked(o.protect1);
  cbProtect_Chan2->setChecked(o.protect2);
  tbProtect_Chan1->setValue(o.protect1Time);
  tbProtect_Chan2->setValue(o.protect2Time);
  // The setters above emit a signal only when a value really changes, so the handlers are called
  // by hand. A record with protection off, for example, leaves the check box of a new dialog
  // unticked, no signal comes, and without these calls the group would stay enabled.
  tbProtect_Chan1Change();
  tbProtect_Chan2Change();
  cbProtect_Chan1Click();
  cbProtect_Chan2Click();
}

// Sets the state of the box and of each widget inside it. A widget disabled by its own
// setEnabled(false) does not come back with its parent, so the loop has to run for switching on as
// well as off.
void TFNU83M_dlgCfgOptions::protectClick(const Channel& c) {
  const bool on = c.check->isChecked();
  c.group->setEnabled(on);
  for (QWidget* w : c.group->findChildren<QWidget*>()) w->setEnabled(on);
}

void TFNU83M_dlgCfgOptions::cbProtect_Chan1Click() { protectClick(m_channels[0]); }
void TFNU83M_dlgCfgOptions::cbProtect_Chan2Click() { protectClick(m_channels[1]); }
void TFNU83M_dlgCfgOptions::tbProtect_Chan1Change() {
  m_channels[0].value->setText(QString::fromStdString(protectTimeText(tbProtect_Chan1->value())));
}
void TFNU83M_dlgCfgOptions::tbProtect_Chan2Change() {
  m_channels[1].value->setText(QString::fromStdString(protectTimeText(tbProtect_Chan2->value())));
}

// Reads the controls as they stand. The protection times are returned even when their channel's
// box is unticked, so the two flags tell whether they apply.
FnuOptions TFNU83M_dlgCfgOptions::values() const {
  FnuOptions o;
  o.clients = cseClients->value();
  o.unavailableSignal = chkAnavailableSignal->isChecked();
  o.dpOff = cbDP_Off->isChecked();
  o.protect1 = cbProtect_Chan1->isChecked();
  o.protect2 = cbProtect_Chan2->isChecked();
  o.protect1Time = tbProtect_Chan1->value();
  o.protect2Time = tbProtect_Chan2->value();
  return o;
}

void TFNU83M_dlgCfgOptions::btnOKClick() { accept(); }

// --- Исполнение устройства

TFNU83M_dlgRelease::TFNU83M_dlgRelease(QWidget* parent) : QDialog(parent) {
  setObjectName("TFNU83M_dlgRelease");
  setWindowTitle("Исполнение устройства");
  // The row order is fixed: a row's number is cast to FnuVariantGroup and indexes both m_groups
  // and the model. The item order matters as well, since an item's place is its id in the model.
  static const struct {
    const char* name;
    const char* caption;
    std::vector<const char*> items;
  } kGroups[kVariantGroups] = {
      {"rgTypeS", " Тип блока станции ", {"ФНУ83С", "ФНУ83СР"}},
      {"rgBlockS", " Корпус станции", {"1U", "Кассета ФНУ83К"}},
      {"rgTypeV", " Тип блока выноса ", {"ФНУ83В", "ФНУ83ВР"}},
      {"rgBlockV", " Корпус выноса", {"1U", "Кассета ФНУ83К", "Герметичный"}},
      {"rgClient", " Абонентские стыки  ", {"Нет", "ЧР4", "ЧР8", "ЧР12", "ЧР16"}},
      {"rgSL", " Соединительные линии ", {"Нет", "ЯЮ4", "ЯЮ8", "ЯЮ12", "ЯЮ16"}},
      {"rgPort", " Цифровой стык ", {"Нет", "Е1", "Ethernet"}},
      {"rgPhoneV", " Таксофонная защита ", {"Нет", "Есть"}},
  };
  auto* lay = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int g = 0; g < kVariantGroups; ++g) {
    auto* box = new QGroupBox(kGroups[g].caption, this);
    box->setObjectName(kGroups[g].name);
    auto* bl = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (std::size_t i = 0; i < kGroups[g].items.size(); ++i) {
      auto* r = new QRadioButton(kGroups[g].items[i], box);
      r->setObjectName(QString("%1_%2").arg(kGroups[g].name).arg(i));
      group->addButton(r, int(i));
      bl->addWidget(r);
    }
    m_groups[std::size_t(g)] = group;
    // Two boxes to a grid row: group 5 lands in row 2, column 1.
    grid->addWidget(box, g / 2, g % 2);
    // idClicked comes only from the user's clicks, not from setChecked(), so select() can check
    // buttons without calling itself again.
    connect(group, &QButtonGroup::idClicked, this, [this, g](int id) { select(FnuVariantGroup(g), id); });
  }
  // Disabled items can't be clicked, but select() still checks one when the model holds its index.
  m_groups[kSL]->button(3)->setEnabled(false);
  m_groups[kSL]->button(4)->setEnabled(false);
  m_groups[kPort]->button(1)->setEnabled(false);
  lay->addLayout(grid);
  lbReleaseS = fnuDlgLabel(this, "Исполнение станции : ", "lbReleaseS");
  lbReleaseV = fnuDlgLabel(this, "Исполнение выноса  : ", "lbReleaseV");
  lay->addWidget(lbReleaseS);
  lay->addWidget(lbReleaseV);
  auto [ok, cancel] = fnuDlgButtonRow(this, lay, "Принять", "btnOK", "Отменить", "btnCancel");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads both records into the model, then selects the station type it already holds. That brings
// no new choice; it runs select() so that the buttons and both code labels are redrawn.
void TFNU83M_dlgRelease::refresh(const Fnu83mConfig& s, const Fnu83mConfig& a) {
  m_model.refresh(s, a);
  select(kTypeS, m_model.index[kTypeS]);
}

// The model takes the choice first, then every group is redrawn from its indexes, not only the
// clicked one. Whatever else the model changes for this choice thus shows at once.
void TFNU83M_dlgRelease::select(FnuVariantGroup g, int item) {
  m_model.select(g, item);
  for (int i = 0; i < kVariantGroups; ++i) {
    QButtonGroup* group = m_groups[std::size_t(i)];
    if (QAbstractButton* b = group->button(m_model.index[std::size_t(i)])) {
      b->setChecked(true);
    } else if (QAbstractButton* on = group->checkedButton()) {
      // No button matches the model's index, so the group must show nothing. An exclusive group
      // refuses to uncheck its checked button, hence the short release; it is made exclusive again
      // right after.
      group->setExclusive(false);
      on->setChecked(false);
      group->setExclusive(true);
    }
  }
  lbReleaseS->setText(QString::fromStdString("Исполнение станции : " + m_model.stationCode()));
  lbReleaseV->setText(QString::fromStdString("Исполнение выноса  : " + m_model.remoteCode()));
}

// Changes the label only, not the model: the next select() or refresh() puts the model's own code
// back.
void TFNU83M_dlgRelease::setRemoteCode(const std::string& code) {
  lbReleaseV->setText(QString::fromStdString("Исполнение выноса  : " + code));
}

// --- FNU83M. Статистика

TFNU83M_wndStat::TFNU83M_wndStat(std::function<void(std::span<const std::uint8_t>)> send,
                                 std::function<bool()> polling, QWidget* parent)
    : QWidget(parent, Qt::Window), m_send(std::move(send)), m_polling(std::move(polling)) {
  setObjectName("TFNU83M_wndStat");
  setWindowTitle("FNU83M. Статистика");
  // One row for each text of fnuStatsTexts(), in the same order: showStats() pairs them by
  // position alone, so a row added, removed or moved here needs the same change there.
  static const std::pair<const char*, const char*> kRows[] = {
      {"lbTime", "Время работы:"},
      {"lbFree_kl", "Количество свободных кластеров:"},
      {"lbMIN_Free_kl", "Минимум свободных кластеров:"},
      {"lbPacketCounter", "Количество принятых пакетов по РРР:"},
      {"lbDataChan_In_Count", "Принято пакетов:"},
      {"lbDataChan_In_Count_Err", "  из них с ошибками:"},
      {"lbDataChan_Out_Count", "Послано пакетов:"},
      {"lbRS485_STATE", "Состояние:"},
      {"lbSLAVES_PRESENT", "Станции:"},
      {"lbRS485_STAT_OVF", "Переполнение буфера в ПЛИС:"},
      {"lbRS485_STAT_7E", "Последний байт кадра не 7Е:"},
      {"lbRS485_STAT_LESS_5", "Длина кадра менее 5 байт:"},
      {"lbRS485_STAT_CRC", "Ошибка CRC в ПЛИС:"},
      {"lbRS485_STAT_OK", "Правильных кадров:"},
  };
  auto* lay = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  int row = 0;
  for (const auto& [name, caption] : kRows) {
    grid->addWidget(fnuDlgLabel(this, caption), row, 0);
    auto* v = fnuDlgLabel(this, QString(), name);
    v->setFont(mono);
    // Measured with the font of the values on a wide sample, so the column keeps its width while
    // the counters grow.
    v->setMinimumWidth(QFontMetrics(mono).horizontalAdvance("        0000000000   [100.00%]"));
    grid->addWidget(v, row++, 1);
    m_values.push_back(v);
  }
  lay->addLayout(grid);
  auto [reset, close] = fnuDlgButtonRow(this, lay, "Обнулить", "BitBtn2", "Закрыть", "BitBtn1");
  connect(reset, &QPushButton::clicked, this, &TFNU83M_wndStat::BitBtn2Click);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  Timer_Get_Stat_1sec = new QTimer(this);
  Timer_Get_Stat_1sec->setObjectName("Timer_Get_Stat_1sec");
  // One request a second at most; the timer's start and stop follow the window's visibility.
  Timer_Get_Stat_1sec->setInterval(1000);
  connect(Timer_Get_Stat_1sec, &QTimer::timeout, this, &TFNU83M_wndStat::Timer_Get_Stat_1secTimer);
  // It asks only while the window is seen.
  platform::RunWhileShown(this, Timer_Get_Stat_1sec);
}

// Sends the one-byte request 5. The polling callback is asked at every tick, so requests pause
// while it returns false and go on later without restarting the timer. Both callbacks must be set:
// calling an empty std::function throws.
void TFNU83M_wndStat::Timer_Get_Stat_1secTimer() {
  static constexpr std::uint8_t kAsk[] = {0x05};
  if (isVisible() && m_polling()) m_send(kAsk);
}

// Sent whether or not polling is on. The labels are not cleared here; they change with the next
// reply given to showStats().
void TFNU83M_wndStat::BitBtn2Click() {
  static constexpr std::uint8_t kReset[] = {0x06};
  m_send(kReset);
}

void TFNU83M_wndStat::keyPressEvent(QKeyEvent* e) {
  // "Обнулить" is the form's cancel button: Escape presses it.
  if (e->key() == Qt::Key_Escape) {
    // The key is used up here and not passed to the base class, so Escape resets the counters and
    // leaves the window open.
    BitBtn2Click();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TFNU83M_wndStat::showStats(std::span<const std::uint8_t> reply) {
  const std::vector<std::string> texts = fnuStatsTexts(reply);
  // All or nothing: unless there is exactly one text for each row, the window keeps its former
  // values, which also keeps the loop within both lists.
  if (texts.size() != m_values.size()) return;
  for (std::size_t i = 0; i < texts.size(); ++i) m_values[i]->setText(QString::fromStdString(texts[i]));
}

}  // namespace devices::dts
