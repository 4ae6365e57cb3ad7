// The Ethernet capture link (kind 2) over libpcap: a capture handle with its own thread, a packet socket to send.
#pragma once

#include <pcap/pcap.h>

#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "net/Link.h"

namespace net {

class PcapLink final : public FrameLink {
 public:
  PcapLink() = default;
  ~PcapLink() override;
  PcapLink(const PcapLink&) = delete;
  PcapLink& operator=(const PcapLink&) = delete;

  int sendFrame(std::span<const std::uint8_t> frame) override;
  // True while the capture thread runs (tests check that closing joined it).
  bool captureRunning() const;

 protected:
  int startCapture(const ConnectionRecord& rec, std::string& error) override;
  void stopCapture() override;

 private:
  static void onPacket(unsigned char* user, const pcap_pkthdr* h, const unsigned char* bytes);
  pcap_t* m_capture = nullptr;
  int m_sendSocket = -1;
  std::mutex m_sendLock;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
};

// The text for an activation failure of a capture device (names the missing right for PCAP_ERROR_PERM_DENIED).
std::string CaptureErrorText(const std::string& device, int status, const std::string& detail);

}  // namespace net
