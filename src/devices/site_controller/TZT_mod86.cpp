// The analog-input module window.
#include "devices/site_controller/TZT_mod86.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "app/main/Settings.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/typed_values.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

namespace {
// Edits the five records of `config` one at a time through a single set of fields, with `m_index`
// naming the record on show. `showMeter` copies a record into the widgets under `m_filling`, and
// the widget signals copy user changes back through `current()`. `completeEdits` takes all the
// text fields at once, before the row changes or settings are spread to other meters. Beside this,
// the constructor wires `poll` to the window through callbacks, and button clicks, timer ticks and
// '3' replies drive it, with `syncPollTimer` bringing `T_DT` in line after each of them.
const char* const kMeters[5] = {"Измеритель постоянного тока", "1 Измеритель постоянного напряжения 16В",
                                "2 Измеритель постоянного напряжения 16В", "3 Измеритель постоянного напряжения 16В",
                                "4 Измеритель постоянного напряжения 16В"};
QString onOff(bool on) { return on ? QStringLiteral("Включена") : QStringLiteral("Отключена"); }
}  // namespace

// All widgets are filled before any field signal is connected, so building the window writes
// nothing into `config`.
TZT_mod86::TZT_mod86(QWidget* parent) : ZtModuleWindowBase(kModuleAnalog, "TZT_mod86", parent) {
  setWindowTitle(QStringLiteral("Установка параметров для доп. модулей"));
  fileFilter = QStringLiteral("Конфигурация модуля ЦТ-86(*.zt86);;Все файлы (*.*)");
  Menu_DT = MainMenu->addMenu(QStringLiteral("Датчики температуры"));
  Menu_DT->setObjectName("Menu_DT");
  mShowDt = Menu_DT->addAction(QStringLiteral("Показать список ДТ..."));
  Menu_DT->addSeparator();
  mPollDt = Menu_DT->addAction(QStringLiteral("Опросить шину ДТ"));
  mShowDt->setObjectName("mShowDt");
  mPollDt->setObjectName("mPollDt");
  connect(mShowDt, &QAction::triggered, this, &TZT_mod86::ShowDtClick);
  connect(mPollDt, &QAction::triggered, this, &TZT_mod86::PollDtClick);
  T_DT = new QTimer(this);
  T_DT->setObjectName("T_DT");
  T_DT->setInterval(2000);
  connect(T_DT, &QTimer::timeout, this, &TZT_mod86::T_DTTimer);
  // Both factors are raised to at least 1, so an unset setting can't make the product zero.
  tickLimitBase = [] {
    return std::uint32_t(std::max(app::settings().timerState, 1)) * std::max<std::uint32_t>(app::settings().time2, 1);
  };
  ZtDtPollEnv env;
  // `send` is looked up at each call, so it may be assigned after construction; while it is empty,
  // frames are dropped.
  env.send = [this](const Frame& f) {
    if (send) send(f);
  };
  env.setMenuEnabled = [this](bool on) { Menu_DT->setEnabled(on); };
  env.failed = [this] { messages().error(this, windowTitle(), QStringLiteral("Опрос шины не удался")); };
  env.visible = [this] { return isVisible(); };
  // `lblDtPoll` is created further down. The lambda captures `this` and reads the pointer only
  // when called, so the environment can be set first, but progress must not be reported before the
  // constructor has made the label.
  env.progress = [this](const std::string& text) {
    lblDtPoll->setText(QString::fromStdString(text));
    lblDtPoll->show();
  };
  poll.setEnv(std::move(env));
  auto* row = new QHBoxLayout;
  ParamList = new QListWidget(this);
  ParamList->setObjectName("ParamList");
  for (const char* m : kMeters) ParamList->addItem(QString::fromUtf8(m));
  row->addWidget(ParamList);
  auto* form = new QFormLayout;
  Paramlbl = new QLabel(this);
  Paramlbl->setObjectName("Paramlbl");
  form->addRow(Paramlbl);
  auto edit = [&](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  auto check = [&](const char* name) {
    auto* c = new QCheckBox(this);
    c->setObjectName(name);
    return c;
  };
  chkEnabled = check("chkEnabled");
  chkEnabled->setText(QStringLiteral("Измеритель включен"));
  pnameedt = edit("pnameedt");
  KFedt = edit("KFedt");
  a_minedt = edit("a_minedt");
  a_maxedt = edit("a_maxedt");
  r_minedt = edit("r_minedt");
  r_maxedt = edit("r_maxedt");
  xsm_edt = edit("xsm_edt");
  a_minchk = check("a_minchk");
  a_maxchk = check("a_maxchk");
  r_minchk = check("r_minchk");
  r_maxchk = check("r_maxchk");
  auto limit = [&](QLineEdit* e, QCheckBox* c) {
    auto* h = new QHBoxLayout;
    h->addWidget(e);
    h->addWidget(c);
    return h;
  };
  form->addRow(chkEnabled);
  form->addRow(QStringLiteral("Имя"), pnameedt);
  form->addRow(QStringLiteral("Коэффициент фильтрации"), KFedt);
  form->addRow(QStringLiteral("Аварийная нижняя граница"), limit(a_minedt, a_minchk));
  form->addRow(QStringLiteral("Аварийная верхняя граница"), limit(a_maxedt, a_maxchk));
  form->addRow(QStringLiteral("Регламентная нижняя граница"), limit(r_minedt, r_minchk));
  form->addRow(QStringLiteral("Регламентная верхняя граница"), limit(r_maxedt, r_maxchk));
  form->addRow(QStringLiteral("Смещение"), xsm_edt);
  SaveConfAllBtn = new QPushButton(QStringLiteral("Применить настройки для всех измерителей напряжения модуля"), this);
  SaveConfAllBtn->setObjectName("SaveConfAllBtn");
  form->addRow(SaveConfAllBtn);
  row->addLayout(form, 1);
  body->addLayout(row);
  lblDtPoll = new QLabel(this);
  lblDtPoll->setObjectName("lblDtPoll");
  lblDtPoll->setWordWrap(true);
  lblDtPoll->hide();
  body->addWidget(lblDtPoll);

  // `completeEdits` has to run while `m_index` still names the meter being left; after `showMeter`
  // the same texts would belong to the new one. The `m_filling` test stops the `setCurrentRow`
  // inside `showMeter` from coming back here.
  connect(ParamList, &QListWidget::currentRowChanged, this, [this](int r) {
    if (m_filling || r < 0) return;
    completeEdits();
    showMeter(r);
  });
  connect(pnameedt, &QLineEdit::editingFinished, this, [this] { takeName(); });
  // `current()` is evaluated when the signal fires, so the value goes to the meter on show at that
  // moment.
  connect(KFedt, &QLineEdit::editingFinished, this, [this] { takeFloat(KFedt, current().kf); });
  connect(a_minedt, &QLineEdit::editingFinished, this, [this] { takeFloat(a_minedt, current().amin); });
  connect(a_maxedt, &QLineEdit::editingFinished, this, [this] { takeFloat(a_maxedt, current().amax); });
  connect(r_minedt, &QLineEdit::editingFinished, this, [this] { takeFloat(r_minedt, current().rmin); });
  connect(r_maxedt, &QLineEdit::editingFinished, this, [this] { takeFloat(r_maxedt, current().rmax); });
  connect(xsm_edt, &QLineEdit::editingFinished, this, [this] { takeFloat(xsm_edt, current().offset); });
  // An enabled meter stores its own index as the channel and a disabled one stores 255: switching
  // on meter 3 writes 3.
  connect(chkEnabled, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_filling) current().channel = on ? std::uint8_t(m_index) : 255;
  });
  // The bit values must match the masks `showMeter` tests when it ticks these boxes.
  const std::pair<QCheckBox*, std::uint8_t> bits[] = {{a_minchk, 1}, {a_maxchk, 2}, {r_minchk, 4}, {r_maxchk, 8}};
  for (auto [box, bit] : bits)
    connect(box, &QCheckBox::toggled, this, [this, box = box, bit = bit](bool on) {
      // The caption follows the box even while a record is being loaded; only the write into
      // `switches` is held back by `m_filling`.
      box->setText(onOff(on));
      if (m_filling) return;
      if (on) current().switches |= bit;
      else current().switches = std::uint8_t(current().switches & ~bit);
    });
  connect(SaveConfAllBtn, &QPushButton::clicked, this, &TZT_mod86::SaveConfAllBtnClick);
}

// The sensor menu is shown only if both the hardware and the software version pass their checks,
// so `entry` must be set before this runs.
void TZT_mod86::windowShown() {
  Menu_DT->menuAction()->setVisible(moduleVersionNewer(entry.hardware, 0x0101) && moduleVersionNewer(entry.software, 0x0302));
  mShowDt->setEnabled(bool(showSensors));
  lblDtPoll->hide();  // the last poll's line belongs to the module it was made for
  // The time limit is turned into a number of timer ticks: a base of 30000 with an interval of
  // 2000 gives 15. The lower bound of 1 on the interval keeps the division from failing.
  poll.setTickLimit((tickLimitBase ? tickLimitBase() : 30000) / std::uint32_t(std::max(poll.intervalMs(), 1)));
  showMeter(m_index);
}

// Gives back the menu that `writeImageBytes` disabled for the time of the write.
void TZT_mod86::writeEnded() {
  Menu_DT->setEnabled(true);
  SaveConfAllBtn->setVisible(m_index > 0);
}

// The poll may have disabled the menu through its environment, so it is enabled again here for the
// next showing.
void TZT_mod86::windowClosing() {
  poll.stop();
  T_DT->stop();
  Menu_DT->setEnabled(true);
}

// ---- the temperature sensor bus -----------------------------------------------------------------------------

void TZT_mod86::ShowDtClick() {
  if (!showSensors) return;
  // What was found belongs to the module that was polled.
  showSensors(entry, poll.module() == entry.number ? poll.found() : std::vector<ZtDtPollRecord>());
}

// The pending tick is cancelled before the start, so a tick left from an earlier poll can't fall
// into the new one.
void TZT_mod86::PollDtClick() {
  if (!app::CheckAccessLevel(1)) return;
  T_DT->stop();
  poll.start(entry.number, entry.hardware);
  syncPollTimer();
}

// The timer works as a single shot: it is stopped, the poll takes its step, and only then is it
// armed again with the interval the poll now asks for.
void TZT_mod86::T_DTTimer() {
  T_DT->stop();
  poll.tick();
  syncPollTimer();
}

// Starting a running `QTimer` restarts it, so each call gives the poll a full interval from now.
void TZT_mod86::syncPollTimer() {
  if (poll.timerOn()) T_DT->start(poll.intervalMs());
  else T_DT->stop();
}

// Replies with '3' in the second byte go to the poll alone, and the timer is renewed only when the
// poll reports that it took the reply. Everything else of two bytes or more goes to the base
// window's handler.
void TZT_mod86::ZtMod86OnReply(std::span<const std::uint8_t> r) {
  if (r.size() < 2) return;
  if (r[1] == '3') {
    if (poll.onReply(r)) syncPollTimer();
    return;
  }
  ZtModOnReply(r);
}

void TZT_mod86::showMeter(int index) {
  m_index = std::clamp(index, 0, 4);
  // Setting the widgets emits the same signals as a user's change. Without this flag the
  // half-loaded form would be written back into the record.
  m_filling = true;
  ParamList->setCurrentRow(m_index);
  Paramlbl->setText(QString::fromUtf8(kMeters[m_index]));
  const Zt86Meter& m = current();
  pnameedt->setText(QString::fromStdString(common::cp1251ToUtf8(fieldText(m.name))));
  chkEnabled->setChecked(m.on());
  a_minchk->setChecked(m.switches & 1);
  a_maxchk->setChecked(m.switches & 2);
  r_minchk->setChecked(m.switches & 4);
  r_maxchk->setChecked(m.switches & 8);
  // `toggled` fires only when the state changes, so a box that keeps its state would not get a
  // caption from the handler.
  for (QCheckBox* c : {a_minchk, a_maxchk, r_minchk, r_maxchk}) c->setText(onOff(c->isChecked()));
  // The text is also what `takeFloat` later reads, so the shown precision matters: a coefficient
  // of 0.128 appears as 0.13 and becomes 0.13 once the field is taken.
  KFedt->setText(QString::asprintf("%3.2f", double(m.kf)));
  a_minedt->setText(QString::asprintf("%3.4f", double(m.amin)));
  a_maxedt->setText(QString::asprintf("%3.4f", double(m.amax)));
  r_minedt->setText(QString::asprintf("%3.4f", double(m.rmin)));
  r_maxedt->setText(QString::asprintf("%3.4f", double(m.rmax)));
  xsm_edt->setText(QString::asprintf("%4.4f", double(m.offset)));
  SaveConfAllBtn->setVisible(m_index > 0);
  m_filling = false;
}

// Length is counted before conversion to CP1251: 19 characters pass, 20 are refused and the stored
// name stays as it was.
bool TZT_mod86::takeName() {
  const QString t = pnameedt->text();
  if (t.size() >= 20) {
    messages().error(this, QStringLiteral("Ошибка"), QStringLiteral("Введено неверное значение, больше 19 символов"));
    ++editErrors;
    return false;
  }
  setFieldText(current().name, common::utf8ToCp1251(t.toStdString()));
  return true;
}

// The field is written only after the text has parsed; on failure it keeps its old value, a
// message is shown and `editErrors` grows.
bool TZT_mod86::takeFloat(QLineEdit* e, float& field) {
  const auto v = common::readTypedFloat(e->text().toStdString());
  if (!v) {
    messages().error(this, QStringLiteral("Ошибка"), QStringLiteral("Введено неверное значение"));
    ++editErrors;
    return false;
  }
  field = float(*v);
  return true;
}

bool TZT_mod86::completeEdits() {
  if (!takeName()) return false;
  Zt86Meter& m = current();
  // The chain stops at the first bad field, so one message appears at most. Fields before it are
  // already stored, those after it are not read.
  return takeFloat(KFedt, m.kf) && takeFloat(a_minedt, m.amin) && takeFloat(a_maxedt, m.amax) &&
         takeFloat(r_minedt, m.rmin) && takeFloat(r_maxedt, m.rmax) && takeFloat(xsm_edt, m.offset);
}

ModuleBytes TZT_mod86::writeImageBytes() {
  // Enabled meters get their own index as channel again, since a configuration taken from a file
  // may carry another number.
  for (std::size_t i = 0; i < kZt86Meters; ++i)
    if (config.meters[i].on()) config.meters[i].channel = std::uint8_t(i);
  Menu_DT->setEnabled(false);
  return writeImage(config);
}

// Meter 0 measures current, so it is neither a source nor a target. The open edits are taken
// first, so that what is copied is what the user sees. Names and channels stay with each meter.
void TZT_mod86::SaveConfAllBtnClick() {
  if (m_index == 0 || !completeEdits()) return;
  // A copy, because the loop also passes over the source record itself.
  const Zt86Meter src = current();
  for (std::size_t i = 1; i < kZt86Meters; ++i) {
    Zt86Meter& m = config.meters[i];
    m.kf = src.kf, m.amin = src.amin, m.amax = src.amax, m.rmin = src.rmin, m.rmax = src.rmax;
    m.offset = src.offset, m.switches = src.switches;
  }
}

// Decoding goes into a local object, so a file that is refused leaves `config` untouched.
ZtModuleFileError TZT_mod86::takeFile(std::span<const std::uint8_t> file) {
  ZtModuleConfigFile<Zt86Config> f;
  const ZtModuleFileError e = decodeModuleConfigFile(file, f);
  if (e == ZtModuleFileError::None) config = f.config;
  return e;
}

}  // namespace devices::zt
