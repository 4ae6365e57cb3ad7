// The file transfer engine's services in the running program: a window timer on the GUI thread, the steady
// clock in whole seconds, SendToNode, and the engine's node in the session's packet forward list (one list at a
// time), so that replies from the device's file port reach the owner window's ring.
#pragma once

#include "net/fftp_engine.h"

namespace app {

class PacketSink;

// The services for engines of windows (installed as the engine default by the first call).
net::FftpServices& SessionFftpServices();

// The owner a window gives the engine (fftp_params_t::owner): its packet sink as the routing knows it.
inline void* FftpOwner(PacketSink* window) { return window; }

}  // namespace app
