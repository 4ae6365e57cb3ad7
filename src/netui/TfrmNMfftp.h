// TfrmNMfftp: the file transfer progress window that callers outside the file browser use (dispatcher archives,
// gateway configuration files). NmFftpSetup prepares its engine; the caller adds jobs and shows it modally:
// OK when every job finished, Abort when the transfer failed, Cancel when the operator pressed "Отмена".
#pragma once

#include <QString>

#include "app/session/TNetDevice.h"
#include "app/session/fftp_session_services.h"
#include "net/fftp_engine.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QEventLoop;

namespace netui {

struct fftp_setup_t {
  QString caption;
  QString action;
  net::fftp_params_t params;
};

class TfrmNMfftp : public app::TNetDevice {
  Q_OBJECT
 public:
  enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3 };
  explicit TfrmNMfftp(QWidget* parent = nullptr);
  ~TfrmNMfftp() override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void tmr1Timer();
  // Shows the window modally and returns its modal result.
  int ShowModal();
  int modalResult() const { return m_result; }
  static void NmFftpLog(void* context, const char* text);

  net::fftp_engine_t engine;
  // The engine sends through this window's binding (to the transfer's device, in the session it was opened
  // in): nothing once the window's owner turns to another device or the profile closes.
  app::BoundFftpServices services{this};

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  void endModal(int result);
  friend int NmFftpSetup(TfrmNMfftp& window, fftp_setup_t& setup);

  QLabel* lblAction = nullptr;
  QLabel* lblRetry = nullptr;
  QProgressBar* cgOpProgress = nullptr;
  QPushButton* btnPutConf_Cancel = nullptr;
  QPlainTextEdit* mmo1 = nullptr;
  QTimer* tmr1 = nullptr;
  QEventLoop* m_loop = nullptr;
  int m_result = mrNone;
};

int NmFftpSetup(TfrmNMfftp& window, fftp_setup_t& setup);

}  // namespace netui
