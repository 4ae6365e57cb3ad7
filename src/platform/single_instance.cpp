// Single-instance rule over QLocalServer/QLocalSocket in a per-user runtime folder.
#include "platform/single_instance.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_util.h"

namespace platform {
namespace {

// The newline is part of the request: the listening side acts only on a complete line and compares
// it with this same constant, newline included.
constexpr char kAsk[] = "LINKO-COUNT?\n";
constexpr int kMaxLine = 64;

}  // namespace

std::string instanceFolder() {
  std::string folder;
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("LINKO_INSTANCE_DIR"); env && *env) {
    folder = env;
  } else {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The user id in the name keeps each user's folder apart in the shared temporary directory.
    if (runtime.isEmpty()) runtime = QDir::tempPath() + QStringLiteral("/linkoscope-") + QString::number(::getuid());
    folder = (runtime + QStringLiteral("/linkoscope-instances")).toStdString();
  }
  common::makeDirs(folder, 0700);
  return folder;
}

InstanceAction decideByCount(std::uint8_t count) {
  if (count == 1) return InstanceAction::ExitWithMessage;
  if (count == 2) return InstanceAction::ExitSilently;
  return InstanceAction::Start;
}

// Asks the copies one after another with blocking waits, so it needs no running event loop. A copy
// that fails a step or answers with something other than a number from 0 to 255 adds nothing to
// the sum.
std::uint8_t RestoreRunningCopies(const std::string& folder, int waitMs, const std::string& ownSocket) {
  QDir dir(QString::fromStdString(folder));
  // On Unix, QDir lists sockets as system entries, so Files alone would not find them.
  const QStringList names = dir.entryList({QStringLiteral("linkoscope-*.sock")}, QDir::System | QDir::Files);
  unsigned total = 0;
  for (const QString& name : names) {
    const QString path = dir.filePath(name);
    // The comparison is by text, so `ownSocket` must spell the folder the same way. Asked from its
    // server's own thread, that socket could not answer during the blocking wait.
    if (!ownSocket.empty() && path.toStdString() == ownSocket) continue;
    QLocalSocket sock;
    sock.connectToServer(path);
    if (!sock.waitForConnected(waitMs)) {
      const auto err = sock.error();
      // Nobody listens: a copy that ended without removing its socket.
      if (err == QLocalSocket::ConnectionRefusedError || err == QLocalSocket::ServerNotFoundError) QFile::remove(path);
      continue;
    }
    sock.write(kAsk);
    if (!sock.waitForBytesWritten(waitMs)) continue;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxLine) {
      // Bytes already buffered are read first, since waitForReadyRead waits for new ones.
      if (sock.bytesAvailable() == 0 && !sock.waitForReadyRead(waitMs)) break;
      answer += sock.read(kMaxLine - answer.size());
    }
    if (!answer.contains('\n')) continue;
    bool ok = false;
    const int n = answer.left(answer.indexOf('\n')).trimmed().toInt(&ok);
    if (ok && n >= 0 && n <= 255) total += unsigned(n);
    sock.disconnectFromServer();
  }
  // The sum wraps: answers of 200 and 57 make 257 and return 1.
  return static_cast<std::uint8_t>(total & 0xFFu);
}

InstanceServer::InstanceServer(std::function<std::uint8_t()> count, std::function<void()> restore)
    : m_count(std::move(count)), m_restore(std::move(restore)) {}

InstanceServer::~InstanceServer() {
  if (m_server) m_server->close();  // removes the socket file
}

bool InstanceServer::listen(const std::string& folder, std::string* error) {
  // One socket per server object: the process id, and a counter for a second server in one process.
  static std::atomic<unsigned> serial{0};
  // Process 4321 gets linkoscope-4321-0.sock for its first server; the prefix and suffix must keep
  // matching the pattern RestoreRunningCopies looks for.
  m_path = common::joinPath(folder, "linkoscope-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".sock");
  const QString path = QString::fromStdString(m_path);
  QLocalServer::removeServer(path);  // a leftover of an earlier process with the same id
  m_server = std::make_unique<QLocalServer>();
  // Has to be set before listen() to take effect on the socket.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) {
    if (error) *error = m_server->errorString().toStdString();
    m_server.reset();
    return false;
  }
  QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
    // Takes every waiting connection, as several may be pending by the time the signal is handled.
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
      QPointer<QLocalSocket> sock(s);
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      // A peer that never asks is dropped after a while.
      QTimer::singleShot(5000, s, [sock] {
        if (sock) sock->abort();
      });
      QObject::connect(s, &QLocalSocket::readyRead, s, [this, sock] {
        if (!sock) return;
        if (sock->bytesAvailable() > kMaxLine) {
          sock->abort();
          return;
        }
        // A request may arrive in pieces; an incomplete line stays buffered until the next
        // readyRead.
        if (!sock->canReadLine()) return;
        const QByteArray line = sock->readLine(kMaxLine);
        if (line != QByteArray(kAsk)) {
          sock->abort();
          return;
        }
        const std::uint8_t n = m_count ? m_count() : 0;
        // The answer goes out before the restore, so the asking copy, blocked in its wait, is not
        // held up by window work. With a count of 0 nothing is restored.
        sock->write(QByteArray::number(n) + '\n');
        sock->flush();
        sock->disconnectFromServer();
        if (n > 0 && m_restore) m_restore();
      });
    }
  });
  return true;
}

}  // namespace platform
