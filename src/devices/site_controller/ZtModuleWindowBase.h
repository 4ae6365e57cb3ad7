// What the four module configuration windows (TZT_mod86, TZT_mod87, TZT_mod89, TZT_mod91) share: the
// module's entry and caption, the write into the module (ZtModuleWriter) with its panel, gauge, time-out
// timer and write-pending mark (Tag = 1 while a write runs), the module file, the operator's files, and the
// question on closing without a write.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "devices/site_controller/zt_module_configs.h"
#include "devices/site_controller/zt_module_protocol.h"

namespace devices::zt {

class TZT73_MainForm;

class ZtModuleWindowBase : public QDialog {
  Q_OBJECT
 public:
  enum class Answer { Yes, No, Cancel };
  ZtModuleWindowBase(std::uint8_t type, const char* objectName, QWidget* parent);

  int Tag = 0;  // 1 while a write runs
  QMenuBar* MainMenu = nullptr;
  QAction *mOpen = nullptr, *mSave = nullptr, *mWrite = nullptr;
  QFrame* pnlWriteCfg = nullptr;
  QProgressBar* SendConfGauge = nullptr;
  QTimer* SendConftmr = nullptr;
  QVBoxLayout* body = nullptr;  // the window's own controls go here

  ZtModuleEntry entry;
  bool written = false;
  std::uint16_t checksum = 0;
  std::function<void(const Frame&)> send;
  std::function<std::string()> devCfg;
  std::uint16_t deviceNumber = 0;
  // After a successful write and the module table's refresh: the main window rebuilds its frames and restarts
  // its module timer.
  std::function<void()> afterWrite;
  // The main window's file error box for a module, table or operator file that cannot be written (set by
  // prepare; errno is still the failure's when it runs).
  std::function<void(const std::string& file)> fileError;
  // File dialogs (empty name: cancelled) and the closing question; tests replace them.
  std::function<QString(bool save)> chooseFile;
  std::function<Answer(const QString& text)> ask;

  void prepare(TZT73_MainForm& main);
  // The preparation: the entry kept, the written flag cleared, the module file read (or the defaults), the
  // caption set.
  void prepareFor(const ZtModuleEntry& e);
  void ZtModOnReply(std::span<const std::uint8_t> r);
  void startWrite();
  void openFile();
  void saveFile();
  bool writeRunning() const { return m_writer.running(); }

 public slots:
  void SendConftmrTimer();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // Finishes the edit with the focus; false stops saving or writing.
  virtual bool completeEdits() = 0;
  virtual ModuleBytes writeImageBytes() = 0;
  // The 12/204/234/868-byte file with this checksum: the module file, or an operator's file.
  virtual ModuleBytes fileBytes(std::uint16_t checksum, bool moduleFile) = 0;
  virtual ZtModuleFileError takeFile(std::span<const std::uint8_t> file) = 0;
  virtual void takeDefaults() = 0;
  virtual void showRecords() = 0;
  virtual void windowShown() {}
  virtual void writeEnded() {}
  virtual void windowClosing() {}  // the window closes (after the closing question let it)
  // The time-out rule: above `timeoutLimit` ticks the write ends; `resend` repeats the step at each tick.
  int timeoutLimit = 5;
  bool resend = true;
  QString fileFilter;

 private:
  void endWrite(const char* error);
  void reportFileError(const std::string& file);
  std::uint8_t m_type;
  ZtModuleWriter m_writer;
  bool m_closingAsked = false;
};

}  // namespace devices::zt
