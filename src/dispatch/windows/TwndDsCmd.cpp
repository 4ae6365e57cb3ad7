/*
 * Sends a command for a typed telephone number to the dispatcher network. Button1Click reads the
 * memo; a conference goes straight to the gate through sendConference, while for other commands it
 * builds a payload and finds the node of the first number. DsCmdSendCommand stores that payload as
 * the node's pending command, starts the engine and its command operation, then waits in
 * showProgress. InstallDsCmdHook lets the routing window open the dialog.
 */
#include "dispatch/windows/TwndDsCmd.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "common/device_names.h"
#include "common/cp1251.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/windows/TwndDsMessage.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/ds_commands.h"
#include "net/rx_queues.h"

namespace dispatch::windows {

TwndDsCmd::TwndDsCmd(engine::DsNet& engine, QWidget* parent) : QWidget(parent, Qt::Window), m_engine(engine) {
  setObjectName(QStringLiteral("wndDsCmd"));
  setAttribute(Qt::WA_DeleteOnClose);
  showProgress = [](engine::DsNet& e, QWidget* owner) { return ShowDsOperationProgress(e, owner); };
  auto* lay = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  cmbCmd = new QComboBox(this);
  cmbCmd->setObjectName(QStringLiteral("cmbCmd"));
  // The position in this list is the command code: currentIndex() goes unchanged to
  // dsCommandMinLines and dsCommandPayload, so a new order here would send other commands.
  cmbCmd->addItems({QStringLiteral("Сбор конференции"), QStringLiteral("Дать голос"), QStringLiteral("Забрать голос"),
                    QStringLiteral("Завершить"), QStringLiteral("Ответить")});
  cmbCmd->setCurrentIndex(0);
  Button1 = new QPushButton(QStringLiteral("Выполнить"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  lay->addWidget(Memo1);
  lay->addWidget(cmbCmd);
  lay->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &TwndDsCmd::Button1Click);
  resize(260, 300);
}

// lines[0] must exist, which the caller checks. The wait runs on the calling thread: 200 polls of
// 10 ms hold the window about 2 s for an unanswered frame, so about 6 s for three.
void TwndDsCmd::sendConference(const std::vector<std::string>& lines) {
  const auto gate = m_engine.gate();
  if (!gate) return;
  engine::phone_number_t a{};
  engine::ds_number_to_bcd(lines[0], a);
  std::vector<engine::phone_number_t> members;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    engine::phone_number_t m{};
    engine::ds_number_to_bcd(lines[i], m);
    members.push_back(m);
  }
  for (const auto& payload : dsConferencePayloads(a, members)) {
    engine::SendDsConsoleFrame(gate->net_address, a, 0, payload);
    // Any answer of the gate lets the next frame go; none within 200 polls, and it goes anyway.
    net::SubscribeQueueD();
    for (unsigned i = 0; i < kDsConferenceReplyPolls; ++i) {
      if (net::PopQueueD()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    net::UnsubscribeQueueD();
  }
}

void TwndDsCmd::Button1Click() {
  std::vector<std::string> lines;
  // Blank lines at the end are dropped below, inner ones stay and count: "101", "", "102", ""
  // leaves three entries, the second empty.
  for (const QString& l : Memo1->toPlainText().split(QLatin1Char('\n'))) lines.push_back(l.trimmed().toStdString());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const int item = cmbCmd->currentIndex();
  if (lines.size() < dsCommandMinLines(item)) return;
  if (item == kDsCmdItemConference) return sendConference(lines);
  auto payload = dsCommandPayload(item, lines);
  if (!payload) return;
  engine::phone_number_t a{};
  engine::ds_number_to_bcd(lines[0], a);
  const std::uint16_t id = engine::dsnet_find_phone(m_engine.nodes(), a);
  if (id == 0) return;
  DsCmdSendCommand(id, std::move(*payload));
}

int TwndDsCmd::DsCmdSendCommand(std::uint16_t id, std::vector<std::uint8_t> payload) {
  if (dsCmdStorePending(m_engine.nodes(), id, std::move(payload)) != 0) return -1;
  // A setting of 0 becomes 1, and the timeout unit is worked out from this corrected count.
  const std::uint8_t retries = std::max<std::uint8_t>(app::settings().knetReplyNum, 1);
  m_engine.dsnet_set_retries(retries);
  m_engine.dsnet_set_timeout_unit(engine::dsTimeoutUnit(app::settings().knetKeepAliveTime, retries));
  m_engine.dsnet_start();
  const int rc = m_engine.dsnet_start_send_commands();
  if (rc != engine::kDsStarted) {
    app::MessageBoxAdvShowCp1251(this, common::GetNodeRequestErrorText(rc), common::utf8ToCp1251("Ошибка"),
                                 app::kMbIconError);
    // The command is taken back, or it would stay pending on the node for a later command
    // operation.
    if (auto* n = engine::dsnet_find_node(m_engine.nodes(), id)) n->pending_command.reset();
    return -1;
  }
  // The value returned by showProgress is dropped, so 0 means that the operation was started, not
  // that it succeeded.
  showProgress(m_engine, this);
  return 0;
}

void InstallDsCmdHook() {
  auto& hook = dsRoutingHooks().commands;
  if (hook) return;
  // The dialog works with the engine of the routing window that opens it.
  hook = [](QWidget* owner) {
    // The cast gives null for an owner of another class; the program's engine is used then.
    auto* routing = qobject_cast<TwndDsRouting*>(owner);
    auto* w = new TwndDsCmd(routing ? routing->dsEngine() : engine::dsnet(), owner);
    w->show();
  };
}

}  // namespace dispatch::windows
