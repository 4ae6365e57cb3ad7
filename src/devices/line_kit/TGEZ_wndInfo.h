// TGEZ_wndInfo: the info window of one device of the line path kit (DSL pairs, E1 and Ethernet ports,
// G.826 counters; digital loop and G.826 commands). It shows the device's view state and sets the
// device's pending bits; the configuration editor's button waits for the editor (configEditorHook).
#pragma once

#include <functional>

#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;

namespace devices::kit {

class TDevice;
class KitExchange;

class TGEZ_wndInfo : public QWidget {
  Q_OBJECT
 public:
  TGEZ_wndInfo(TDevice& device, KitExchange& exchange, QWidget* parent = nullptr);
  ~TGEZ_wndInfo() override;

  TDevice* Device() const { return m_device; }
  // The device leaves the chain: the window forgets it and goes.
  void deviceReleased();
  // Shows the device's view state (texts, colours, visibility by component name).
  void applyView();

  // The configuration editor ("Конфигурация..."): until one is installed the button stays disabled.
  static std::function<void(TDevice&)>& configEditorHook();
  // Called when an info window closes (the main window re-arranges the module's windows).
  std::function<void()> onClosed;
  // Called when the window becomes the active one (the main window cascades the module's windows when
  // that is its arrangement).
  std::function<void()> onActivated;

  void btnLoopClick();
  void btng826Click();
  void btnCfgClick();
  void FormActivate();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  QGroupBox* dslGroup(const char* name, const char* title, const char* prefix, bool withSnr, const char* lockName,
                      const char* panName, const char* lockText);
  QGroupBox* e1Group(const char* name, const char* title, const char* prefix, const char* panName,
                     const char* lockName, const char* lockText);
  void layoutByKind();
  TDevice* m_device;
  KitExchange& m_exchange;
  unsigned m_shownRevision = ~0u;
  QPushButton *btnLoop = nullptr, *btng826 = nullptr, *btnCfg = nullptr;
  QStatusBar* Status = nullptr;
};

}  // namespace devices::kit
