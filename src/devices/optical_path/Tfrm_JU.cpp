// The optical path unit window.
#include "devices/optical_path/Tfrm_JU.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/common/indicator_label.h"
#include "devices/optical_path/Tfrm_JU_MAIN.h"
#include "devices/common/ratio_labels.h"

namespace devices::jupath {

namespace {

// Shows one optical path unit, polls it and sends it loop and G.826 commands. A 250 ms timer
// drives the poll; accepted replies go through HandlePacket to RefreshView, which recomputes the
// view model and copies it to the labels. Service and equipment state comes from the main window's
// unit slot instead, so it is redrawn on each tick without a reply. Click handlers may open boxes,
// and a window given up meanwhile closes only when the outermost handler ends. The configuration
// editor is reached through one set of hooks shared by the windows of this class.
Tfrm_JU::ConfigEditorHooks& juUnitEditorHooks() {
  static Tfrm_JU::ConfigEditorHooks h;
  return h;
}

QColor juUnitColour(UnitColour c) {
  return c == UnitColour::Red ? QColor(255, 0, 0) : c == UnitColour::Yellow ? QColor(255, 255, 0) : QColor(0, 128, 0);
}

QLabel* juUnitLabel(QWidget* owner, const QString& name, const QString& textTfrmJU = {}) {
  auto* l = new QLabel(textTfrmJU, owner);
  l->setObjectName(name);
  return l;
}

QString juUnitText(const std::string& s) { return QString::fromStdString(s); }

// Cell order of a G.826 row. A ratio name appears twice because its mantissa and exponent have
// separate cells; showRow lists its texts in this same order, so the two must change together.
constexpr const char* kJuCellNames[13] = {"ES", "SES", "BBE", "FAS", "CODE", "ESR", "ESR", "SESR", "SESR", "BBER",
                                          "BBER", "AS", "UAS"};

}  // namespace

// Around a handler that may open a box: the window given up meanwhile goes once the handler is done.
class Tfrm_JU::BoxScope {
 public:
  // A depth is counted rather than a flag set, because a box runs its own event loop and another
  // handler may start inside it.
  explicit BoxScope(Tfrm_JU& w) : m_w(w) { ++m_w.m_boxDepth; }
  ~BoxScope() {
    // Only the outermost scope disposes of the window. An inner one would do it while an outer
    // handler still had work to do on its members.
    if (--m_w.m_boxDepth == 0 && m_w.m_givenUp) {
      m_w.close();
      // Deletion is deferred to the event loop because the handler and the button's signal are
      // still on the call stack.
      m_w.deleteLater();
    }
  }
  BoxScope(const BoxScope&) = delete;
  BoxScope& operator=(const BoxScope&) = delete;

 private:
  Tfrm_JU& m_w;
};

void Tfrm_JU::giveUpAfterBox() {
  // Only marks the window: the closing is left to BoxScope, so this has its effect when a
  // handler's scope ends. Stopping the timer ends the polling at once, even while a box is open.
  m_givenUp = true;
  Timer1->stop();
}

// Replaces the hooks for the windows of this class together. A click sees the new set at once, but
// the button's enabled state is only worked out again in FormShow.
void Tfrm_JU::setConfigEditorHooks(ConfigEditorHooks hooks) { juUnitEditorHooks() = std::move(hooks); }
const Tfrm_JU::ConfigEditorHooks& Tfrm_JU::configEditorHooks() { return juUnitEditorHooks(); }

// Builds the widgets and connects the signals but leaves the timer stopped; polling begins with
// FormShow. The owner is kept because the unit's service, equipment and loop state is read from
// it.
Tfrm_JU::Tfrm_JU(Tfrm_JU_MAIN* owner) : TNetDevice(owner), m_main(owner) {
  setBindingCoversUnits(true);  // its units answer at addresses of their own
  setWindowFlags(Qt::Window);
  setObjectName("Tfrm_JU");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);

  auto* top = new QHBoxLayout();
  auto* pnColor = new QWidget(this);
  pnColor->setObjectName("pnColor");
  auto* cl = new QHBoxLayout(pnColor);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  lbColorL = juUnitLabel(pnColor, "lbColorL");
  lbColorR = juUnitLabel(pnColor, "lbColorR");
  lbColorL->setFixedSize(16, 24);
  lbColorR->setFixedSize(16, 24);
  cl->addWidget(lbColorL);
  cl->addWidget(lbColorR);
  paintIndicator(lbColorL, juUnitColour(UnitColour::Green));
  paintIndicator(lbColorR, juUnitColour(UnitColour::Green));
  top->addWidget(pnColor);
  btnCfg = new QPushButton("Конфигурация...", this);
  btnCfg->setObjectName("btnCfg");
  btnCfg->setToolTip("Чтение/запись конфигурации из/в устройство\r\nОткрытие/сохранение конфигурации в файл на диск");
  btng826 = new QPushButton(" Рестарт G.826 ", this);
  btng826->setObjectName("btng826");
  btng826->setToolTip("Запуск/останов накопления статистики по G.826");
  top->addWidget(btnCfg);
  top->addWidget(btng826);
  top->addWidget(juUnitLabel(this, "Label53", "Цифровой шлейф:"));
  lblLoop = juUnitLabel(this, "lblLoop", "Выкл");
  QFont bold = lblLoop->font();
  bold.setBold(true);
  lblLoop->setFont(bold);
  top->addWidget(lblLoop);
  btLoop = new QPushButton("Включить", this);
  btLoop->setObjectName("btLoop");
  top->addWidget(btLoop);
  top->addStretch();
  root->addLayout(top);

  // The optical line.
  auto* line = new QGroupBox(" Оптический тракт ", this);
  line->setObjectName("GroupBox3");
  auto* ll = new QHBoxLayout(line);
  auto* Panel1 = new QWidget(line);
  Panel1->setObjectName("Panel1");
  auto* pl = new QHBoxLayout(Panel1);
  pl->addWidget(new QLabel("Статус :", Panel1));
  pl->addWidget(lbA_Status = juUnitLabel(Panel1, "lbA_Status"));
  pl->addWidget(lbA_StatusA = juUnitLabel(Panel1, "lbA_StatusA"));
  lbA_StatusA->setStyleSheet("color: red");
  pl->addStretch();
  ll->addWidget(Panel1);
  root->addWidget(line);

  // The four E1 ports and Ethernet: each panel covers its group's "Заблокирован" label.
  auto* ports = new QGridLayout();
  // Indexed by port, and the numbers do not follow the port order: port 2 is GroupBox1. Code that
  // looks a box up by name depends on this table.
  static const char* const kBoxNames[4] = {"GroupBox4", "GroupBox1", "GroupBox5", "GroupBox6"};
  static const char* const kAlarmNames[5] = {"GENAIS", "LOS", "AIS", "LOF", "RA"};
  static const char* const kAlarmHints[5] = {"Генерация сигнала оповещения аварии", "Потеря сигнала",
                                             "Сигнал оповещения аварии", "Потеря цикла",
                                             "Бит А - бит индикации аварии удалённого конца"};
  for (int n = 0; n < 4; ++n) {
    auto* box = new QGroupBox(QString(" %1 E1 ").arg(n + 1), this);
    box->setObjectName(kBoxNames[n]);
    auto* stack = new QStackedLayout(box);
    // Both widgets of the stack stay shown, one over the other, so hiding the panel is enough to
    // reveal the label below it.
    stack->setStackingMode(QStackedLayout::StackAll);
    auto* blocked = new QLabel("Заблокирован", box);
    blocked->setAlignment(Qt::AlignCenter);
    auto* panel = new QWidget(box);
    panel->setObjectName(QString("Panel%1").arg(n + 3));
    // Without a filled background the label underneath would show through the panel.
    panel->setAutoFillBackground(true);
    auto* g = new QGridLayout(panel);
    const QString sfx = QString("_%1E1").arg(n + 1);
    g->addWidget(new QLabel("Код  :", panel), 0, 0);
    g->addWidget(e1Conf[std::size_t(n)][0] = juUnitLabel(panel, "CONF" + sfx + "_HDB"), 0, 1);
    g->addWidget(new QLabel("CRC4 (прием)     :", panel), 1, 0);
    g->addWidget(e1Conf[std::size_t(n)][1] = juUnitLabel(panel, "CONF" + sfx + "_CRC4_IN"), 1, 1);
    g->addWidget(new QLabel("CRC4 (передача)  :", panel), 2, 0);
    g->addWidget(e1Conf[std::size_t(n)][2] = juUnitLabel(panel, "CONF" + sfx + "_CRC4_OUT"), 2, 1);
    g->addWidget(new QLabel("Генерация :", panel), 3, 0);
    g->addWidget(new QLabel("Статус    :", panel), 4, 0);
    // Alarm 0 is the generated signal and sits alone in row 3; the other four share row 4 in
    // columns 1..4. It displays AIS like alarm 2, so only the object names tell the two apart.
    for (int a = 0; a < 5; ++a) {
      QLabel* l = juUnitLabel(panel, QString("ALARM_%1E1_%2").arg(n + 1).arg(kAlarmNames[a]), a == 0 ? "AIS" : kAlarmNames[a]);
      // Red or grey follows from the enabled state, so later code lights an alarm with setEnabled
      // and does not touch the style.
      l->setStyleSheet("QLabel { color: red } QLabel:disabled { color: grey }");
      l->setToolTip(kAlarmHints[a]);
      l->setEnabled(false);
      e1Alarms[std::size_t(n)][std::size_t(a)] = l;
      if (a == 0)
        g->addWidget(l, 3, 1);
      else
        g->addWidget(l, 4, a);
    }
    stack->addWidget(blocked);
    stack->addWidget(panel);
    // The current widget of such a stack is raised to the top, which puts the panel above the
    // label.
    stack->setCurrentWidget(panel);
    e1Panels[std::size_t(n)] = panel;
    ports->addWidget(box, n / 2, n % 2);
  }
  auto* ethBox = new QGroupBox(" Ethernet ", this);
  ethBox->setObjectName("GroupBox7");
  auto* es = new QStackedLayout(ethBox);
  es->setStackingMode(QStackedLayout::StackAll);
  auto* ethBlocked = new QLabel("Заблокирован", ethBox);
  ethBlocked->setAlignment(Qt::AlignCenter);
  Panel9 = new QWidget(ethBox);
  Panel9->setObjectName("Panel9");
  Panel9->setAutoFillBackground(true);
  auto* eg = new QGridLayout(Panel9);
  eg->addWidget(new QLabel("Link :", Panel9), 0, 0);
  eg->addWidget(lbEthernet_Link = juUnitLabel(Panel9, "lbEthernet_Link"), 0, 1);
  lbEthernet_Link->setFixedSize(14, 14);
  eg->addWidget(new QLabel("Фильтрация пакетов :", Panel9), 1, 0);
  eg->addWidget(lbEthernetFilt = juUnitLabel(Panel9, "lbEthernetFilt"), 1, 1);
  eg->addWidget(new QLabel("Скорость :", Panel9), 2, 0);
  // The speed is a fixed text: FormShow and RefreshView only hide or show it.
  eg->addWidget(lbEthernetSpeed = juUnitLabel(Panel9, "lbEthernetSpeed", "19490"), 2, 1);
  eg->addWidget(new QLabel("Кбит/с", Panel9), 2, 2);
  es->addWidget(ethBlocked);
  es->addWidget(Panel9);
  es->setCurrentWidget(Panel9);
  ports->addWidget(ethBox, 2, 0);
  root->addLayout(ports);

  // The G.826 table.
  auto* g826 = new QGroupBox(" G.826 ", this);
  g826->setObjectName("GroupBox14");
  auto* tg = new QGridLayout(g826);
  static const char* const kTitles[] = {"ES", "SES", "BBE", "FAS", "CODE", "ESR", "SESR", "BBER", "AS", "UAS"};
  static const char* const kHints[] = {"Секунда с ошибками", "Секунда, пораженная ошибками",
                                       "Блок с ошибками, не являющимися частью SES", "", "",
                                       "Коэффициент ошибок по секундам с ошибками",
                                       "Коэффициент ошибок по секундам, пораженных ошибками",
                                       "Коэффициент ошибок по блокам с ошибками", "", ""};
  // Columns are uneven because a ratio title spans its mantissa and exponent cells: ESR covers 6
  // and 7, so SESR starts at 8.
  static const int kTitleColumn[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 13};
  for (int t = 0; t < 10; ++t) {
    auto* l = new QLabel(kTitles[t], g826);
    l->setToolTip(kHints[t]);
    tg->addWidget(l, 0, kTitleColumn[t], 1, t >= 5 && t <= 7 ? 2 : 1);
  }
  auto rowCells = [&](int row, const QString& title, std::array<QLabel*, 13>& cells, bool line) {
    tg->addWidget(new QLabel(title, g826), row, 0);
    for (int c = 0; c < 13; ++c) {
      // The optical line has no FAS or CODE cell, so entries 3 and 4 are not filled here. FormShow
      // and showRow test the line's cells for null for this reason.
      if (line && (c == 3 || c == 4)) continue;
      QString name;
      const bool pow = c == 6 || c == 8 || c == 10;
      if (line) {
        static const char* const kLine[13] = {"lbA_ES", "lbA_SES", "lbA_BBE", "", "", "lbA_ESR", "lbA_ESRpow",
                                              "lbA_SESR", "lbA_SESRpow", "lbA_BBER", "lbA_BBERpow", "lbA_AvTime",
                                              "lbA_UnavTime"};
        name = kLine[c];
      } else {
        // Port rows start at grid row 2, hence the minus one: for port 1 the ESR cells are named
        // ESR_1E1 and ESR_1E1_pow.
        name = QString("%1_%2E1%3").arg(kJuCellNames[c]).arg(row - 1).arg(pow ? "_pow" : "");
      }
      cells[std::size_t(c)] = juUnitLabel(g826, name);
      tg->addWidget(cells[std::size_t(c)], row, c + 1);
    }
  };
  rowCells(1, "Оптический тракт", lineCells, true);
  for (int n = 0; n < 4; ++n) rowCells(n + 2, QString("%1E1").arg(n + 1), e1Cells[std::size_t(n)], false);
  root->addWidget(g826);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(250);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_JU::Timer1Timer);
  connect(btng826, &QPushButton::clicked, this, &Tfrm_JU::btng826Click);
  connect(btLoop, &QPushButton::clicked, this, &Tfrm_JU::btLoopClick);
  connect(btnCfg, &QPushButton::clicked, this, &Tfrm_JU::btnCfgClick);
  devices::setRatioPairLooks(*this);  // each G.826 ratio reads as one power of ten
}

// Fetched from the main window's slot at each call and not cached, so callers see the latest
// state. A handler that needs one consistent state should call it once and keep the result.
UnitInfoRecord Tfrm_JU::entry() const { return m_main->unitSlots().slot(m_unitIndex).info; }

void Tfrm_JU::sendUnit(std::uint8_t op, int times) {
  const common::Addr4 unit = DeviceAddress();
  // The copies go out back to back without waiting for an answer, so the command must be one that
  // can be repeated harmlessly. The address is read once, which keeps them on the same unit.
  for (int i = 0; i < times; ++i) sendToDevice(this, unit, kPathPort, unitCommand(op));
}

// Prepares the window for a unit: whatever the previous showing left is blanked first, then the
// poll starts from its beginning.
void Tfrm_JU::FormShow() {
  setWindowTitle({});
  lbA_Status->clear();
  lbA_StatusA->clear();
  // Two of the line's entries have no label, unlike the port rows below, which are filled
  // completely.
  for (QLabel* l : lineCells)
    if (l) l->clear();
  for (int n = 0; n < 4; ++n) {
    for (QLabel* l : e1Cells[std::size_t(n)]) l->clear();
    for (QLabel* l : e1Conf[std::size_t(n)]) l->clear();
    for (QLabel* l : e1Alarms[std::size_t(n)]) l->setEnabled(false);
  }
  lbEthernet_Link->hide();
  lbEthernetFilt->hide();
  lbEthernetSpeed->hide();
  // The view model outlives a showing, so its status texts are cleared together with their labels.
  m_view.status.clear();
  m_view.statusAlarm.clear();
  btnCfg->setEnabled(bool(juUnitEditorHooks().open));
  // Comes before the first tick, which would otherwise continue the poll from where the last
  // showing stopped.
  m_poll.restart();
  Timer1->start();
  // Runs one tick at once, so the first request and the caption do not wait 250 ms.
  Timer1Timer();
}

void Tfrm_JU::hideEvent(QHideEvent* event) {
  // A spontaneous hide comes from the window system, for example on minimising, and keeps the poll
  // running. Only a hide made by the program stops it.
  if (!event->spontaneous()) Timer1->stop();
  TNetDevice::hideEvent(event);
}

void Tfrm_JU::Timer1Timer() {
  // The poll decides whether a request is due, so many ticks may send nothing. The texts are
  // refreshed either way.
  if (auto r = m_poll.tick()) sendToDevice(this, DeviceAddress(), kPathPort, *r);
  tickTexts();
}

void Tfrm_JU::tickTexts() {
  const UnitInfoRecord info = entry();
  setWindowTitle(QString::fromStdString(unitWindowCaption(info, m_unitIndex)));
  // Bits 0..3 are the E1 ports and bit 4 is Ethernet. With 0x11 the panels of port 1 and Ethernet
  // show, and the others uncover their blocked label.
  for (int n = 0; n < 4; ++n) e1Panels[std::size_t(n)]->setVisible((info.inService() >> n) & 1);
  Panel9->setVisible(info.inService() & 0x10);
  // A port the unit is not fitted with has no box: E1 ports 3 and 4 by equipment bits 1 and 2, Ethernet by
  // bit 3 (a fitted port out of service shows "Заблокирован").
  e1Panels[2]->parentWidget()->setVisible(info.equipment() & 0x02);
  // The parent of a panel is its group box, so this removes the frame and the blocked label too.
  // Equipment 0x0A shows port 3 and Ethernet but not port 4.
  e1Panels[3]->parentWidget()->setVisible(info.equipment() & 0x04);
  Panel9->parentWidget()->setVisible(info.equipment() & 0x08);
  // The loop state is part of the slot's info, so its text and button can follow a change between
  // replies.
  refreshUnitLoop(m_view, info);
  lblLoop->setText(juUnitText(m_view.loopText));
  btLoop->setText(juUnitText(m_view.loopButton));
}

void Tfrm_JU::HandlePacket(const std::uint8_t* data, std::uint16_t, const std::uint8_t* source) {
  const common::Addr4 from{source[0], source[1], source[2], source[3]};
  // The length is taken from LastPacketLength, since the length parameter is unused. A packet the
  // poll does not take leaves the view as it was.
  if (m_poll.take(std::span<const std::uint8_t>(data, LastPacketLength), from, DeviceAddress())) RefreshView();
}

void Tfrm_JU::showRow(const std::array<QLabel*, 13>& cells, const UnitG826Row& row) {
  // Pointers avoid copying the strings. The order is that of the cell arrays, with each mantissa
  // directly before its exponent.
  const std::string* texts[13] = {&row.es,          &row.ses,          &row.bbe,           &row.fas,
                                  &row.code,        &row.esr.mantissa, &row.esr.exponent,  &row.sesr.mantissa,
                                  &row.sesr.exponent, &row.bber.mantissa, &row.bber.exponent, &row.as,
                                  &row.uas};
  for (std::size_t c = 0; c < 13; ++c)
    if (cells[c]) cells[c]->setText(juUnitText(*texts[c]));
}

void Tfrm_JU::RefreshView() {
  const UnitInfoRecord info = entry();
  // The model is worked out from the collected blocks and the slot's info before any label is
  // written, so the lines below only copy it.
  refreshUnitView(m_view, m_poll.blocks(), info);
  lbA_Status->setText(juUnitText(m_view.status));
  lbA_StatusA->setText(juUnitText(m_view.statusAlarm));
  showRow(lineCells, m_view.line);
  for (std::size_t n = 0; n < 4; ++n) {
    const UnitE1View& e = m_view.e1[n];
    showRow(e1Cells[n], e.row);
    e1Conf[n][0]->setText(juUnitText(e.hdb));
    e1Conf[n][1]->setText(juUnitText(e.crcIn));
    e1Conf[n][2]->setText(juUnitText(e.crcOut));
    // Same order as the alarm names in the constructor, since the index is all that ties a flag to
    // its label.
    const bool lit[5] = {e.genAis, e.los, e.ais, e.lof, e.ra};
    for (std::size_t a = 0; a < 5; ++a) e1Alarms[n][a]->setEnabled(lit[a]);
  }
  lbEthernet_Link->setVisible(m_view.ethShown);
  lbEthernetFilt->setVisible(m_view.ethShown);
  lbEthernetSpeed->setVisible(m_view.ethShown);
  // Colour and filter text are left alone while the labels are hidden; they are set again as soon
  // as Ethernet is shown.
  if (m_view.ethShown) {
    paintIndicator(lbEthernet_Link, juUnitColour(m_view.ethLinkAlarm ? UnitColour::Red : UnitColour::Green));
    lbEthernetFilt->setText(juUnitText(m_view.ethFilter));
  }
  lblLoop->setText(juUnitText(m_view.loopText));
  btLoop->setText(juUnitText(m_view.loopButton));
  paintIndicator(lbColorL, juUnitColour(m_view.left));
  paintIndicator(lbColorR, juUnitColour(m_view.right));
}

void Tfrm_JU::btng826Click() {
  // Declared first so that it is destroyed last, on the early returns as well. The window thus
  // stays alive through the question and the sending after it.
  const BoxScope box(*this);
  if (!app::CheckAccessLevel(1)) return;
  if (!askQuestion(this, QMessageBox::Warning, "G826", "Выполнить рестарт G.826 ?", true)) return;
  sendUnit(kOpRestartG826, 3);
}

void Tfrm_JU::btLoopClick() {
  const BoxScope box(*this);
  if (!app::CheckAccessLevel(1)) return;
  // The choice follows the unit's reported state, not the button's caption. Switching off needs no
  // question; switching on does, because it cuts the unit's traffic to the far end.
  if (entry().loopOn()) {
    sendUnit(kOpLoopOff, 3);
    return;
  }
  if (askQuestion(this, QMessageBox::Question, "Включить цифровой шлейф",
                  "Внимание ! Устройство будет переведено в тестовый режим.\nВ тестовом режиме данные всех каналов "
                  "заворачиваются, на дальний конец не передаются.\n\nВключить цифровой шлейф ?"))
    sendUnit(kOpLoopOn, 3);
}

void Tfrm_JU::btnCfgClick() {
  const ConfigEditorHooks& h = juUnitEditorHooks();
  // Tested before anything else, so a direct call without an installed editor does nothing, as
  // with the disabled button.
  if (!h.open) return;
  const BoxScope box(*this);
  if (!app::CheckAccessLevel(1)) return;
  // One editor serves the units in turn: if it is already visible, the operator is told and it is
  // brought forward instead of being opened for this unit. The visible and raise hooks are
  // optional, so each is tested before its call.
  if (h.visible && h.visible()) {
    showMessage(this, QMessageBox::Critical, "Конфигурация",
                "Производится конфигурирование другого устройства.\n\nОдновременно два устройства конфигурировать "
                "нельзя!\n\nСейчас будет открыто окно конфигурирования другого устройства.");
    if (h.raise) h.raise();
    return;
  }
  // Runs inside the box scope, so if the hook blocks until the editor closes, a window given up in
  // the meantime waits for it to return.
  h.open(*this);
}

}  // namespace devices::jupath
