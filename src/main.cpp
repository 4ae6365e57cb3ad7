// Linkoscope entry point.
#include "app/main/startup.h"
#include "netui/service_windows.h"

int main(int argc, char** argv) {
  netui::ProvideServiceWindows();
  return app::runApplication(argc, argv);
}
