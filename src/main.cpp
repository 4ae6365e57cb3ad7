// Linkoscope entry point.
#include "app/main/startup.h"
#include "devices/channel_block/channel_block_windows.h"

int main(int argc, char** argv) {
  devices::yw::RegisterChannelBlockWindows();
  return app::runApplication(argc, argv);
}
