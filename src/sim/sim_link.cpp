// Link kind 5: a frame link whose far side is the process's simulator; and the simulated dial layer.
#include <memory>

#include "net/Link.h"
#include "net/net_system.h"
#include "platform/DialUp.h"
#include "sim/sim_dial.h"
#include "sim/simulator.h"

namespace net::sim {

namespace {

class SimLink final : public FrameLink {
 public:
  int open(ConnectionRecord& rec) override {
    if (rec.kind != kLinkSimulated) return -1;
    if (rec.state == kStateClosing) return -2;
    if (rec.state == kStateOpening || rec.state == kStateOpen) return 0;
    Simulator& s = simulator();
    if (!s.started() && !s.start(true)) return -4;
    // The devices load first: the record takes the simulated link's addresses before the frame link copies them.
    const int r = s.openLink(rec);
    if (r != 0) return r;
    return FrameLink::open(rec);
  }
  int sendFrame(std::span<const std::uint8_t> frame) override {
    simulator().sendFrame(frame);
    return 0;
  }

 protected:
  int startCapture(const ConnectionRecord&, std::string&) override {
    simulator().setFrameSink([](std::span<const std::uint8_t> f) {
      // Delivered under the connection lock with the simulator's lock released; the program may send on the
      // link again from here (the send runs the simulator in this thread).
      ConnectionLock g;
      if (auto* l = dynamic_cast<FrameLink*>(FindLink(kSimLinkName)); l && l->isOpen()) OnCapturedFrame(*l, f);
    });
    return 0;
  }
  void stopCapture() override {
    ConnectionRecord rec;
    rec.kind = kLinkSimulated;
    simulator().closeLink(rec);
  }
};

}  // namespace

void InstallSimulatedLinkKind() {
  RegisterLinkKind(kLinkSimulated, [](const ConnectionRecord&) { return std::make_unique<SimLink>(); });
  SetNetStopHook(kLinkSimulated, [] { simulator().stop(); });
  // The simulated dial layer's phone-book entry for dial-up links (kind 1) into the simulated network.
  platform::RemoveDialProvider(SimDialProvider());
  platform::AddDialProvider(SimDialProvider());
}

}  // namespace net::sim
