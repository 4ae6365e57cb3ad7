// A frame link for tests: records every frame it is asked to send and takes frames to deliver as if captured.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/Link.h"

namespace testsupport {

class FakeFrameLink final : public net::FrameLink {
 public:
  int sendFrame(std::span<const std::uint8_t> frame) override;
  std::vector<std::vector<std::uint8_t>> takeSent();
  std::size_t sentCount();
  // Delivers a frame on the calling thread as the capture thread would.
  void inject(std::span<const std::uint8_t> frame) { deliver(frame); }

  // Set before opening to make startCapture fail with this result.
  int failOpenWith = 0;
  int starts = 0;
  int stops = 0;

 protected:
  int startCapture(const net::ConnectionRecord& rec, std::string& error) override;
  void stopCapture() override { ++stops; }

 private:
  std::mutex m_lock;
  std::vector<std::vector<std::uint8_t>> m_sent;
};

// Registers FakeFrameLink as the maker of link kind 2 (and of kind 5) until the guard goes.
class FakeFrameLinkKinds {
 public:
  FakeFrameLinkKinds();
  ~FakeFrameLinkKinds();

 private:
  net::LinkFactory m_prev2, m_prev5;
};

// The fake link of a name (under the connection lock inside), or null.
FakeFrameLink* fakeLink(const std::string& name);

}  // namespace testsupport
