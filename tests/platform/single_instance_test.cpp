// The single-instance rule over local sockets: answers of running copies, the count rule, stale
// sockets, and a real second process that ends while the first is restored.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/main/startup.h"
#include "common/file_util.h"
#include "platform/single_instance.h"

namespace {

// Running copies played by servers on a thread of their own, so this thread can ask them synchronously.
// Work reaches that thread through a queue under a std::mutex, and the queued call that wakes it carries no
// data: Qt's own event queue orders its hand-over with futex locks the thread sanitizer cannot see.
class CopiesThread : public QObject {
  Q_OBJECT
 public:
  std::atomic<int> restored{0};
  struct Work {
    std::string folder;
    std::uint8_t answer = 0;
    bool clear = false;
  };
  void queue(Work w) {
    std::lock_guard<std::mutex> g(m_lock);
    m_work.push_back(std::move(w));
  }
  // The work runs under the lock, so whatever this thread did is ordered before the caller's next call.
  Q_INVOKABLE void pump() {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& w : m_work) {
      if (w.clear) {
        m_servers.clear();
        continue;
      }
      const std::uint8_t answer = w.answer;
      auto s = std::make_unique<platform::InstanceServer>([answer] { return answer; }, [this] { ++restored; });
      const bool listening = s->listen(w.folder);
      EXPECT_TRUE(listening);
      if (listening) m_servers.push_back(std::move(s));
    }
    m_work.clear();
  }
  void sync() { std::lock_guard<std::mutex> g(m_lock); }

 private:
  std::mutex m_lock;
  std::vector<Work> m_work;
  std::vector<std::unique_ptr<platform::InstanceServer>> m_servers;
};

class FakeCopies {
 public:
  FakeCopies() {
    m_thread.start();
    m_ctx.moveToThread(&m_thread);
  }
  ~FakeCopies() {
    run({{}, 0, true});
    m_thread.quit();
    m_thread.wait();
    m_ctx.sync();
  }
  void add(const std::string& folder, std::uint8_t answer) { run({folder, answer, false}); }

 private:
  void run(CopiesThread::Work w) {
    m_ctx.queue(std::move(w));
    QMetaObject::invokeMethod(&m_ctx, "pump", Qt::BlockingQueuedConnection);
  }
  QThread m_thread;
  CopiesThread m_ctx;

 public:
  const std::atomic<int>& restored = m_ctx.restored;
};

TEST(SingleInstance, CountRuleForZeroToFourMatchingWindows) {
  struct Case {
    std::vector<std::uint8_t> answers;
    std::uint8_t count;
    platform::InstanceAction action;
  };
  const Case cases[] = {
      {{}, 0, platform::InstanceAction::Start},
      {{1}, 1, platform::InstanceAction::ExitWithMessage},   // a copy still starting
      {{2}, 2, platform::InstanceAction::ExitSilently},      // application window + main window
      {{0, 0}, 0, platform::InstanceAction::Start},          // copies with no matching window
      {{2, 1}, 3, platform::InstanceAction::Start},
      {{2, 2}, 4, platform::InstanceAction::Start},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    FakeCopies copies;
    for (auto a : c.answers) copies.add(dir.path().toStdString(), a);
    const std::uint8_t n = platform::RestoreRunningCopies(dir.path().toStdString(), 2000);
    EXPECT_EQ(n, c.count) << "answers " << c.answers.size();
    EXPECT_EQ(platform::decideByCount(n), c.action);
    int expectRestored = 0;
    for (auto a : c.answers) expectRestored += a > 0 ? 1 : 0;
    // The restore runs after the answer is written: wait for it on the servers' thread.
    QElapsedTimer t;
    t.start();
    while (copies.restored.load() < expectRestored && t.elapsed() < 5000) QThread::msleep(5);
    EXPECT_EQ(copies.restored.load(), expectRestored);
  }
}

TEST(SingleInstance, CountKeepsEightBits) {
  EXPECT_EQ(platform::decideByCount(0), platform::InstanceAction::Start);
  EXPECT_EQ(platform::decideByCount(255), platform::InstanceAction::Start);
}

TEST(SingleInstance, StaleSocketIsRemovedAndCountsNothing) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/linkoscope-999999-0.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // bound, never listened, closed: the file stays and refuses connections
  ASSERT_TRUE((::access(path.c_str(), F_OK) == 0));

  FakeCopies copies;
  copies.add(dir.path().toStdString(), 2);
  EXPECT_EQ(platform::RestoreRunningCopies(dir.path().toStdString(), 2000), 2);
  EXPECT_FALSE((::access(path.c_str(), F_OK) == 0));
}

TEST(SingleInstance, ServerDropsAPeerThatSendsGarbage) {
  QTemporaryDir dir;
  FakeCopies copies;
  copies.add(dir.path().toStdString(), 2);
  // A foreign client writes nonsense; the server must neither answer nor restore, and keep serving.
  const QStringList names = QDir(dir.path()).entryList({QStringLiteral("*.sock")}, QDir::System);
  ASSERT_EQ(names.size(), 1);
  QLocalSocket s;
  s.connectToServer(dir.filePath(names.front()));
  ASSERT_TRUE(s.waitForConnected(2000));
  s.write(QByteArray(200, 'x'));
  s.waitForBytesWritten(2000);
  s.waitForDisconnected(3000);
  EXPECT_EQ(copies.restored.load(), 0);
  EXPECT_EQ(platform::RestoreRunningCopies(dir.path().toStdString(), 2000), 2);
}

// The child side of the process test: runs the rule the way start-up does and ends with 0 when told to
// end, 3 when it would start.
TEST(SingleInstanceChild, Run) {
  const char* dir = std::getenv("LINKO_SI_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "child mode only";
  const char* ini = std::getenv("LINKO_SI_CHILD_INI");
  const int end = app::CheckSingleInstance(ini ? ini : "", dir);
  std::_Exit(end == 1 ? 0 : 3);
}

int runChild(const QString& program, const QStringList& args, const QString& dir, const QString& ini) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LINKO_SI_CHILD_DIR"), dir);
  env.insert(QStringLiteral("LINKO_INSTANCE_DIR"), dir);
  env.insert(QStringLiteral("LINKO_SI_CHILD_INI"), ini);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  QElapsedTimer t;
  t.start();
  // This process is the running copy: keep serving its socket while the child asks.
  while (!p.waitForFinished(10) && t.elapsed() < 60000) QCoreApplication::processEvents();
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
    return -2;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

TEST(SingleInstance, SecondProcessEndsWhileTheFirstIsRestored) {
  QTemporaryDir dir;
  int restored = 0;
  platform::InstanceServer first([] { return std::uint8_t(2); }, [&] { ++restored; });
  ASSERT_TRUE(first.listen(dir.path().toStdString()));
  const QString self = QCoreApplication::applicationFilePath();
  const QStringList childArgs{QStringLiteral("--gtest_filter=SingleInstanceChild.Run")};
  const QString noIni = dir.filePath(QStringLiteral("absent.ini"));

  EXPECT_EQ(runChild(self, childArgs, dir.path(), noIni), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(restored, 1);

  // With RunSevCopy set the second copy starts and nobody is asked.
  const QString ini = dir.filePath(QStringLiteral("several.ini"));
  ASSERT_TRUE(common::writeFileAtomic(ini.toStdString(), std::string("[GeneralOptions]\r\nRunSevCopy=1\r\n")));
  EXPECT_EQ(runChild(self, childArgs, dir.path(), ini), 3);
  QCoreApplication::processEvents();
  EXPECT_EQ(restored, 1);
}

TEST(SingleInstance, ProgramItselfExitsZeroWhenACopyRuns) {
  const char* bin = std::getenv("LINKO_BINARY_DIR");
  const QString exe = QString::fromUtf8(bin ? bin : "") + QStringLiteral("/linkoscope");
  if (!bin || !QFileInfo::exists(exe)) GTEST_SKIP() << "linkoscope not built";
  QTemporaryDir dir;
  int restored = 0;
  platform::InstanceServer first([] { return std::uint8_t(2); }, [&] { ++restored; });
  ASSERT_TRUE(first.listen(dir.path().toStdString()));
  EXPECT_EQ(runChild(exe, {}, dir.path(), {}), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(restored, 1);
}

}  // namespace

#include "single_instance_test.moc"
