/*
 * Emulates dial-up modems on pseudo-terminals, with one thread serving them all. Bytes the program
 * writes to a slave reach run, which treats them as AT commands until a matching dial string
 * connects, then as framed packets that need a passed access exchange before they go on to the
 * device callback. fromDevice carries packets the other way. One mutex guards the modem list and
 * each modem's state; the callback runs with it released, so it may call fromDevice. stop joins
 * the thread before it closes the descriptors that thread reads.
 */
#include "sim/sim_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/cp1251.h"
#include "net/comm_codec.h"

namespace net::sim {

// A modem is either in command mode (online false) or carrying frames (online true). granted can
// be true only while online, and packets pass in either direction only when both are set.
struct SimModems::Modem {
  SimModemEntry entry;
  int master = -1;
  int slave = -1;  // kept open so that the pseudo-terminal lives between the program's opens
  std::string slavePath, link;
  bool online = false;
  bool granted = false;
  int pluses = 0;
  std::uint32_t challenge = 0;
  // Counts down from the entry's noCarrier, and only dials with the right string use it up.
  std::uint32_t noCarrierLeft = 0;
  std::vector<std::uint8_t> in;
  std::mt19937 rng{std::random_device{}()};

  // The master does not block, so a full terminal gives a failed write, which is retried after 1
  // ms. After 100 tries the rest of the data is dropped: callers hold m_lock, and a program that
  // never reads must not stall them for long.
  void write(std::span<const std::uint8_t> b) {
    std::size_t done = 0;
    for (int tries = 0; master >= 0 && done < b.size() && tries < 100; ++tries) {
      const ssize_t n = ::write(master, b.data() + done, b.size() - done);
      if (n > 0) done += std::size_t(n);
      else ::usleep(1000);
    }
  }
  void say(const std::string& s) { write(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())); }
  void sendPacket(std::span<const std::uint8_t> p) { write(EncodeCommFrame(p)); }
  void hangUp() {
    online = false;
    granted = false;
    pluses = 0;
  }
  // May be called again: the descriptors become -1 after closing. Only a symbolic link is removed,
  // so an ordinary file at that path stays.
  void closeAll() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
    std::error_code ec;
    if (!link.empty() && std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec))) std::filesystem::remove(link, ec);
  }
};

namespace {

// Raw mode turns off echo and CR/LF translation. With echo on, the modem's own answers would come
// back to the master as if the program had typed them.
bool makeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  ::cfmakeraw(&t);
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}


}  // namespace

SimModems::SimModems() = default;
SimModems::~SimModems() {
  stop();
  // The wake pipe outlives stop so that a later start can reuse it; it is closed here, once the
  // thread has been joined.
  for (int& fd : m_wake)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}

void SimModems::start(const std::vector<SimModemEntry>& entries, const std::string& linkFolder, ToDevice toDevice,
                      std::vector<std::string>& errors) {
  // Must come before the guard, since stop locks the same non-recursive mutex. It also joins an
  // earlier thread; assigning to a joinable std::thread would end the process.
  stop();
  std::lock_guard g(m_lock);
  m_toDevice = std::move(toDevice);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto m = std::make_unique<Modem>();
    m->entry = entries[i];
    m->noCarrierLeft = entries[i].noCarrier;
    m->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const char* name = nullptr;
    if (m->master < 0 || ::grantpt(m->master) != 0 || ::unlockpt(m->master) != 0 || !(name = ::ptsname(m->master))) {
      errors.push_back("modem" + std::to_string(i) + ": no pseudo-terminal: " + std::strerror(errno));
      m->closeAll();
      continue;
    }
    // ptsname returns a shared static buffer, so the name is copied before the next modem
    // overwrites it.
    m->slavePath = name;
    m->slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m->slave < 0 || !makeRaw(m->slave)) {
      errors.push_back("modem" + std::to_string(i) + ": " + m->slavePath + ": " + std::strerror(errno));
      m->closeAll();
      continue;
    }
    m->link = linkFolder + "/modem" + std::to_string(i);
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(m->link, ec);
    // A link left by an earlier run would make create_symlink fail. A link that cannot be made is
    // reported, but the modem is kept and can still be opened by its slave path.
    if (std::filesystem::is_symlink(st)) std::filesystem::remove(m->link, ec);
    std::filesystem::create_directories(linkFolder, ec);
    std::filesystem::create_symlink(m->slavePath, m->link, ec);
    if (ec) errors.push_back(m->link + ": " + ec.message());
    m_modems.push_back(std::move(m));
  }
  // stop set this flag above; it has to be cleared before the thread starts, or run would return
  // at once.
  m_stop = false;
  if (m_modems.empty()) return;
  if (m_wake[0] < 0 && ::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
  m_thread = std::thread([this] { run(); });
}

void SimModems::wake() {
  if (m_wake[1] < 0) return;
  const std::uint8_t b = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &b, 1);  // a full pipe wakes it already
}

// The flag is set before the wake-up so that the woken thread sees it. Joining while holding
// m_lock would deadlock, because run takes that lock on each pass.
void SimModems::stop() {
  m_stop = true;
  wake();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard g(m_lock);
  for (auto& m : m_modems) m->closeAll();
  m_modems.clear();
}

std::size_t SimModems::count() const {
  std::lock_guard g(m_lock);
  return m_modems.size();
}
std::string SimModems::slavePath(std::size_t i) const {
  std::lock_guard g(m_lock);
  return i < m_modems.size() ? m_modems[i]->slavePath : std::string();
}
std::string SimModems::linkPath(std::size_t i) const {
  std::lock_guard g(m_lock);
  return i < m_modems.size() ? m_modems[i]->link : std::string();
}
// The entry stays in the list with its master at -1, so the indexes of the other modems do not
// shift.
void SimModems::dropModem(std::size_t i) {
  std::lock_guard g(m_lock);
  if (i < m_modems.size()) m_modems[i]->closeAll();
  wake();  // the thread must not wait on the closed descriptor
}

void SimModems::fromDevice(const std::string& device, std::span<const std::uint8_t> packet) {
  std::lock_guard g(m_lock);
  for (auto& m : m_modems)
    if (m->entry.device == device && m->online && m->granted) m->sendPacket(packet);
}

void SimModems::run() {
  // Packets are gathered here under the lock and delivered after it is released.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> toDevice;
  std::vector<pollfd> waitOn;
  while (!m_stop.load()) {
    // Sleeps until the program writes to a modem (or stop or a dropped modem wakes it): an idle modem costs
    // no wake-ups.
    waitOn.clear();
    if (m_wake[0] >= 0) waitOn.push_back(pollfd{m_wake[0], POLLIN, 0});
    {
      std::lock_guard g(m_lock);
      for (auto& mp : m_modems)
        if (mp->master >= 0) waitOn.push_back(pollfd{mp->master, POLLIN, 0});
    }
    // Without a wake pipe the thread never polls; it reads the masters every 5 ms instead.
    bool hungUp = m_wake[0] < 0;
    if (!hungUp && ::poll(waitOn.data(), nfds_t(waitOn.size()), -1) > 0) {
      if (waitOn[0].revents & POLLIN) {
        std::uint8_t drop[64];
        // Emptied completely, since one byte left over would make the next poll return at once.
        while (::read(m_wake[0], drop, sizeof drop) > 0) {
        }
      }
      // A master whose far side is gone stays readable for ever: look again in 5 ms rather than spin.
      for (const pollfd& w : waitOn) hungUp = hungUp || (w.revents & (POLLHUP | POLLERR | POLLNVAL));
    }
    if (hungUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_stop.load()) break;
    {
      std::lock_guard g(m_lock);
      for (auto& mp : m_modems) {
        Modem& m = *mp;
        if (m.master < 0) continue;
        std::uint8_t buf[512];
        for (;;) {
          const ssize_t n = ::read(m.master, buf, sizeof buf);
          if (n <= 0) break;
          // The escape: "+" written alone, a second apart; a stalled read may see several of them at once.
          if (m.online && std::all_of(buf, buf + n, [](std::uint8_t c) { return c == '+'; })) {
            m.pluses += int(n);
            if (m.pluses >= 3) m.online = m.granted = false;  // back in command mode, the line stays up
            continue;
          }
          m.in.insert(m.in.end(), buf, buf + n);
        }
        // Input that never completes a frame or a command is thrown away whole once it passes 64
        // KiB.
        if (m.in.size() > 65536) m.in.clear();
        if (m.online) {
          std::vector<std::uint8_t> between;
          while (TakeCommFrame(m.in, between)) {
            auto f = UnescapeCommFrame(between);
            if (!f) continue;
            // Drops two bytes at each end: an unescaped frame of 30 bytes yields a packet of 26.
            const std::span<const std::uint8_t> p(f->data() + 2, f->size() - 4);
            if (p.empty()) continue;
            if (p[0] == 0x40) {
              const auto l = DecodeLch(p);
              if (!l) continue;
              // The answer starts as a copy of the request, so the fields not set below are
              // echoed.
              LchPacket r = *l;
              if (l->type == kLchAskLevel) {
                m.challenge = m.rng();
                r.type = kLchAnswerLevel;
                r.value = m.challenge;
                m.sendPacket(EncodeLch(r));
              } else if (l->type == kLchProof) {
                // Checked against the latest challenge. Each proof decides anew, so a wrong one
                // withdraws access granted before.
                m.granted = l->value == CommAccessProof(m.challenge, m.entry.password);
                r.type = kLchAccessResult;
                r.value = m.granted ? 0 : 1;
                m.sendPacket(EncodeLch(r));
              } else if (l->type == kLchAskDisconnect) {
                m.granted = false;
              }
            } else if (p[0] == 0x45 && m.granted) {
              // Copied, because p points into f, which is gone after this pass of the loop.
              toDevice.emplace_back(m.entry.device, std::vector<std::uint8_t>(p.begin(), p.end()));
            }
          }
          continue;
        }
        // Command mode: one command per CR.
        for (;;) {
          auto cr = std::find(m.in.begin(), m.in.end(), '\r');
          if (cr == m.in.end()) break;
          std::string line(m.in.begin(), cr);
          m.in.erase(m.in.begin(), cr + 1);
          while (!line.empty() && (line.front() == '\n' || line.front() == '+')) line.erase(line.begin());
          if (line.empty()) continue;
          // Commands match in either case, but the dial string below is compared as written:
          // "atdp5551" gets NO CARRIER when the entry says "ATDP5551". The bare AT test comes last
          // because the other commands begin with it too.
          const std::string cmd = common::upperAscii(line);
          if (cmd.rfind("ATD", 0) == 0) {
            if (line != m.entry.dial || m.noCarrierLeft > 0) {
              // With noCarrier at 2, the first two correct dials fail and the third connects.
              if (line == m.entry.dial) --m.noCarrierLeft;
              m.say("\r\nNO CARRIER\r\n");
            } else {
              m.say("\r\nCONNECT " + std::to_string(m.entry.speed) + "\r\n");
              m.online = true;
              m.granted = false;
              m.pluses = 0;
              // Whatever is queued behind the dial command was meant for command mode and must not
              // be parsed as frames.
              m.in.clear();
              break;
            }
          } else if (cmd.rfind("ATH", 0) == 0) {
            m.hangUp();
            m.say("\r\nOK\r\n");
          } else if (cmd.rfind("ATA", 0) == 0) {
            m.say("\r\nNO CARRIER\r\n");
          } else if (cmd.rfind("AT", 0) == 0) {
            m.say("\r\nOK\r\n");
          } else {
            m.say("\r\nERROR\r\n");
          }
        }
      }
    }
    if (!toDevice.empty() && m_toDevice)
      for (auto& [d, p] : toDevice) m_toDevice(d, std::move(p));
    toDevice.clear();
  }
}

}  // namespace net::sim
