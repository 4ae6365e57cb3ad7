// The simulated network of the voice block's tests: the program's host board and the block (1.1.2.2) behind
// it, and the hand-over of the block's replies to the protocol object as the packet routing does it.
#pragma once

#include "devices/voice_block/Top.h"
#include "sim/models/model_common.h"
#include "support/device_sim_peer.h"

namespace voice_test {

inline constexpr const char* kVoiceSimIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 voice
DEVICE voice ID 0x11 HARD 0x24 SOFT 0xf04
  PORT 1 host
)";
inline const net::Ip4 kVoiceSimAddr{1, 1, 2, 2};

// Two blocks behind the host board: A at kVoiceSimAddr, B at kVoiceSimAddrB.
inline constexpr const char* kVoiceSimPairIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 voicea
  PORT 65 voiceb
DEVICE voicea ID 0x11 HARD 0x24 SOFT 0xf04
  PORT 1 host
DEVICE voiceb ID 0x11 HARD 0x24 SOFT 0xf04
  PORT 1 host
)";
inline const net::Ip4 kVoiceSimAddrB{1, 1, 2, 3};

inline bool startVoiceSimPair(simtest::SimProgram& program) {
  if (!program.start(kVoiceSimPairIni, [](net::sim::SimConfig& c) {
        c.devices[1].nodeAddr = kVoiceSimAddr;
        c.devices[2].nodeAddr = kVoiceSimAddrB;
      }))
    return false;
  program.helloAndAsk();
  program.tick(5);
  program.received.clear();
  return true;
}

// Starts the network with the block at kVoiceSimAddr (software word `soft`, bytes as the device sends them);
// the greeting traffic is dropped.
inline bool startVoiceSim(simtest::SimProgram& program, std::uint16_t soft = 0x0F04) {
  if (!program.start(kVoiceSimIni, [soft](net::sim::SimConfig& c) {
        c.devices[1].nodeAddr = kVoiceSimAddr;
        c.devices[1].soft = soft;
      }))
    return false;
  program.helloAndAsk();
  program.tick(5);
  program.received.clear();
  return true;
}

// One tick of the simulator (10 ms); the replies to the program's port go to `top`.
inline void tickVoiceSim(simtest::SimProgram& program, devices::voice::Top& top) {
  program.tick();
  auto replies = std::move(program.received);
  program.received.clear();
  for (auto& r : replies) {
    if (r.dstPort != 5121) continue;
    top.LastPacketLength = std::uint32_t(r.payload.size());
    top.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
  }
}

}  // namespace voice_test
