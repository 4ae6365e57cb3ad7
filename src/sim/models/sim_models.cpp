// The simulated device families: each model file registers its family here with one line.
#include "sim/models/model_common.h"

namespace net::sim {

// Fills one simulator with its device models and services: the site controller's call ends in
// registerModel, the remote shell's in registerService. Both keep a reference to the simulator in
// their callbacks, so it must stay in place for as long as those callbacks can run.
void RegisterSimModels(Simulator& s) {
  RegisterInterfaceBoardModel(s);
  RegisterFeedBoardModels(s);
  RegisterLineTerminalModel(s);
  RegisterChannelBlockModel(s);
  RegisterSiteControllerModel(s);
  RegisterShdslE1BoardModel(s);
  RegisterE1BlockModel(s);
  RegisterE1BoardModel(s);
  RegisterVoiceBlockModel(s);
  RegisterRingTerminalModel(s);
  RegisterOpticalPathModel(s);
  RegisterTdmGatewayModel(s);
  RegisterV5UnitModel(s);
  RegisterPowerSupplyModels(s);
  RegisterPollingControllerModel(s);
  RegisterDtsUnitModel(s);
  RegisterSimFileService(s);
  RegisterSimShellService(s);
  RegisterDsNetworkService(s);
  RegisterLineKitModel(s);
  RegisterDsConsoleGatewayService(s);
  RegisterConverterModel(s);
  RegisterInterfaceUnitModel(s);
  RegisterYd57Model(s);
  RegisterClockBoardModel(s);
}

}  // namespace net::sim
