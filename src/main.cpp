// Linkoscope entry point.
#include "app/main/startup.h"
#include "devices/program_windows.h"

int main(int argc, char** argv) {
  // The upper layers' windows take their places in the start-up table before it runs.
  devices::ProvideProgramWindows();
  return app::runApplication(argc, argv);
}
