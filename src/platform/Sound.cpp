// Sound playing by file name: the Qt Multimedia player on a thread of its own, and the recording stand-in.
#include "platform/Sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// A sound that never reports its end (a device that hangs) must not hold the alarm thread for ever.
constexpr int kLongestSoundMs = 120000;
constexpr int kStopPollMs = 20;

struct Job {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  SoundResult result = SoundResult::Failed;
  std::atomic<bool> cancel{false};

  void finish(SoundResult r) {
    std::lock_guard g(lock);
    if (done) return;
    done = true;
    result = r;
    cv.notify_all();
  }
};

// The sound thread's object. Work reaches it through a queue under a std::mutex, and the queued call that wakes
// it carries no data: Qt's event queue orders its hand-over with locks the thread sanitizer cannot see.
class SoundContext : public QObject {
  Q_OBJECT
 public:
  void queue(std::function<void()> task) {
    {
      std::lock_guard g(m_lock);
      m_tasks.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(this, "pump", Qt::QueuedConnection);
  }
  // Runs the queued work under the lock, so that what it did is ordered before the caller's next look.
  Q_INVOKABLE void pump() {
    std::lock_guard g(m_lock);
    for (auto& t : m_tasks) t();
    m_tasks.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<std::function<void()>> m_tasks;
};

class QtSoundPlayer : public SoundPlayer {
 public:
  QtSoundPlayer() {
    m_thread.setObjectName(QStringLiteral("sound"));
    m_context = new SoundContext;
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
  }
  ~QtSoundPlayer() override {
    m_thread.quit();
    m_thread.wait();
  }

  bool hasOutput() override {
    std::call_once(m_outputOnce, [this] {
      auto job = std::make_shared<Job>();
      m_context->queue([job] {
        job->finish(QMediaDevices::audioOutputs().isEmpty() ? SoundResult::NoOutput : SoundResult::Played);
      });
      std::unique_lock g(job->lock);
      job->cv.wait(g, [&] { return job->done; });
      m_output = job->result == SoundResult::Played;
    });
    return m_output;
  }

  SoundResult playSync(const std::string& path, const std::atomic<bool>& stop) override {
    if (!hasOutput()) return SoundResult::NoOutput;
    auto job = std::make_shared<Job>();
    start(path, job);
    std::unique_lock g(job->lock);
    while (!job->done) {
      if (stop.load()) job->cancel.store(true);
      job->cv.wait_for(g, std::chrono::milliseconds(kStopPollMs));
    }
    return job->result;
  }

  void playAsync(const std::string& path) override {
    if (!hasOutput()) return;
    start(path, std::make_shared<Job>());
  }

 private:
  // Runs on the sound thread: one effect per play, deleted when it has ended.
  void start(const std::string& path, std::shared_ptr<Job> job) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    QObject* context = m_context;
    m_context->queue([url, job, context] {
          auto* fx = new QSoundEffect(context);
          auto* watch = new QTimer(fx);
          auto started = std::make_shared<bool>(false);
          auto end = [fx, job](SoundResult r) {
            job->finish(r);
            fx->stop();
            fx->deleteLater();
          };
          QObject::connect(fx, &QSoundEffect::statusChanged, fx, [fx, end] {
            if (fx->status() == QSoundEffect::Error) end(SoundResult::Failed);
          });
          QObject::connect(fx, &QSoundEffect::playingChanged, fx, [fx, end, started] {
            if (fx->isPlaying())
              *started = true;
            else if (*started)
              end(SoundResult::Played);
          });
          auto waited = std::make_shared<int>(0);
          QObject::connect(watch, &QTimer::timeout, fx, [job, end, waited] {
            if (job->cancel.load()) return end(SoundResult::Stopped);
            *waited += kStopPollMs;
            if (*waited >= kLongestSoundMs) end(SoundResult::Failed);
          });
          watch->start(kStopPollMs);
          fx->setLoopCount(1);
          fx->setSource(url);
          fx->play();
        });
  }

  QThread m_thread;
  SoundContext* m_context = nullptr;
  std::once_flag m_outputOnce;
  bool m_output = false;
};

std::mutex g_playerLock;
std::shared_ptr<SoundPlayer> g_player;

void dropPlayer() {
  std::shared_ptr<SoundPlayer> p;
  {
    std::lock_guard g(g_playerLock);
    p.swap(g_player);
  }
}

}  // namespace

std::shared_ptr<SoundPlayer> makeQtSoundPlayer() { return std::make_shared<QtSoundPlayer>(); }

SoundPlayer& soundPlayer() {
  std::lock_guard g(g_playerLock);
  if (!g_player) {
    g_player = makeQtSoundPlayer();
    // The sound thread ends before the application object goes.
    qAddPostRoutine(dropPlayer);
  }
  return *g_player;
}

void setSoundPlayer(std::shared_ptr<SoundPlayer> player) {
  std::lock_guard g(g_playerLock);
  g_player = std::move(player);
}

// ---- stand-in ----

SoundResult RecordingSoundPlayer::playSync(const std::string& path, const std::atomic<bool>& stop) {
  {
    std::lock_guard g(m_lock);
    m_plays.push_back({path, true});
  }
  m_cv.notify_all();
  if (!output) return SoundResult::NoOutput;
  const auto until = std::chrono::steady_clock::now() + syncDuration;
  while (std::chrono::steady_clock::now() < until) {
    if (stop.load()) return SoundResult::Stopped;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return SoundResult::Played;
}

void RecordingSoundPlayer::playAsync(const std::string& path) {
  {
    std::lock_guard g(m_lock);
    m_plays.push_back({path, false});
  }
  m_cv.notify_all();
}

std::vector<RecordingSoundPlayer::Play> RecordingSoundPlayer::plays() const {
  std::lock_guard g(m_lock);
  return m_plays;
}

std::vector<std::string> RecordingSoundPlayer::syncPaths() const {
  std::lock_guard g(m_lock);
  std::vector<std::string> out;
  for (const auto& p : m_plays)
    if (p.sync) out.push_back(p.path);
  return out;
}

void RecordingSoundPlayer::clear() {
  std::lock_guard g(m_lock);
  m_plays.clear();
}

bool RecordingSoundPlayer::waitForPlays(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock g(m_lock);
  return m_cv.wait_for(g, timeout, [&] { return m_plays.size() >= n; });
}

}  // namespace platform

#include "Sound.moc"
