// The scan window's routing-table commands: "write routing tables" (plan, mark what changed, write the
// addresses, then the tables) and "read routing tables" (plan, then read the tables back). The commands see the
// window only through ScanRoutesWindow, so they run the same against the scan window and a test's stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QString>

#include "common/DeviceRecord.h"

namespace net {
class NetworkScanner;
}

namespace netui {

// Answers of ScanRoutesWindow::askBox (the message box button ids).
inline constexpr int kRoutesIdOk = 1;
inline constexpr int kRoutesIdCancel = 2;
inline constexpr int kRoutesIdYes = 6;
inline constexpr int kRoutesIdNo = 7;

// What the commands use of the scan window (all on the window thread).
class ScanRoutesWindow {
 public:
  virtual ~ScanRoutesWindow() = default;
  virtual net::NetworkScanner& scanner() = 0;
  // A message box; `type` takes the app::kMb* flags; returns the button id.
  virtual int askBox(const QString& text, const QString& caption, std::uint32_t type) = 0;
  // Waits for the started operation (progress panel updated, cancel usable); the scanner's last result.
  virtual std::uint16_t WaitForScanOperation() = 0;
  virtual void ShowScanProgress() = 0;
  virtual void HideScanProgress() = 0;
  // The path check of a node of a result loaded from the profile.
  virtual std::uint16_t InitPathToNode(common::DeviceRecord* node) = 0;
  virtual void ShowScanError(std::uint16_t code) = 0;
  virtual void setRoutesDone(bool done) = 0;
  virtual bool loadedFromProfile() const = 0;
  // Folder of the planner's logs (the profile folder).
  virtual std::string profileFolder() const = 0;
  // Knet_smart_routes_loading.
  virtual bool smartRoutesLoading() const = 0;
  // Shows a planner log (Windows-1251 text file) modally in the error-list window.
  virtual void showPlannerLog(const std::string& path) = 0;
};

class TwndNetScan;

// The commands of TwndNetScan: its routing-table buttons and menu items run them with the window.
void provideScanRouteCommands();
// How a planner log is shown (unset: the error-list window, modal); tests look at the path instead.
void setPlannerLogSeam(std::function<void(const std::string& path)> seam);

// btnWriteRoutesClick / mniWriteRoutes.
void WriteRoutesCommand(ScanRoutesWindow& window);
// btnReadRoutesClick / mniReadRoutes.
void ReadRoutesCommand(ScanRoutesWindow& window);

}  // namespace netui
