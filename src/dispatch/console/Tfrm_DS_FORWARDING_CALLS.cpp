/*
 * Shows the state of m_core as a dialog of four stacked pages. Button clicks and timer ticks are
 * passed to m_core first, and refresh() then copies its page, texts, timer flag and closing flag
 * into the widgets. The number travels both ways: typing writes it to m_core, and refresh() writes
 * it back when the two differ. Closing from outside the pages goes through reject(), which asks
 * m_core for permission.
 */
#include "dispatch/console/Tfrm_DS_FORWARDING_CALLS.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace dispatch {

namespace {

// The title bar's icon, its three buttons and margins.
constexpr int kTitleBarRoom = 160;

// The page is created without a parent, and addWidget() hands it to the stack, which then owns it.
QWidget* forwardingPage(QStackedWidget* pages, const char* name) {
  auto* w = new QWidget;
  w->setObjectName(name);
  pages->addWidget(w);
  return w;
}

QPushButton* forwardingButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  return b;
}

QLabel* forwardingLabel(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

Tfrm_DS_FORWARDING_CALLS::Tfrm_DS_FORWARDING_CALLS(QWidget* parent) : QDialog(parent) {
  setObjectName("frm_DS_FORWARDING_CALLS");
  setWindowTitle(QString::fromUtf8("Переадресация всех вызовов"));
  setModal(true);
  auto* root = new QVBoxLayout(this);
  pgc1 = new QStackedWidget(this);
  pgc1->setObjectName("pgc1");
  root->addWidget(pgc1);

  ts1 = forwardingPage(pgc1, "ts1");
  auto* l1 = new QVBoxLayout(ts1);
  l1->addWidget(new QLabel(QString::fromUtf8("Номер телефона:"), ts1));
  lbledtNumber = new QLineEdit(ts1);
  lbledtNumber->setObjectName("lbledtNumber");
  lbledtNumber->setMaxLength(20);
  // Digits only, at most 20 of them; an empty number passes the validator too.
  lbledtNumber->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), lbledtNumber));
  l1->addWidget(lbledtNumber);
  btnApply = forwardingButton(ts1, "btnApply", "Применить");
  btnCancel = forwardingButton(ts1, "btnCancel", "Отмена");
  l1->addWidget(btnApply);
  l1->addWidget(btnCancel);

  ts2 = forwardingPage(pgc1, "ts2");
  auto* l2 = new QVBoxLayout(ts2);
  lbl1 = forwardingLabel(ts2, "lbl1", "Включение переадресации...");
  l2->addWidget(lbl1);

  ts3 = forwardingPage(pgc1, "ts3");
  auto* l3 = new QVBoxLayout(ts3);
  Label1 = forwardingLabel(ts3, "Label1", "Включена переадресация всех вызовов!");
  lbl3 = forwardingLabel(ts3, "lbl3", "Номер: ");
  btnOff = forwardingButton(ts3, "btnOff", "Выключить");
  l3->addWidget(Label1);
  l3->addWidget(lbl3);
  l3->addWidget(btnOff);

  ts4 = forwardingPage(pgc1, "ts4");
  auto* l4 = new QVBoxLayout(ts4);
  lbl2 = forwardingLabel(ts4, "lbl2", "Ошибка обработки команды!");
  btn1 = forwardingButton(ts4, "btn1", "Повторить");
  l4->addWidget(lbl2);
  l4->addWidget(btn1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // The timer is only prepared here; refresh() starts and stops it as m_core.timerRunning says.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_DS_FORWARDING_CALLS::Timer1Timer);
  connect(btnApply, &QPushButton::clicked, this, &Tfrm_DS_FORWARDING_CALLS::btnApplyClick);
  connect(btnCancel, &QPushButton::clicked, this, &Tfrm_DS_FORWARDING_CALLS::btnCancelClick);
  connect(btnOff, &QPushButton::clicked, this, &Tfrm_DS_FORWARDING_CALLS::btnOffClick);
  connect(btn1, &QPushButton::clicked, this, &Tfrm_DS_FORWARDING_CALLS::btn1Click);
  // textEdited fires for the user's edits but not for setText(), so the writes made by refresh()
  // and FormShow() don't come back through this handler.
  connect(lbledtNumber, &QLineEdit::textEdited, this,
          [this](const QString& t) { m_core.number = t.toStdString(); });
  // The dialog's own content is narrow: it is made wide enough for its caption beside the title bar's icon and
  // buttons.
  QFont caption = QApplication::font();
  caption.setBold(true);  // title bars often write in bold
  // A caption 210 pixels wide, for example, gives a minimum width of 210 + 160 = 370.
  setMinimumWidth(QFontMetrics(caption).horizontalAdvance(windowTitle()) + kTitleBarRoom);
}

void Tfrm_DS_FORWARDING_CALLS::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. Running FormShow() then would start the state machine's opening step again in the
  // middle of its work.
  if (!e->spontaneous()) FormShow();
}

void Tfrm_DS_FORWARDING_CALLS::FormShow() {
  // Calling an empty std::function throws, so without a defaultNumber callback a value-initialised
  // number is used.
  m_core.FormShow(defaultNumber ? defaultNumber() : console::phone_number_t{});
  // The text is set before selectAll(), because setText() drops the selection. The refresh() below
  // leaves the box alone while it equals m_core.number, so the selection survives.
  lbledtNumber->setText(QString::fromStdString(m_core.number));
  if (m_core.page == console::ForwardingPage::Number) {
    lbledtNumber->setFocus();
    lbledtNumber->selectAll();
  }
  refresh();
}

void Tfrm_DS_FORWARDING_CALLS::btnApplyClick() {
  // Copied before the machine handles the click, so that it works with the number now on screen.
  m_core.number = lbledtNumber->text().toStdString();
  m_core.btnApplyClick();
  refresh();
}

void Tfrm_DS_FORWARDING_CALLS::btnOffClick() {
  m_core.btnOffClick();
  refresh();
}

void Tfrm_DS_FORWARDING_CALLS::btn1Click() {
  m_core.btn1Click();
  refresh();
}

void Tfrm_DS_FORWARDING_CALLS::btnCancelClick() {
  m_core.btnCancelClick();
  refresh();
}

// The timer repeats, so this runs about once a second until a refresh() finds timerRunning
// cleared.
void Tfrm_DS_FORWARDING_CALLS::Timer1Timer() {
  m_core.Timer1Timer();
  refresh();
}

void Tfrm_DS_FORWARDING_CALLS::refresh() {
  // The value of m_core.page is used as an index: the enum must count from 0 in the order of this
  // array, and a new page needs an entry here as well.
  QWidget* pages[] = {ts1, ts2, ts3, ts4};
  pgc1->setCurrentWidget(pages[int(m_core.page)]);
  // Writing an equal text again would move the cursor and lose the selection while the user is
  // typing.
  if (lbledtNumber->text().toStdString() != m_core.number) lbledtNumber->setText(QString::fromStdString(m_core.number));
  lbl1->setText(QString::fromStdString(m_core.lbl1));
  // Without a text of its own from the machine, the label is built from the number: 123 gives
  // "Номер: 123".
  lbl3->setText(QString::fromStdString(m_core.lbl3.empty() ? "Номер: " + m_core.number : m_core.lbl3));
  // start() on a running timer begins its interval anew, so a refresh() between two ticks would
  // delay the next one; hence the isActive() test.
  if (m_core.timerRunning && !Timer1->isActive()) Timer1->start();
  if (!m_core.timerRunning) Timer1->stop();
  // The flag is taken back before done(), so that it can't close the dialog again at its next
  // showing. While the dialog is hidden, the flag stays set. done() doesn't pass through reject(),
  // so FormCloseQuery() isn't asked on this path.
  if (m_core.closed && isVisible()) {
    m_core.closed = false;
    done(m_core.result == console::ForwardingResult::Ok ? QDialog::Accepted : QDialog::Rejected);
  }
}

// When the machine refuses, the dialog simply stays visible, and QDialog's close event is then
// ignored.
void Tfrm_DS_FORWARDING_CALLS::reject() {
  // Escape and the window's close button (QDialog's close event rejects) follow the pages' close rules.
  if (!m_core.FormCloseQuery()) return;
  // A hidden dialog would otherwise go on ticking the machine. Only the Qt timer stops:
  // m_core.timerRunning is untouched, and a later refresh() starts the timer again if it is still
  // set.
  Timer1->stop();
  QDialog::reject();
}

void Tfrm_DS_FORWARDING_CALLS::keyPressEvent(QKeyEvent* e) {
  // Enter applies on the number page only. Returning here keeps QDialog from also clicking a
  // default button for the same key. On the other pages Enter, and Escape everywhere, go to the
  // base class.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_core.page == console::ForwardingPage::Number) {
    btnApplyClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace dispatch
