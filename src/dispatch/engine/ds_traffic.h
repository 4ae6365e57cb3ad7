// The one owner of the hand-over of the DS traffic through the console's gateway: the operator console listens
// on its port while the DS routing window, and the console's own configuration page, have the DS engine work
// through the gateway. The console and the routing window leave their side here when the program provides
// them, so that neither window folder includes the other; each call does nothing while its side is missing.
#pragma once

#include <functional>

class QWidget;

namespace dispatch::engine {

class DsNet;
struct DsNode;

struct DsTrafficOwner {
  // The console: takes its traffic back (true) or lets go of it (false); a step of it under way; shown.
  std::function<void(bool listen)> consoleListen;
  std::function<bool()> consoleBusy;
  std::function<bool()> consoleShown;
  // The routing window: its views renewed after the DS nodes were read anew elsewhere.
  std::function<void()> routingRenew;
  // The progress window of a started operation, until the operation ends.
  std::function<void(DsNet& engine, QWidget* owner)> showProgress;
};
DsTrafficOwner& dsTraffic();

void DsConsoleListen(bool listen);
bool DsConsoleBusy();
bool DsConsoleShown();
void DsRoutingRenew();
// The progress window, or without one a wait until the engine's operation has ended.
void DsShowOperationProgress(DsNet& engine, QWidget* owner);

}  // namespace dispatch::engine

namespace dispatch {

// The DS node and telephone set picked in the routing window, which its statistics windows and set-phone
// dialog work on; the console's scan drops the set.
engine::DsNode*& DsSelectedNode();
int& DsSelectedPhone();  // -1: none

}  // namespace dispatch
