// Linkoscope entry point.
#include "app/main/startup.h"
#include "devices/e1_block/e1_block_windows.h"
#include "devices/shdsl_e1_board/shdsl_e1_windows.h"

int main(int argc, char** argv) {
  devices::yq32::ProvideShdslE1BoardWindows();
  devices::qy51::ProvideE1BlockWindows();
  return app::runApplication(argc, argv);
}
