// The progress window of a dispatcher engine operation: shown modally while the operation runs, it follows the
// engine's progress, offers to abort, reports a failure once and closes itself when the engine is idle.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace dispatch::engine {
class DsNet;
}

namespace dispatch {

class TwndDsMessage : public QDialog {
  Q_OBJECT
 public:
  explicit TwndDsMessage(engine::DsNet& engine, QWidget* parent = nullptr);
  // The program's window stops the program's engine: it is made once at start-up and goes at the end of the run.
  ~TwndDsMessage() override;

  // The question before an abort; true = OK (replaceable for tests).
  std::function<bool(QWidget*)> confirmAbort;

  void FormShow();
  void timStatTimer();
  void btnBreakOpClick();
  // Closing the window (its frame, Esc) while an operation runs asks as "Отмена" does: the window stays until
  // the engine has ended the operation, so the caller never reads a result the engine has not given yet.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  engine::DsNet& m_engine;
  QLabel* lCurOp;
  QLabel *LtxDev, *txDev, *LtxAskTotal, *txAskTotal, *LtxAskCnt, *txAskCnt, *LtxDevID, *txDevID, *LtxTryCnt,
      *txTryCnt;
  QProgressBar* OpProgress;
  QPushButton* btnBreakOp;
  QTimer* timStat;
};

// The program's window (made at start-up, or on first use).
QPointer<TwndDsMessage>& dsMessageWindowSlot();
TwndDsMessage& dsMessageWindow();
// Starts nothing: shows the window modally while the engine's current operation runs; returns the result.
int ShowDsOperationProgress(engine::DsNet& engine, QWidget* parent = nullptr);

}  // namespace dispatch
