/*
 * Passes calls on to the callbacks of one process-wide DsTrafficOwner, and keeps the picked node
 * and telephone set as static variables that callers read and change through the returned
 * references.
 */
#include "dispatch/engine/ds_traffic.h"

#include <chrono>
#include <thread>

#include "dispatch/engine/dsnet.h"

namespace dispatch::engine {

DsTrafficOwner& dsTraffic() {
  static DsTrafficOwner owner;
  return owner;
}

void DsConsoleListen(bool listen) {
  if (dsTraffic().consoleListen) dsTraffic().consoleListen(listen);
}

bool DsConsoleBusy() { return dsTraffic().consoleBusy && dsTraffic().consoleBusy(); }

bool DsConsoleShown() { return dsTraffic().consoleShown && dsTraffic().consoleShown(); }

void DsRoutingRenew() {
  if (dsTraffic().routingRenew) dsTraffic().routingRenew();
}

// Without a window the calling thread is held here, so this must not run on the engine's worker,
// which clears the operation only after it returns.
void DsShowOperationProgress(DsNet& engine, QWidget* owner) {
  if (dsTraffic().showProgress) return dsTraffic().showProgress(engine, owner);
  while (engine.dsnet_current_operation() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace dispatch::engine

namespace dispatch {

engine::DsNode*& DsSelectedNode() {
  static engine::DsNode* node = nullptr;
  return node;
}

int& DsSelectedPhone() {
  static int index = -1;
  return index;
}

}  // namespace dispatch
