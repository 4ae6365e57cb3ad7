// Linkoscope entry point.
#include "app/main/startup.h"
#include "devices/site_controller/TZT73_MainForm.h"

int main(int argc, char** argv) {
  devices::zt::ProvideSiteControllerWindows();
  return app::runApplication(argc, argv);
}
