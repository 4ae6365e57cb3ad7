// Linkoscope entry point.
#include "app/main/startup.h"
#include "netui/settings_windows.h"

int main(int argc, char** argv) {
  netui::provideSettingsWindows();
  return app::runApplication(argc, argv);
}
