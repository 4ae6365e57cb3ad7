/*
 * Follows a running engine operation in a modal dialog. FormShow picks the captions for the
 * operation and starts a 10 ms timer; timStatTimer copies the engine's progress to the labels and,
 * once the engine has no current operation, reports a nonzero result and closes the dialog. The
 * abort button merely asks the engine to stop, so closing still comes from the timer.
 * ShowDsOperationProgress chooses between the program's shared window and a temporary one, and
 * returns the engine's result.
 */
#include "dispatch/windows/TwndDsMessage.h"

#include <thread>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/journal/event_journal.h"
#include "app/main/TMessageBoxAdv.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch {

namespace {

// `op` is compared with dsnet_current_operation(). The strings are the UTF-8 captions of the
// heading and of the done, total, remaining and device rows; the attempt row has a fixed caption.
struct DsMessageTexts {
  int op;
  const char *cur, *dev, *total, *cnt, *id;
};
// The texts by operation; operations 11, 12, 13 and 15 keep those of the showing before.
const DsMessageTexts kDsMessageTexts[] = {
    {1, "Производится сканирование\nустановленного оборудования", "Обнаружено устройств:", "Опрашивается устройств:",
     "Осталось опросить:", "ID текущего устройства:"},
    {2, "Производится сканирование\nустановленных ТА", "Обнаружено устройств:", "Опрашивается устройств:",
     "Осталось опросить:", "ID текущего устройства:"},
    {3, "Производится запись телефонных номеров", "Записано номеров:", "Записывается номеров", "Осталось записать:",
     "ID текущего устройства:"},
    {4, "Производится запись настроек", "Записано:", "Записывается:", "Осталось записать:", "ID текущего устройства:"},
    {5, "Производится запись\nмаршрутных таблиц", "Записано таблиц:", "Записывается таблиц", "Осталось записать:",
     "ID текущего устройства:"},
    {6, "Производится чтение статистики ТА", "Прочитано ТА:", "Читается:", "Осталось прочитать:",
     "ID текущего устройства:"},
    {7, "Производится чтение статистики", "Прочитано:", "Читается:", "Осталось прочитать:", "ID текущего устройства:"},
    {8, "Производится чтение\nмаршрутных таблиц", "Прочитано таблиц:", "Читается таблиц:", "Осталось прочитать:",
     "ID текущего устройства:"},
    {9, "Выполнение команды", "Выполнено:", "всего:", "Осталось:", "ID текущего устройства:"},
    {10, "Чтение истории", "Выполнено:", "всего:", "Осталось:", "ID текущего устройства:"},
    {14, "Запись настроек очередей", "Записано:", "Записывается:", "Осталось записать:", "ID текущего устройства:"},
};

QLabel* dsMessageLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

}  // namespace

TwndDsMessage::TwndDsMessage(engine::DsNet& engine, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), m_engine(engine) {
  setObjectName(QStringLiteral("wndDsMessage"));
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::Panel);
  outer->addWidget(panel);
  auto* grid = new QGridLayout(panel);
  lCurOp = dsMessageLabel(panel, "lCurOp");
  lCurOp->setAlignment(Qt::AlignCenter);
  grid->addWidget(lCurOp, 0, 0, 1, 2);
  LtxDev = dsMessageLabel(panel, "LtxDev");
  txDev = dsMessageLabel(panel, "txDev");
  LtxAskTotal = dsMessageLabel(panel, "LtxAskTotal");
  txAskTotal = dsMessageLabel(panel, "txAskTotal");
  LtxAskCnt = dsMessageLabel(panel, "LtxAskCnt");
  txAskCnt = dsMessageLabel(panel, "txAskCnt");
  LtxDevID = dsMessageLabel(panel, "LtxDevID");
  txDevID = dsMessageLabel(panel, "txDevID");
  LtxTryCnt = dsMessageLabel(panel, "LtxTryCnt");
  LtxTryCnt->setText(QStringLiteral("Попытка"));
  txTryCnt = dsMessageLabel(panel, "txTryCnt");
  QLabel* pairs[][2] = {{LtxDev, txDev}, {LtxAskTotal, txAskTotal}, {LtxAskCnt, txAskCnt}, {LtxDevID, txDevID},
                        {LtxTryCnt, txTryCnt}};
  // Row 0 holds the heading, so the five pairs take rows 1 to 5, the progress bar row 6 and the
  // button row 7.
  int row = 1;
  for (auto& p : pairs) {
    grid->addWidget(p[0], row, 0);
    grid->addWidget(p[1], row++, 1);
  }
  OpProgress = new QProgressBar(panel);
  OpProgress->setObjectName(QStringLiteral("OpProgress"));
  OpProgress->setRange(0, 100);
  OpProgress->setValue(0);
  OpProgress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: blue; }"));
  grid->addWidget(OpProgress, row++, 0, 1, 2);
  btnBreakOp = new QPushButton(QStringLiteral("Отмена"), panel);
  btnBreakOp->setObjectName(QStringLiteral("btnBreakOp"));
  grid->addWidget(btnBreakOp, row, 0, 1, 2, Qt::AlignCenter);
  connect(btnBreakOp, &QPushButton::clicked, this, &TwndDsMessage::btnBreakOpClick);
  timStat = new QTimer(this);
  timStat->setObjectName(QStringLiteral("timStat"));
  timStat->setInterval(10);
  connect(timStat, &QTimer::timeout, this, &TwndDsMessage::timStatTimer);
  // The question runs its own event loop, so timStat goes on ticking and the progress stays live
  // while it is open.
  confirmAbort = [](QWidget* owner) {
    return QMessageBox::warning(owner, QStringLiteral("Внимание!"),
                                QStringLiteral("Вы уверены, что хотите отменить текущую операцию?"),
                                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
}

// The slot still points here at this moment, because a QPointer is cleared by the base class
// destructors, which run after this body. A temporary window is not in the slot, so its end leaves
// the engine running.
TwndDsMessage::~TwndDsMessage() {
  if (dsMessageWindowSlot() == this) m_engine.dsnet_stop();
}

void TwndDsMessage::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Runs on every show, since the shared window serves one operation after another: the last one
// left the timer stopped and its own captions in place. The operation has to be started before the
// show, or there is no number to choose the captions by and the first tick closes the window.
void TwndDsMessage::FormShow() {
  timStat->start();
  for (QLabel* l : {LtxDev, txDev, LtxAskTotal, txAskTotal, LtxAskCnt, txAskCnt, LtxDevID, txDevID, LtxTryCnt,
                    txTryCnt})
    l->setVisible(true);
  const int op = m_engine.dsnet_current_operation();
  for (const auto& t : kDsMessageTexts) {
    if (t.op != op) continue;
    lCurOp->setText(QString::fromUtf8(t.cur));
    LtxDev->setText(QString::fromUtf8(t.dev));
    LtxAskTotal->setText(QString::fromUtf8(t.total));
    LtxAskCnt->setText(QString::fromUtf8(t.cnt));
    LtxDevID->setText(QString::fromUtf8(t.id));
  }
}

void TwndDsMessage::timStatTimer() {
  const engine::dsnet_progress_t p = m_engine.dsnet_get_progress();
  // The counters are shown as signed 16-bit values: 65535 appears as -1, 12 as 12.
  auto num = [](std::uint16_t v) { return QString::number(std::int16_t(v)); };
  txDev->setText(num(p.done));
  txAskTotal->setText(num(p.total));
  txAskCnt->setText(num(p.remaining));
  txDevID->setText(num(p.devType));
  txTryCnt->setText(num(p.attempt));
  // Percentage of the work done: total 8 with 6 remaining gives (8 - 6) * 100 / 8 = 25. A total of
  // 0 shows 0 and avoids the division.
  OpProgress->setValue(p.total ? int((p.total - p.remaining) * 100 / p.total) : 0);
  if (m_engine.dsnet_current_operation() != 0) return;
  // Stopped before the message: if the message box processes events, a live timer would enter this
  // method again and report the same failure twice.
  timStat->stop();
  if (const std::uint16_t r = m_engine.dsnet_result(); r != 0) {
    const std::string text = common::GetNodeRequestErrorText(r);
    app::MessageBoxAdvShowCp1251(nullptr, text, common::utf8ToCp1251("ОШИБКА!!!"), app::kMbIconError);
    app::EventJournalPushCp1251(nullptr, text);
  }
  // A failed operation ends with Accepted too; callers take the outcome from dsnet_result(), not
  // from the dialog code.
  done(QDialog::Accepted);
}

// The window stays open after the request, and timStatTimer closes it when the engine has become
// idle. With an empty confirmAbort nothing is aborted.
void TwndDsMessage::btnBreakOpClick() {
  if (confirmAbort && confirmAbort(this)) m_engine.dsnet_abort();
}

void TwndDsMessage::reject() {
  if (m_engine.dsnet_current_operation() != 0) return btnBreakOpClick();
  QDialog::reject();
}

// A QPointer turns null when the window is deleted, so dsMessageWindow can tell that it has to
// make a new one, where a plain pointer would dangle.
QPointer<TwndDsMessage>& dsMessageWindowSlot() {
  static QPointer<TwndDsMessage> w;
  return w;
}

// The window has no parent, so no other widget deletes it. Its destructor calls the engine, which
// must still exist then.
TwndDsMessage& dsMessageWindow() {
  if (!dsMessageWindowSlot()) dsMessageWindowSlot() = new TwndDsMessage(engine::dsnet());
  return *dsMessageWindowSlot();
}

int ShowDsOperationProgress(engine::DsNet& engine, QWidget* parent) {
  // The shared window is bound to the program's engine and has no parent, so it fits just that
  // case. TwndDsCmd passes itself as parent and thus gets a temporary window even with the
  // program's engine.
  if (&engine == &engine::dsnet() && !parent) {
    dsMessageWindow().exec();
  } else {
    TwndDsMessage w(engine, parent);
    w.exec();
  }
  // Read after exec() has returned, when the operation is over; before that the result would not
  // be final.
  return engine.dsnet_result();
}

}  // namespace dispatch
