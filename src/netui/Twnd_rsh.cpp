// The remote shell window: the request, the status lines, the chunks with their acknowledgements and the output.
#include "netui/Twnd_rsh.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "net/send_to_node.h"
#include "platform/qt_text.h"
#include "app/session/device_binding.h"

namespace netui {

namespace {
using platform::fromCp;
// Runs a typed command on a device and shows its output as it arrives. A submit sends user,
// password and command in one request. HandlePacket then takes either a status, which restarts the
// transfer id and byte count, or a chunk, which is written to the memo and acknowledged with the
// running total. Text is kept as Windows-1251 bytes on the network side and as QString in the
// widgets. m_lineCount and m_current mirror the memo and must change together with it.
std::string w(const QString& text) { return common::utf8ToCp1251(text.toStdString()); }
}  // namespace

Twnd_rsh::Twnd_rsh(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName(QStringLiteral("Twnd_rsh"));
  setWindowTitle(QStringLiteral("Shell: "));
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edtUser = new QLineEdit;
  edtUser->setObjectName(QStringLiteral("edtUser"));
  edtUser->setMaxLength(16);
  edtPasswd = new QLineEdit;
  edtPasswd->setObjectName(QStringLiteral("edtPasswd"));
  edtPasswd->setMaxLength(16);
  edtPasswd->setEchoMode(QLineEdit::Password);
  cbbCmd = new QComboBox;
  cbbCmd->setObjectName(QStringLiteral("cbbCmd"));
  cbbCmd->setEditable(true);
  cbbCmd->setInsertPolicy(QComboBox::NoInsert);  // the history is kept by the submit
  cbbCmd->lineEdit()->setMaxLength(80);
  form->addRow(QStringLiteral("Пользователь:"), edtUser);
  form->addRow(QStringLiteral("Пароль:"), edtPasswd);
  auto* cmdRow = new QHBoxLayout;
  btnSubmit = new QPushButton(QStringLiteral("Выполнить"));
  btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
  cmdRow->addWidget(cbbCmd, 1);
  cmdRow->addWidget(btnSubmit);
  form->addRow(QStringLiteral("Команда:"), cmdRow);
  top->addLayout(form);
  mmostdout = new QPlainTextEdit;
  mmostdout->setObjectName(QStringLiteral("mmostdout"));
  mmostdout->setReadOnly(true);
  mmostdout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmostdout->setFont(QFont(QStringLiteral("Courier New")));
  mmostdout->setLineWrapMode(QPlainTextEdit::NoWrap);
  top->addWidget(mmostdout, 1);
  tmrRetry = new QTimer(this);
  tmrRetry->setObjectName(QStringLiteral("tmrRetry"));
  tmrRetry->setInterval(1000);

  connect(btnSubmit, &QPushButton::clicked, this, &Twnd_rsh::btnSubmitClick);
  connect(edtUser, &QLineEdit::returnPressed, this, &Twnd_rsh::btnSubmitClick);
  connect(edtPasswd, &QLineEdit::returnPressed, this, &Twnd_rsh::btnSubmitClick);
  connect(cbbCmd->lineEdit(), &QLineEdit::returnPressed, this, &Twnd_rsh::btnSubmitClick);
  connect(tmrRetry, &QTimer::timeout, this, &Twnd_rsh::tmrRetryTimer);
  send = [this](const app::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
    app::bindings().sendFrom(this, node, port, d);
  };
  resize(640, 420);
  registerForPackets("Twnd_rsh");
}

Twnd_rsh::~Twnd_rsh() { unregisterForPackets(); }

void Twnd_rsh::openFor(const common::DeviceRecord& device) {
  Device = device;
  DeviceTypeCode = device.type_code;
  ServicePort = net::kRemoteShellPort;
  const auto& a = device.net_address;
  setWindowTitle(QStringLiteral("Shell: %1 [%2] %3.%4.%5.%6")
                     .arg(fromCp(common::GetDeviceModelName(device)), fromCp(device.nameText()))
                     .arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
  openForDevice(device);
}

// The line count and the current line are reset with the memo they describe. The user, password
// and command history stay from the last show.
void Twnd_rsh::FormShow() {
  mmostdout->clear();
  m_lineCount = 0;
  m_current.clear();
  edtUser->setFocus();
}

QStringList Twnd_rsh::lines() const {
  // An empty document still holds one block, so splitting its text would give one empty line
  // instead of none.
  if (m_lineCount == 0) return {};
  return mmostdout->toPlainText().split(QLatin1Char('\n'));
}

QStringList Twnd_rsh::history() const {
  QStringList out;
  for (int i = 0; i < cbbCmd->count(); ++i) out << cbbCmd->itemText(i);
  return out;
}

// The first line replaces the document's text, because the empty block that is always there would
// otherwise remain as a blank line above it. Later lines get a block of their own. m_current takes
// the new text, so output that follows continues this line.
void Twnd_rsh::addLine(const QString& text) {
  if (m_lineCount == 0) {
    mmostdout->setPlainText(text);
  } else {
    QTextCursor c(mmostdout->document());
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    c.insertText(text);
  }
  ++m_lineCount;
  m_current = w(text);
}

// Serves the button, the Enter key and the retry timer, and sends whatever the fields hold at that
// moment.
void Twnd_rsh::btnSubmitClick() {
  const QString cmd = cbbCmd->currentText();
  const auto request = net::BuildShellRequest(w(edtUser->text()), w(edtPasswd->text()), w(cmd));
  send(DeviceAddress(), ServicePort, request);
  // Only the last entry is compared: "a", "a" gives one history entry, while "a", "b", "a" gives
  // three.
  if (cbbCmd->count() == 0 || cbbCmd->itemText(cbbCmd->count() - 1) != cmd) {
    cbbCmd->addItem(cmd);
    cbbCmd->setCurrentIndex(cbbCmd->count() - 1);
  }
  if (m_lineCount == 0) addLine(QString());
  m_mode = 1;
}

// Stopping the repeating timer makes this a single retry; another status 2 starts it again.
void Twnd_rsh::tmrRetryTimer() {
  btnSubmitClick();
  tmrRetry->stop();
}

// Carries the total received since the last status: 0 in answer to status 0, then 100 and 150
// after chunks of 100 and 50 bytes.
void Twnd_rsh::acknowledge(net::ShellAckForm form) {
  send(DeviceAddress(), ServicePort, net::BuildShellAck(form, m_transferId, m_received));
}

// Output may break anywhere, so the unfinished line is kept in m_current between chunks. LF ends a
// line and CR is dropped. On an empty last line "ab\r\ncd" leaves "ab" and "cd"; a following "ef"
// turns the last line into "cdef".
void Twnd_rsh::writeOutput(std::span<const std::uint8_t> bytes) {
  if (m_lineCount == 0) addLine(QString());
  auto setLast = [this] {
    // The whole last block is selected and replaced, because m_current holds the full line and not
    // just the new bytes.
    QTextCursor c(mmostdout->document()->lastBlock());
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(fromCp(m_current));
  };
  for (std::uint8_t b : bytes) {
    if (b == 13) continue;
    if (b == 10) {
      // The finished line must reach the memo before addLine, which empties m_current.
      setLast();
      addLine(QString());
      continue;
    }
    m_current.push_back(char(b));
  }
  setLast();
}

void Twnd_rsh::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const app::Addr4 src{source[0], source[1], source[2], source[3]};
  // Packets from other nodes or ports are left alone, so another device's output cannot mix into
  // this one's.
  if (port != net::kRemoteShellPort || src != DeviceAddress()) return;
  const std::span<const std::uint8_t> d(data, LastPacketLength);
  if (d.empty()) return;
  // A first byte of 1 marks a status; anything else is tried as an output chunk.
  if (d[0] == 1) {
    auto st = net::ParseShellStatus(d);
    if (!st) return;
    m_mode = st->form == net::ShellAckForm::Short ? 1 : 2;
    m_transferId = st->transferId;
    // Each parsed status starts a new count, whatever its code.
    m_received = 0;
    const QString cmd = cbbCmd->currentText();
    switch (st->status) {
      case 0:
        // Of the statuses only 0 is acknowledged. The empty line added after the command is the
        // one the first chunk writes into.
        acknowledge(st->form);
        addLine(cmd);
        addLine(QString());
        break;
      case 1:
        addLine(QString());
        addLine(QStringLiteral("Ошибка"));
        break;
      case 2:
        addLine(QStringLiteral("Ожидайте..."));
        // Starting a timer that already runs restarts its second, so repeated wait statuses still
        // lead to one pending retry.
        tmrRetry->start();
        break;
      case 3:
        addLine(QString());
        addLine(QStringLiteral("Ошибка прав доступа"));
        break;
      case 4:
        addLine(QString());
        addLine(cmd);
        addLine(QStringLiteral(": команда не найдена"));
        break;
      default:
        break;
    }
    return;
  }
  auto chunk = net::ParseShellChunk(d);
  if (!chunk || chunk->output.empty()) return;
  writeOutput(chunk->output);
  // Counts the raw bytes, including the CRs that are not shown, and is raised before the
  // acknowledgement so that the reply covers this chunk.
  m_received += std::uint32_t(chunk->output.size());
  acknowledge(chunk->form);
}

}  // namespace netui
