// The DS command dialog: telephone numbers one a line (A, B, then the conference members), the command and
// "Выполнить". The conference goes to the gate as console frames; the other commands become the pending command
// of the node holding A, sent by the engine's command operation under the progress window.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "dispatch/engine/dsnet.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace dispatch::windows {

class TwndDsCmd : public QWidget {
  Q_OBJECT
 public:
  explicit TwndDsCmd(engine::DsNet& engine, QWidget* parent = nullptr);

  void Button1Click();
  // Hands the payload to node `id` and runs the command operation: 0, or -1 when nothing was sent.
  int DsCmdSendCommand(std::uint16_t id, std::vector<std::uint8_t> payload);
  // Shows the progress window until the operation ends (replaceable for tests).
  std::function<int(engine::DsNet&, QWidget*)> showProgress;

  QPlainTextEdit* Memo1 = nullptr;
  QComboBox* cmbCmd = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  void sendConference(const std::vector<std::string>& lines);
  engine::DsNet& m_engine;
};

// Fills the routing window's "Команды" hook with this dialog.
void InstallDsCmdHook();

}  // namespace dispatch::windows
