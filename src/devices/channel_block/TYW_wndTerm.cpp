// The channel block's file-system console.
#include "devices/channel_block/TYW_wndTerm.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_ui.h"

namespace devices::yw {

// Turns typed commands into file-system requests to the block and prints what comes back.
// showEvent stores the block's address once the access check passes, and that address gates both
// directions: without it send drops requests and HandlePacket ignores replies. A directory listing
// runs as a chain between btnSendClick and HandlePacket: the first request starts it, an entry
// received leads to the request for the next, and a nonzero result ends it. Each request takes a
// fresh number from m_seq.
TYW_wndTerm::TYW_wndTerm(TYW_wndMain& main) : QWidget(&main, Qt::Window), m_main(main) {
  setObjectName("TYW_wndTerm");
  setWindowTitle(QStringLiteral("X-Term"));
  resize(520, 360);
  auto* root = new QVBoxLayout(this);
  mmoOut = new QPlainTextEdit(this);
  mmoOut->setObjectName("mmoOut");
  mmoOut->setReadOnly(true);
  mmoOut->setStyleSheet(QStringLiteral("background: black; color: #C0C0C0; font-family: monospace;"));
  root->addWidget(mmoOut, 1);
  auto* pnlSend = new QWidget(this);
  pnlSend->setObjectName("pnlSend");
  auto* sl = new QHBoxLayout(pnlSend);
  cbbInput = new QComboBox(pnlSend);
  cbbInput->setObjectName("cbbInput");
  cbbInput->setEditable(true);
  cbbInput->setInsertPolicy(QComboBox::NoInsert);
  btnSend = new QPushButton(QStringLiteral("Послать"), pnlSend);
  btnSend->setObjectName("btnSend");
  btnSend->setDefault(true);
  sl->addWidget(cbbInput, 1);
  sl->addWidget(btnSend);
  root->addWidget(pnlSend);
  connect(btnSend, &QPushButton::clicked, this, &TYW_wndTerm::btnSendClick);
  connect(cbbInput->lineEdit(), &QLineEdit::returnPressed, this, &TYW_wndTerm::btnSendClick);
}

void TYW_wndTerm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous()) return;
  // Refused, the console closes and keeps no address of an earlier opening.
  m_address.reset();
  if (!app::CheckAccessLevel(app::kAccessOperator)) {
    // The close waits for the event loop, so the window is not hidden while its show event is
    // still being handled.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  m_address = m_main.DeviceAddress();
  setProperty("Tag", int(m_main.deviceIndex()));
}

void TYW_wndTerm::send(const std::vector<std::uint8_t>& request) {
  if (m_address) ywSendFrom(this, *m_address, request);
}

void TYW_wndTerm::out(const QString& line) { mmoOut->appendPlainText(line); }

void TYW_wndTerm::btnSendClick() {
  const QString text = cbbInput->currentText().left(255);
  if (text == QStringLiteral("exit")) close();
  // Splitting works on CP1251 text, one byte per character. A line without words ends here, before
  // it reaches the output or the history.
  const auto words = ywTermSplit(common::utf8ToCp1251(text.toStdString()));
  if (words.empty()) return;
  out(QString());
  out(text);
  out(QString());
  // The newest command goes on top and the list is cut to 14 from the bottom. NoInsert keeps the
  // combo box from adding entries itself.
  cbbInput->insertItem(0, text);
  while (cbbInput->count() > 14) cbbInput->removeItem(cbbInput->count() - 1);
  // Inserting into an empty combo box makes the new entry current, so the selection and the text
  // are both cleared for the next command.
  cbbInput->setCurrentIndex(-1);
  cbbInput->setEditText(QString());
  const std::string& cmd = words[0];
  const std::string arg = words.size() > 1 ? words[1] : std::string();
  // Shared by the commands that need a path. Without one it prints the given message, and m_seq
  // does not advance.
  auto pathCommand = [&](YwTermOp op, const char* missing) {
    if (arg.empty()) out(QString::fromUtf8(missing));
    else send(ywTermPathRequest(op, ++m_seq, arg));
  };
  if (cmd == "dir") {
    m_listing = true;
    // The pattern is kept because each request for a next entry repeats it.
    m_pattern = arg.empty() ? "*.*" : arg;
    send(ywTermListFirst(++m_seq, m_pattern));
  } else if (cmd == "mkdir") {
    pathCommand(YwTermOp::MakeDir, "Неверное имя каталога");
  } else if (cmd == "rmdir") {
    pathCommand(YwTermOp::RemoveDir, "Неверное имя каталога");
  } else if (cmd == "del") {
    pathCommand(YwTermOp::Delete, "Неверное имя файла");
  } else if (cmd == "format") {
    if (ywBoxes().ask(this, QStringLiteral("Форматировать диск?"), QString(), YwIcon::Question)) send(ywTermFormat(++m_seq));
  } else {
    out(QStringLiteral("Invalid command."));
  }
}

void TYW_wndTerm::HandlePacket(Payload p) {
  // Replies that arrive after the window is closed are dropped, which also stops a running
  // listing.
  if (!m_address || !isVisible()) return;
  const auto r = ywTermParseReply(p);
  if (!r) return;
  switch (r->op) {
    case 1:
    case 2:
      if (r->result == 0) {
        out(QString::fromStdString(common::cp1251ToUtf8(ywTermListingLine(r->entry))));
        // The entry just printed goes into the next request as the place to continue from.
        if (m_listing || r->op == 2) send(ywTermListNext(++m_seq, m_pattern, r->entry));
      } else {
        m_listing = false;
      }
      break;
    // Creating and deleting report failures alone, so silence means success; formatting reports
    // both outcomes.
    case 3: if (r->result) out(QStringLiteral("Ошибка создания каталога")); break;
    case 4: if (r->result) out(QStringLiteral("Ошибка удаления каталога")); break;
    case 5: if (r->result) out(QStringLiteral("Ошибка удаления файла")); break;
    case 11:
      out(r->result ? QStringLiteral("Ошибка форматирования диска") : QStringLiteral("Форматирование диска завершено"));
      break;
    default: break;
  }
}

}  // namespace devices::yw
