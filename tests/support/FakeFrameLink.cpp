// Test frame link and its registration as link kinds 2 and 5.
#include "support/FakeFrameLink.h"

#include "net/net_system.h"

namespace testsupport {

int FakeFrameLink::sendFrame(std::span<const std::uint8_t> frame) {
  std::lock_guard<std::mutex> g(m_lock);
  m_sent.emplace_back(frame.begin(), frame.end());
  return 0;
}

// Moving the vector out under the lock leaves m_sent empty, so the next call returns only frames
// sent after this one.
std::vector<std::vector<std::uint8_t>> FakeFrameLink::takeSent() {
  std::lock_guard<std::mutex> g(m_lock);
  return std::move(m_sent);
}

std::size_t FakeFrameLink::sentCount() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_sent.size();
}

// Counts the attempt before deciding its result, so failed opens show in starts too. With
// failOpenWith at 0 the error text is left untouched.
int FakeFrameLink::startCapture(const net::ConnectionRecord&, std::string& error) {
  ++starts;
  if (failOpenWith) error = "fake capture failure";
  return failOpenWith;
}

FakeFrameLinkKinds::FakeFrameLinkKinds() {
  auto make = [](const net::ConnectionRecord&) -> std::unique_ptr<net::Link> {
    return std::make_unique<FakeFrameLink>();
  };
  // The former makers must be read before the two registrations below replace them, because the
  // destructor puts them back.
  m_prev2 = net::FindLinkKind(net::kLinkEthernet);
  m_prev5 = net::FindLinkKind(net::kLinkSimulated);
  net::RegisterLinkKind(net::kLinkEthernet, make);
  net::RegisterLinkKind(net::kLinkSimulated, make);
}

FakeFrameLinkKinds::~FakeFrameLinkKinds() {
  net::RegisterLinkKind(net::kLinkEthernet, m_prev2);
  net::RegisterLinkKind(net::kLinkSimulated, m_prev5);
}

FakeFrameLink* fakeLink(const std::string& name) {
  // The cast gives null both when no link was found and when the link is of another class.
  return dynamic_cast<FakeFrameLink*>(net::FindLink(name));
}

}  // namespace testsupport
