// A device window against the simulator, second by second: the window's sends go to the simulator, every
// reply to the program's port is handed to the window's HandlePacket, and the window's poll timer is run once
// per simulated second by the test. Message boxes and questions go to lists; the access level is the test's.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "app/session/TNetDevice.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "support/sim_fixture.h"

namespace simtest {

class WindowSim {
 public:
  struct Sent {
    Ip4 node;
    std::uint16_t port;
    std::vector<std::uint8_t> data;
  };

  bool start(const char* ini, const std::function<void(net::sim::SimConfig&)>& adjust = {}) {
    if (!program.start(ini, adjust)) return false;
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({node, port, {d.begin(), d.end()}});
      program.send(node, port, d);
    });
    app::SetAccessRefusalPresenter([this](const QString& t) { refusals.push_back(t); });
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [this](const QString&, const QString& t) {
                              questions.push_back(t);
                              return answer;
                            }});
    return true;
  }
  ~WindowSim() {
    devices::setDialogSink({});
    devices::setDeviceSender({});
    app::SetAccessRefusalPresenter({});
  }

  static void open(app::TNetDevice& w, const Ip4& a, std::uint16_t type, std::uint16_t hw = 0, std::uint16_t sw = 0,
                   const char* name = "DEV") {
    common::DeviceRecord r;
    r.node_id = 3;
    r.type_code = type;
    r.hw_version = hw;
    r.sw_version = sw;
    r.net_address = a;
    std::memcpy(r.name.data(), name, std::strlen(name));
    w.openForDevice(r);
  }
  // The simulator's replies of `ticks` ticks handed to the window.
  void pump(app::TNetDevice& w, int ticks) {
    for (int i = 0; i < ticks; ++i) {
      program.tick();
      auto replies = std::move(program.received);
      program.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        w.LastPacketLength = std::uint32_t(r.payload.size());
        w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
  }
  // One simulated second, then the window's poll tick.
  void second(app::TNetDevice& w, const std::function<void()>& tick) {
    pump(w, 100);
    if (tick) tick();
  }
  bool secondsUntil(app::TNetDevice& w, const std::function<void()>& tick, const std::function<bool()>& done,
                    int limit = 20) {
    for (int i = 0; i < limit && !done(); ++i) second(w, tick);
    return done();
  }
  std::size_t count(std::uint16_t port, std::size_t size = 0) const {
    return std::size_t(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) {
      return s.port == port && (size == 0 || s.data.size() == size);
    }));
  }

  SimProgram program;
  std::vector<Sent> sent;
  std::vector<QString> refusals, questions, messages;
  bool answer = true;
};

}  // namespace simtest
