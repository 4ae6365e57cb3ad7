/*
 * Builds the console's three settings pages in code and carries values between their widgets and
 * the options record in the console's state. Opening a page reloads its widgets from the options
 * and raises it in the stack, so edits left unapplied earlier are dropped. Typed, stepped or
 * default values stay in the widgets until the apply button writes them to the options, saves the
 * ini and returns to the menu. The poll page also keeps a current row in m_index, because its
 * plus, minus and single-reset buttons serve all rows.
 */
#include "dispatch/console/console_settings_pages.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/main/TMessageBoxAdv.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"

namespace dispatch {

using namespace console;

namespace {

const char* const kSettingsCaption = "Управление диспетчерской связью - Настройки";

QPushButton* pagesButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  return b;
}

std::string pagesText(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

// Where each poll row sits on the page: group box, line.
struct PollRowPlace {
  int box, line;
  const char* label;
};
// The index is the poll row of PollParams(), so the order here must follow that table. Lines
// restart at 0 in each box: row 5 is {1, 1}, the second line of the second box.
const PollRowPlace kPollRowPlaces[kPollRows] = {
    {0, 0, "Интервал опроса видимых телефонов (мс)"}, {0, 1, "Интервал опроса скрытых телефонов (мс)"},
    {0, 2, "Время ожидания ответа (с)"},              {0, 3, "Количество повторов"},
    {1, 0, "Интервал опроса телефонов (мс)"},         {1, 1, "Время ожидания ответа (с)"},
    {1, 2, "Количество повторов"},                    {2, 0, "Интервал опроса телефона (мс)"},
    {2, 1, "Время ожидания ответа (с)"},              {2, 2, "Количество повторов"},
};

// The poll edits report their focus and its loss to the page.
class PollRowEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  std::function<void()> focused, left;

 protected:
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    if (focused) focused();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    // Opening the context menu or switching to another window does not count as leaving. Otherwise
    // edtExit could rewrite a half-typed value and pull the focus back in the middle of either.
    if (left && e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason) left();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QLineEdit::mouseDoubleClickEvent(e);
    selectAll();
  }
};

}  // namespace

void ConsoleShowSettingsPage(Tfrm_DS_CONTROL& w, QWidget* page, const char* tail) {
  // The page must already be in the stack, as ConsoleStackPage leaves it. Without a pgcW only the
  // window title changes.
  if (auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("pgcW"))) stack->setCurrentWidget(page);
  w.setWindowTitle(QString::fromUtf8(kSettingsCaption) + QString::fromUtf8(tail));
}

void ConsoleShowSettingsMenu(Tfrm_DS_CONTROL& w) {
  ConsoleShowSettingsPage(w, w.findChild<QWidget*>(QStringLiteral("ts_cfg_menu")), "");
}

void ConsoleWarn(Tfrm_DS_CONTROL& w, const char* text) {
  if (w.messageBox)
    w.messageBox(QString::fromUtf8(text), QString::fromUtf8("Предупреждение"), app::kMbOk | app::kMbIconWarning);
}

// ---- poll parameters

ConsolePollPage::ConsolePollPage(Tfrm_DS_CONTROL& console, QWidget* parent) : QWidget(parent), m_console(console) {
  auto* l = new QVBoxLayout(this);
  const char* boxes[] = {" Основной опрос ", " Конференция ", " Телефон диспетчера "};
  QGridLayout* grids[3];
  for (int b = 0; b < 3; ++b) {
    auto* g = new QGroupBox(QString::fromUtf8(boxes[b]), this);
    grids[b] = new QGridLayout(g);
    l->addWidget(g);
  }
  const auto& rows = PollParams();
  for (int r = 0; r < kPollRows; ++r) {
    const auto& place = kPollRowPlaces[r];
    auto* e = new PollRowEdit(this);
    e->setObjectName(rows[std::size_t(r)].edit);
    // The limit also cuts text set by code: 12345 would show as 1234, so stored values and
    // defaults must fit in four digits.
    e->setMaxLength(4);
    grids[place.box]->addWidget(new QLabel(QString::fromUtf8(place.label), this), place.line, 0);
    grids[place.box]->addWidget(e, place.line, 1);
    // r is captured by value, so each edit reports its own row, the index shared by m_edits,
    // PollParams() and kPollRowPlaces.
    e->focused = [this, r] { edtClick(r); };
    e->left = [this] { edtExit(); };
    // textEdited fires on the operator's input and not on setText, so the replacement made in
    // edtChange does not call it again.
    connect(e, &QLineEdit::textEdited, this, [this, r] { edtChange(r); });
    m_edits[std::size_t(r)] = e;
  }
  auto* bar = new QHBoxLayout;
  auto* plus = pagesButton(this, "btnpollplus", "+");
  auto* minus = pagesButton(this, "btnpollminus", "-");
  auto* cur = pagesButton(this, "btnpollresetcur", "Текущий по умолчанию");
  auto* all = pagesButton(this, "btnpollresetall", "Все по умолчанию");
  auto* apply = pagesButton(this, "btnpollapply", "Применить");
  for (QPushButton* b : {plus, minus, cur, all, apply}) {
    b->setFocusPolicy(Qt::NoFocus);  // the edit keeps the focus the buttons act on
    bar->addWidget(b);
  }
  l->addLayout(bar);
  l->addStretch();
  connect(plus, &QPushButton::clicked, this, &ConsolePollPage::btnpollplusClick);
  connect(minus, &QPushButton::clicked, this, &ConsolePollPage::btnpollminusClick);
  connect(cur, &QPushButton::clicked, this, &ConsolePollPage::btnpollresetcurClick);
  connect(all, &QPushButton::clicked, this, &ConsolePollPage::btnpollresetallClick);
  connect(apply, &QPushButton::clicked, this, &ConsolePollPage::btnpollapplyClick);
}

std::array<std::string, kPollRows> ConsolePollPage::texts() const {
  std::array<std::string, kPollRows> t;
  for (int r = 0; r < kPollRows; ++r) t[std::size_t(r)] = pagesText(m_edits[std::size_t(r)]);
  return t;
}

void ConsolePollPage::btn_config_pollClick() {
  const auto& o = m_console.state().opt();
  for (int r = 0; r < kPollRows; ++r)
    m_edits[std::size_t(r)]->setText(QString::number(o.poll(PollParams()[std::size_t(r)].slot)));
  // No row is current until an edit gets the focus or is typed in, so plus, minus and the single
  // reset do nothing before that. This comes before the page is shown, as showing it may focus an
  // edit, whose row must then stand.
  m_index = -1;
  ConsoleShowSettingsPage(m_console, this, " - Параметры опроса");
}

void ConsolePollPage::edtClick(int row) { m_index = row; }

void ConsolePollPage::edtChange(int row) {
  // An empty result keeps what was typed. A replacement is selected whole, so the next key
  // overwrites it.
  if (const auto replaced = PollEditChanged(row, pagesText(m_edits[std::size_t(row)]), m_console.state().opt())) {
    m_edits[std::size_t(row)]->setText(QString::fromStdString(*replaced));
    m_edits[std::size_t(row)]->selectAll();
  }
  m_index = row;
}

// Checks all rows, not just the one being left; a negative row means nothing has to change. The
// text is set before the focus moves: setFocus may take the focus from another poll edit, whose
// loss runs this method again, and that run must read the new text.
void ConsolePollPage::edtExit() {
  const auto r = PollEditsExit(texts());
  if (r.row < 0) return;
  auto* e = m_edits[std::size_t(r.row)];
  e->setText(QString::fromStdString(r.text));
  e->setFocus();
  e->selectAll();
  // Set here too, since setFocus sends no focus event at once when the window is not active.
  m_index = r.row;
}

// Works on the text in the edit, not on the stored option, so repeated clicks add up before
// anything is applied.
void ConsolePollPage::step(bool plus) {
  if (m_index < 0 || m_index >= kPollRows) return;
  auto* e = m_edits[std::size_t(m_index)];
  e->setText(QString::fromStdString(PollStep(m_index, pagesText(e), plus)));
  e->setFocus();
  if (plus) e->selectAll();
}

void ConsolePollPage::btnpollplusClick() { step(true); }
void ConsolePollPage::btnpollminusClick() { step(false); }

void ConsolePollPage::btnpollresetcurClick() {
  if (m_index < 0 || m_index >= kPollRows) return;
  auto* e = m_edits[std::size_t(m_index)];
  e->setText(QString::number(PollParams()[std::size_t(m_index)].def));
  e->setFocus();
  e->selectAll();
}

// Leaves m_index and the focus as they are, so plus and minus go on with the same row.
void ConsolePollPage::btnpollresetallClick() {
  for (int r = 0; r < kPollRows; ++r) m_edits[std::size_t(r)]->setText(QString::number(PollParams()[std::size_t(r)].def));
}

void ConsolePollPage::btnpollapplyClick() {
  // A row of 0 or more names the refused edit: it gets the text that came with the refusal and
  // becomes current, and the page stays open with the ini unsaved.
  const auto r = ApplyPollRows(texts(), m_console.state().ini.options);
  if (r.row >= 0) {
    auto* e = m_edits[std::size_t(r.row)];
    e->setText(QString::fromStdString(r.text));
    ConsoleWarn(m_console, PollCheckMessage(r.check));
    e->setFocus();
    m_index = r.row;
    return;
  }
  m_console.SaveDsControlIni();
  ConsoleShowSettingsMenu(m_console);
}

// ---- options

ConsoleOptionsPage::ConsoleOptionsPage(Tfrm_DS_CONTROL& console, QWidget* parent)
    : QWidget(parent), m_console(console) {
  auto* l = new QVBoxLayout(this);
  // m_boxes has room for four entries, so this table may not grow past four unless the array does.
  // Box i stands for entry i here and in both methods below.
  const auto& boxes = ConsoleOptionBoxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    m_boxes[i] = new QCheckBox(QString::fromUtf8(boxes[i].caption), this);
    m_boxes[i]->setObjectName(boxes[i].name);
    l->addWidget(m_boxes[i]);
  }
  auto* apply = pagesButton(this, "btnadvapply", "Применить");
  l->addWidget(apply);
  l->addStretch();
  connect(apply, &QPushButton::clicked, this, &ConsoleOptionsPage::btnadvapplyClick);
}

void ConsoleOptionsPage::btn_adv_optClick() {
  const auto& o = m_console.state().opt();
  const auto& boxes = ConsoleOptionBoxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) m_boxes[i]->setChecked(o.flag(boxes[i].offset));
  ConsoleShowSettingsPage(m_console, this, " - Опции");
}

void ConsoleOptionsPage::btnadvapplyClick() {
  auto& o = m_console.state().ini.options;
  const auto& boxes = ConsoleOptionBoxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) o.setFlag(boxes[i].offset, m_boxes[i]->isChecked());
  m_console.SaveDsControlIni();
  ConsoleShowSettingsMenu(m_console);
}

// ---- journal settings

ConsoleLogPage::ConsoleLogPage(Tfrm_DS_CONTROL& console, QWidget* parent) : QWidget(parent), m_console(console) {
  auto* l = new QGridLayout(this);
  const char* labels[kLogLimits] = {"Количество строк отображаемых в журнале", "Количество сохраняемых файлов журнала",
                                    "Размер каждого сохраняемого файла (МБ)"};
  const int lines[kLogLimits] = {0, 2, 1};  // rows, file size, file count on the page
  const auto& fields = LogLimitFields();
  for (int f = 0; f < kLogLimits; ++f) {
    const auto& d = fields[std::size_t(f)];
    auto* e = new QLineEdit(this);
    e->setObjectName(d.edit);
    // Digits and backspace only (edtLogRowCntKeyPress); pasted text is checked by the apply.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    auto* plus = pagesButton(this, d.plus, "+");
    auto* minus = pagesButton(this, d.minus, "-");
    l->addWidget(new QLabel(QString::fromUtf8(labels[f]), this), lines[f], 0);
    l->addWidget(e, lines[f], 1);
    l->addWidget(plus, lines[f], 2);
    l->addWidget(minus, lines[f], 3);
    connect(plus, &QPushButton::clicked, this, [this, f] { stepClick(f, true); });
    connect(minus, &QPushButton::clicked, this, [this, f] { stepClick(f, false); });
    m_edits[std::size_t(f)] = e;
  }
  auto* apply = pagesButton(this, "btnLogApply", "Применить");
  apply->setToolTip(QString::fromUtf8("Применить и сохранить настройки журнала"));
  auto* def = pagesButton(this, "btnLogDefault", "Все по умолчанию");
  l->addWidget(apply, 3, 0);
  l->addWidget(def, 3, 1);
  l->setRowStretch(4, 1);
  connect(apply, &QPushButton::clicked, this, &ConsoleLogPage::btnLogApplyClick);
  connect(def, &QPushButton::clicked, this, &ConsoleLogPage::btnLogDefaultClick);
}

void ConsoleLogPage::btn_config_logClick() {
  const auto t = LogLimitTexts(m_console.state().opt());
  for (int f = 0; f < kLogLimits; ++f) m_edits[std::size_t(f)]->setText(QString::fromStdString(t[std::size_t(f)]));
  ConsoleShowSettingsPage(m_console, this, " - Настройка журнала");
}

void ConsoleLogPage::btnLogApplyClick() {
  std::array<std::string, kLogLimits> t;
  for (int f = 0; f < kLogLimits; ++f) t[std::size_t(f)] = pagesText(m_edits[std::size_t(f)]);
  auto& o = m_console.state().ini.options;
  const int refused = ApplyLogLimits(t, o);
  if (refused >= 0) {
    ConsoleWarn(m_console, LogLimitRefusedText());
    auto* e = m_edits[std::size_t(refused)];
    // The refused edit goes back to the value the options hold, while the other edits keep what
    // was typed for another try.
    e->setText(QString::fromStdString(LogLimitTexts(o)[std::size_t(refused)]));
    e->setFocus();
    return;
  }
  m_console.ApplyJournalLimits();
  m_console.SaveDsControlIni();
  ConsoleShowSettingsMenu(m_console);
}

// Fills the edits alone; the options and the ini change on apply.
void ConsoleLogPage::btnLogDefaultClick() {
  const auto t = LogLimitDefaults();
  for (int f = 0; f < kLogLimits; ++f) m_edits[std::size_t(f)]->setText(QString::fromStdString(t[std::size_t(f)]));
}

// Each field has its own two buttons, so no current row is kept as on the poll page. When
// ConsoleCountStep gives no value for the field's bounds, the text stays as it is.
void ConsoleLogPage::stepClick(int field, bool plus) {
  const auto& d = LogLimitFields()[std::size_t(field)];
  auto* e = m_edits[std::size_t(field)];
  if (const auto v = ConsoleCountStep(pagesText(e), d.lo, d.hi, plus)) e->setText(QString::number(*v));
}

}  // namespace dispatch
