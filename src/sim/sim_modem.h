// Simulated modems of the simulator: each MODEM line of simulate.ini gets a pseudo-terminal whose slave is
// linked as <profile>/Simulate/modem<N> while the simulated link is open. The modem answers AT commands,
// connects when the dial string matches, passes the access exchange with the group password and then carries
// the named simulated device's packets as its point-to-point port "MODEM" does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace net::sim {

struct SimModemEntry {
  std::string dial;      // as the program sends it, without CR LF ("ATDP5551")
  std::string device;    // the simulated device behind it
  std::string password;  // the group password it checks
  std::uint32_t noCarrier = 0;  // dial attempts answered NO CARRIER before the first CONNECT
  std::uint32_t speed = 9600;
};

class SimModems {
 public:
  // Packets from a modem's far side to its device (IPv4 packets).
  using ToDevice = std::function<void(const std::string& device, std::vector<std::uint8_t> packet)>;
  SimModems();
  ~SimModems();
  SimModems(const SimModems&) = delete;
  SimModems& operator=(const SimModems&) = delete;

  // Creates the pseudo-terminals and links (replacing stale links of the same name) and starts the thread.
  // Errors name the modems that could not be made; the others run.
  void start(const std::vector<SimModemEntry>& entries, const std::string& linkFolder, ToDevice toDevice,
             std::vector<std::string>& errors);
  void stop();
  // A device's packet to its modem's far side (sent when a call is up and access was granted).
  void fromDevice(const std::string& device, std::span<const std::uint8_t> packet);
  // The slave path of modem i ("" when none).
  std::string slavePath(std::size_t i) const;
  std::string linkPath(std::size_t i) const;
  std::size_t count() const;
  // Makes the far side disappear (the master closes), as an unplugged modem: tests.
  void dropModem(std::size_t i);

  struct Modem;

 private:
  void run();
  void wake();
  mutable std::mutex m_lock;
  std::vector<std::unique_ptr<Modem>> m_modems;
  ToDevice m_toDevice;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  int m_wake[2] = {-1, -1};  // the pipe that ends the thread's wait
};

}  // namespace net::sim
