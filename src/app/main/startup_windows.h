// The one ordered table of the windows created at start-up. Every window of the program has its position
// here (1 TMainForm ... 256); a window is created when a factory is provided for its class name, in
// position order, exactly once. Windows of the upper layers are provided by name before start-up
// (see src/main.cpp), so the order stays in this one table.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace common {
struct DeviceRecord;
}

namespace app {

// Caption of the plain device window opened for a device without its own window yet: "name - a.b.c.d".
QString plainDeviceCaption(const common::DeviceRecord& device);

struct StartupWindow {
  int position = 0;
  std::string className;
  std::function<QWidget*()> create;  // empty: not built yet, skipped
  QWidget* instance = nullptr;
};

class StartupWindowTable {
 public:
  StartupWindowTable();  // the fixed positions, with the factories of this layer's windows

  // Sets the factory of a class; a class the table does not list yet is placed at `position` (or after
  // the last entry when 0). Returns false when the class was already created.
  bool provide(const std::string& className, std::function<QWidget*()> create, int position = 0);
  // Creates every provided window in position order (skipping ones created already).
  void createAll();
  // Deletes the created windows, last first (at the end of the run).
  void destroyAll();
  // The created window of a class, or null.
  QWidget* window(const std::string& className) const;
  const std::vector<StartupWindow>& entries() const { return m_entries; }

 private:
  std::vector<StartupWindow> m_entries;  // kept sorted by position
};

StartupWindowTable& startupWindows();

}  // namespace app
