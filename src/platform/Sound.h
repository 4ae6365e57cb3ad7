// Sound playing by file name (WAV): a synchronous play that a worker thread waits on, and an asynchronous one
// for the test buttons. The program's player plays through Qt Multimedia on a thread of its own; tests install
// the recording stand-in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class SoundResult {
  Played,    // the sound ran to its end
  Failed,    // the file could not be played (missing, not a WAV, device error)
  Stopped,   // the stop flag was set while it played
  NoOutput,  // the machine has no audio output device
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // False when there is no audio output device (every play is then skipped).
  virtual bool hasOutput() = 0;
  // Plays the file (a path, UTF-8) and returns when it ended, failed or `stop` became true. Never call it on
  // the GUI thread.
  virtual SoundResult playSync(const std::string& path, const std::atomic<bool>& stop) = 0;
  // Starts the file and returns at once; a failure is silent.
  virtual void playAsync(const std::string& path) = 0;
};

// The installed player; the Qt Multimedia player is made on first use (a QCoreApplication must exist).
SoundPlayer& soundPlayer();
// Installs a player (tests); null goes back to the Qt Multimedia player.
void setSoundPlayer(std::shared_ptr<SoundPlayer> player);
// The Qt Multimedia player: QSoundEffect on a thread with its own event loop.
std::shared_ptr<SoundPlayer> makeQtSoundPlayer();

// Stand-in: records every play. A synchronous play lasts `syncDuration` or until the stop flag is set.
class RecordingSoundPlayer : public SoundPlayer {
 public:
  struct Play {
    std::string path;
    bool sync = false;
  };
  bool output = true;
  std::chrono::milliseconds syncDuration{0};

  bool hasOutput() override { return output; }
  SoundResult playSync(const std::string& path, const std::atomic<bool>& stop) override;
  void playAsync(const std::string& path) override;

  std::vector<Play> plays() const;
  std::vector<std::string> syncPaths() const;
  void clear();
  // Waits until at least `n` plays were recorded (false after `timeout`).
  bool waitForPlays(std::size_t n, std::chrono::milliseconds timeout);

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Play> m_plays;
};

}  // namespace platform
