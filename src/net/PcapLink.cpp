// Capture on an Ethernet interface with libpcap; sending through a packet socket bound to the same interface.
#include "net/PcapLink.h"

#include <net/if.h>
#include <netpacket/packet.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace net {

// Captures Ethernet frames through libpcap on a thread of its own and sends frames through a
// separate packet socket on the same interface. startCapture opens and checks both handles, stores
// them in the members and starts the thread, whose pcap_loop passes frames to onPacket and on to
// deliver. stopCapture must end the loop and join the thread before it closes the capture handle;
// startCapture and the destructor both go through it. sendFrame and the closing of the socket
// share m_sendLock.
std::string CaptureErrorText(const std::string& device, int status, const std::string& detail) {
  std::string what;
  switch (status) {
    case PCAP_ERROR_PERM_DENIED:
      return "capture on " + device +
             " not permitted: run as root or grant cap_net_raw,cap_net_admin (setcap cap_net_raw,cap_net_admin+eip)";
    case PCAP_ERROR_NO_SUCH_DEVICE:
      what = "no such capture device";
      break;
    case PCAP_ERROR_IFACE_NOT_UP:
      what = "interface is down";
      break;
    // A failed pcap_create also lands here, as PCAP_ERROR, so the real reason is the libpcap text
    // in detail.
    default:
      what = "capture could not be opened";
      break;
  }
  std::string s = what + " " + device;
  if (!detail.empty()) s += ": " + detail;
  return s;
}

// Destroying a std::thread that is still joinable ends the process, so the join in stopCapture has
// to happen here.
PcapLink::~PcapLink() { stopCapture(); }

int PcapLink::startCapture(const ConnectionRecord& rec, std::string& error) {
  stopCapture();
  const std::string dev = rec.captureDevice.empty() ? rec.linkName : rec.captureDevice;
  char err[PCAP_ERRBUF_SIZE] = {};
  pcap_t* p = pcap_create(dev.c_str(), err);
  if (!p) {
    error = CaptureErrorText(dev, PCAP_ERROR, err);
    return -3;
  }
  pcap_set_snaplen(p, 65536);
  pcap_set_promisc(p, 0);
  pcap_set_timeout(p, 1);
  pcap_set_immediate_mode(p, 1);  // else frames wait in kernel blocks
  // Positive results are warnings and the capture goes on; only negative ones are errors. Their
  // text belongs to the handle, so it is read before pcap_close.
  int st = pcap_activate(p);
  if (st < 0) {
    error = CaptureErrorText(dev, st, pcap_geterr(p));
    pcap_close(p);
    return -3;
  }
  if (pcap_datalink(p) != DLT_EN10MB) {
    error = "not an Ethernet capture device: " + dev;
    pcap_close(p);
    return -3;
  }
  // Our own send handle: libpcap handles are not to be used by two threads at once.
  int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  unsigned idx = if_nametoindex(dev.c_str());
  if (fd < 0 || idx == 0) {
    error = (fd < 0 && errno == EPERM)
                ? CaptureErrorText(dev, PCAP_ERROR_PERM_DENIED, "")
                : "cannot open the send socket on " + dev + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    pcap_close(p);
    return -3;
  }
  sockaddr_ll ll{};
  ll.sll_family = AF_PACKET;
  ll.sll_ifindex = static_cast<int>(idx);
  // Protocol 0, here and in socket(), means that no received frames queue up on this socket; it
  // only sends.
  ll.sll_protocol = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
    error = "cannot bind the send socket on " + dev + ": " + std::strerror(errno);
    ::close(fd);
    pcap_close(p);
    return -3;
  }
  m_capture = p;
  m_sendSocket = fd;
  try {
    // Set before the thread exists: set afterwards, it could overwrite the false of a loop that
    // ended at once.
    m_running.store(true);
    m_thread = std::thread([this] {
      // Raised priority is best effort (it needs rights we may not have).
      sched_param sp{};
      sp.sched_priority = sched_get_priority_min(SCHED_RR);
      pthread_setschedparam(pthread_self(), SCHED_RR, &sp);
      pcap_loop(m_capture, -1, &PcapLink::onPacket, reinterpret_cast<unsigned char*>(this));
      m_running.store(false);
    });
  } catch (...) {
    m_running.store(false);
    error = "cannot start the capture thread on " + dev;
    ::close(m_sendSocket);
    m_sendSocket = -1;
    pcap_close(m_capture);
    m_capture = nullptr;
    return -4;
  }
  return 0;
}

void PcapLink::onPacket(unsigned char* user, const pcap_pkthdr* h, const unsigned char* bytes) {
  auto* self = reinterpret_cast<PcapLink*>(user);
  // Only the bytes captured are looked at, never the length on the wire.
  self->deliver(std::span<const std::uint8_t>(bytes, h->caplen));
}

void PcapLink::stopCapture() {
  // pcap_breakloop only asks the loop to end. The thread may still be using the handle until join
  // returns, so pcap_close comes after it.
  if (m_capture) pcap_breakloop(m_capture);
  if (m_thread.joinable()) m_thread.join();
  if (m_capture) {
    pcap_close(m_capture);
    m_capture = nullptr;
  }
  // Waits for a sendFrame in progress, so its descriptor is not closed under it; later sends see
  // -1 and fail.
  std::lock_guard<std::mutex> g(m_sendLock);
  if (m_sendSocket >= 0) {
    ::close(m_sendSocket);
    m_sendSocket = -1;
  }
}

int PcapLink::sendFrame(std::span<const std::uint8_t> frame) {
  std::lock_guard<std::mutex> g(m_sendLock);
  if (m_sendSocket < 0) return -1;
  ssize_t n = ::send(m_sendSocket, frame.data(), frame.size(), 0);
  // A short send counts as a failure, just like an error.
  return n == static_cast<ssize_t>(frame.size()) ? 0 : -1;
}

bool PcapLink::captureRunning() const { return m_running.load(); }

}  // namespace net
