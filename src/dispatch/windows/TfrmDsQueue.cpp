/*
 * Builds the queue editor and moves one queue between its configuration and the controls.
 * DsQueueFrameShow turns the configuration into a DsQueueView and fills the controls from it, then
 * DsQueueFrameLayout applies the number length and the visibility rules; DsQueueFrameRead takes
 * the reverse path. While the operator edits, DsKeyRule filters typed characters, and changes of
 * the lists show or hide the dependent rows. DsQueueFrameClear disables the two buttons until the
 * next show.
 */
#include "dispatch/windows/TfrmDsQueue.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt_text.h"

namespace dispatch::windows {

using platform::fromCp;
using platform::toCp;
using platform::u;

// The rule object is a child of the edit it watches, so it is deleted with the edit and callers
// need not keep the pointer.
DsKeyRule::DsKeyRule(QObject* target, std::function<char(char)> rule) : QObject(target), m_rule(std::move(rule)) {
  target->installEventFilter(this);
}

bool DsKeyRule::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  char c = 0;
  if (k->key() == Qt::Key_Backspace) {
    c = '\b';
  } else if (k->text().size() == 1 && k->text()[0].unicode() >= 0x20) {
    const char16_t u = k->text()[0].unicode();
    // The rule works on a plain char, so a character outside ASCII is presented to it as '?'.
    c = u < 0x80 ? char(u) : '?';
  } else {
    return QObject::eventFilter(watched, event);  // no character: navigation and shortcuts pass
  }
  const char out = m_rule(c);
  if (out == 0) return true;
  if (out == c) return QObject::eventFilter(watched, event);
  // Another character in place of the key's.
  QKeyEvent replaced(QEvent::KeyPress, out == '\b' ? int(Qt::Key_Backspace) : int(Qt::Key_0) + (out - '0'),
                     Qt::NoModifier, out == '\b' ? QString() : QString(QChar(out)));
  // The filter is taken off while the substitute key is sent, otherwise the substitute would come
  // back through the rule. The key code is built as Key_0 plus the distance from '0', so a
  // substitute must be a digit or '\b'; '7' gives Key_7. The original event is then consumed.
  watched->removeEventFilter(this);
  QCoreApplication::sendEvent(watched, &replaced);
  watched->installEventFilter(this);
  return true;
}

namespace {

QLineEdit* dsQueueNumberEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  new DsKeyRule(e, [](char c) { return dsQueueDigitAccepts(c) ? c : char(0); });
  return e;
}
QComboBox* dsQueueList(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  for (const char* i : items) c->addItem(QString::fromUtf8(i));
  c->setCurrentIndex(0);
  return c;
}

}  // namespace

TfrmDsQueue::TfrmDsQueue(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("frmDsQueue"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  lay->addLayout(form);
  edNumber = dsQueueNumberEdit(this, "edNumber");
  form->addRow(QStringLiteral("Номер очереди:"), edNumber);
  mmAgents = new QPlainTextEdit(this);
  mmAgents->setObjectName(QStringLiteral("mmAgents"));
  mmAgents->setMaximumHeight(60);
  // Each key is judged together with the last accepted one. A dropped key leaves m_lastAgentKey as
  // it was, so it has no influence on the next decision.
  new DsKeyRule(mmAgents, [this](char c) {
    if (!dsQueueAgentsAccepts(m_lastAgentKey, c)) return char(0);
    m_lastAgentKey = c;
    return c;
  });
  form->addRow(QStringLiteral("Агенты:"), mmAgents);
  cbKind = dsQueueList(this, "cbKind", {"Групповой вызов", "Голосовой вызов", "Оповещение", "Конференция"});
  form->addRow(QStringLiteral("Тип вызова:"), cbKind);
  lblStrategy = new QLabel(QStringLiteral("Стратегия дозвона:"), this);
  cbStrategy = dsQueueList(this, "cbStrategy", {"Одновременно", "По очереди", "Случано"});
  form->addRow(lblStrategy, cbStrategy);
  edAgentTout = dsQueueNumberEdit(this, "edAgentTout");
  form->addRow(QStringLiteral("Таймаут агента, c:"), edAgentTout);
  edMaxWait = dsQueueNumberEdit(this, "edMaxWait");
  form->addRow(QStringLiteral("Таймаут очереди, c:"), edMaxWait);
  cbOnBusy = dsQueueList(this, "cbOnBusy", {"Отбой", "В очередь", "Вызов"});
  form->addRow(QStringLiteral("Действие если все агенты заняты:"), cbOnBusy);
  cbOnTimeout = dsQueueList(this, "cbOnTimeout", {"Отбой", "Вызов"});
  form->addRow(QStringLiteral("Действие при таймауте:"), cbOnTimeout);
  lblFailover = new QLabel(QStringLiteral("Номер:"), this);
  edFailover = dsQueueNumberEdit(this, "edFailover");
  form->addRow(lblFailover, edFailover);
  auto* buttons = new QHBoxLayout;
  btnSet = new QPushButton(QStringLiteral("Задать"), this);
  btnSet->setObjectName(QStringLiteral("btnSet"));
  btnReset = new QPushButton(QStringLiteral("Сбросить"), this);
  btnReset->setObjectName(QStringLiteral("btnReset"));
  buttons->addWidget(btnSet);
  buttons->addWidget(btnReset);
  lay->addLayout(buttons);
  lay->addStretch(1);
  // Connected only after every control exists and the lists are filled, because filling a list
  // changes its index and would call a slot that uses controls not yet created.
  connect(cbOnBusy, &QComboBox::currentIndexChanged, this, &TfrmDsQueue::failoverVisibility);
  connect(cbOnTimeout, &QComboBox::currentIndexChanged, this, &TfrmDsQueue::failoverVisibility);
  connect(cbKind, &QComboBox::currentIndexChanged, this, &TfrmDsQueue::strategyVisibility);
  failoverVisibility();
}

void TfrmDsQueue::failoverVisibility() {
  const bool on = dsQueueFailoverVisible(cbOnBusy->currentIndex(), cbOnTimeout->currentIndex());
  lblFailover->setVisible(on);
  edFailover->setVisible(on);
}

void TfrmDsQueue::strategyVisibility() {
  const bool on = dsQueueStrategyVisible(cbKind->currentIndex());
  // A hidden strategy goes back to item 0, so DsQueueFrameRead does not pick up a choice the
  // operator can no longer see.
  if (!on) cbStrategy->setCurrentIndex(0);
  lblStrategy->setVisible(on);
  cbStrategy->setVisible(on);
}

void TfrmDsQueue::DsQueueFrameShow(const engine::ds_queue_config_t& q) {
  DsQueueView v;
  // The kind starts from the current selection, so the list stays as it is if dsQueueViewShow does
  // not set one.
  v.kind = cbKind->currentIndex();
  dsQueueViewShow(q, v);
  edNumber->setText(u(v.number));
  // A value past the end of the list is shown as no selection: with three strategies, 2 selects
  // the last item and 3 gives -1.
  cbStrategy->setCurrentIndex(v.strategy < cbStrategy->count() ? v.strategy : -1);
  edMaxWait->setText(u(v.maxWait));
  edAgentTout->setText(u(v.agentTout));
  cbOnBusy->setCurrentIndex(v.onBusy < cbOnBusy->count() ? v.onBusy : -1);
  cbOnTimeout->setCurrentIndex(v.onTimeout < cbOnTimeout->count() ? v.onTimeout : -1);
  edFailover->setText(u(v.failover));
  mmAgents->setPlainText(fromCp(v.agents));
  cbKind->setCurrentIndex(v.kind);
  btnSet->setEnabled(true);
  btnReset->setEnabled(true);
  DsQueueFrameLayout();
}

void TfrmDsQueue::DsQueueFrameLayout() {
  const int digits = engine::dsNumDigits();
  // Both phone-number edits follow the configured digit count. Four digits give a width of 4 * 6 +
  // 11 = 35 pixels.
  for (QLineEdit* e : {edNumber, edFailover}) {
    e->setMaxLength(digits);
    e->setFixedWidth(digits * 6 + 11);
  }
  // Called directly because the index signals fire only when a selection really changes, and a
  // newly shown queue may have the same ones.
  failoverVisibility();
  strategyVisibility();
}

void TfrmDsQueue::DsQueueFrameClear() {
  btnSet->setEnabled(false);
  btnReset->setEnabled(false);
  edNumber->clear();
}

// Makes no checks of its own: a list without a selection passes on -1. The agents go through toCp,
// the counterpart of the fromCp used when showing.
engine::ds_queue_config_t TfrmDsQueue::DsQueueFrameRead() const {
  DsQueueView v;
  v.number = edNumber->text().toStdString();
  v.strategy = cbStrategy->currentIndex();
  v.maxWait = edMaxWait->text().toStdString();
  v.agentTout = edAgentTout->text().toStdString();
  v.onBusy = cbOnBusy->currentIndex();
  v.onTimeout = cbOnTimeout->currentIndex();
  v.failover = edFailover->text().toStdString();
  v.kind = cbKind->currentIndex();
  v.agents = toCp(mmAgents->toPlainText());
  return dsQueueViewRead(v);
}

}  // namespace dispatch::windows
