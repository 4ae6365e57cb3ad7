// The call-queue frame: one queue of the DS settings for editing. The embedding window fills it, reads it back
// and supplies the actions of "Задать" and "Сбросить".
#pragma once

#include <functional>

#include <QFrame>

#include "dispatch/windows/ds_settings_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dispatch::windows {

// Filters the character keys of an edit: `rule` gives the character to enter in place of the key's (the same
// one to take it as it is) or 0 to drop the key; keys without text (arrows, Tab) pass. Backspace reaches the
// rule as '\b'.
class DsKeyRule : public QObject {
 public:
  DsKeyRule(QObject* target, std::function<char(char)> rule);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<char(char)> m_rule;
};

class TfrmDsQueue : public QFrame {
  Q_OBJECT
 public:
  explicit TfrmDsQueue(QWidget* parent = nullptr);

  void DsQueueFrameShow(const engine::ds_queue_config_t& q);
  void DsQueueFrameLayout();
  void DsQueueFrameClear();
  engine::ds_queue_config_t DsQueueFrameRead() const;
  char lastAgentKey() const { return m_lastAgentKey; }

  QLineEdit *edNumber, *edAgentTout, *edMaxWait, *edFailover;
  QPlainTextEdit* mmAgents;
  QComboBox *cbKind, *cbStrategy, *cbOnBusy, *cbOnTimeout;
  QLabel *lblStrategy, *lblFailover;
  QPushButton *btnSet, *btnReset;

 private:
  void failoverVisibility();
  void strategyVisibility();
  char m_lastAgentKey = 0;
};

}  // namespace dispatch::windows
