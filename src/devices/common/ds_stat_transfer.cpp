/*
 * Runs the statistics collection's file reads through the file-transfer window. A transfer object
 * picks its window when it is made, setup() gives that window its texts and destination, addJob()
 * queues reads on its engine, and run() shows it modally and then frees the jobs. The installed
 * factory makes a new transfer object on each call.
 */
#include "devices/common/ds_stat_transfer.h"

#include <memory>

#include "app/main/startup_windows.h"
#include "dispatch/windows/ds_stat_collect.h"
#include "netui/TfrmNMfftp.h"

namespace devices {

namespace {

// The start-up window when there is one, else a window of its own.
class DsStatFftpTransfer : public dispatch::windows::DsStatTransfer {
 public:
  DsStatFftpTransfer() {
    // qobject_cast gives null for a missing window as well as for one of another class, and both
    // lead to a private window.
    m_window = qobject_cast<netui::TfrmNMfftp*>(app::startupWindows().window("TfrmNMfftp"));
    if (!m_window) {
      m_own = std::make_unique<netui::TfrmNMfftp>();
      m_window = m_own.get();
    }
  }
  void setup(const std::string& caption, const std::string& label, const common::Addr4& address) override {
    netui::fftp_setup_t s{QString::fromStdString(caption), QString::fromStdString(label), {}};
    s.params.destination = address;
    s.params.flags = 2;
    netui::NmFftpSetup(*m_window, s);
  }
  bool addJob(std::uint32_t id, const std::string& path, std::uint32_t estimate, net::FftpDataCallback cb,
              void* ctx) override {
    // A negative result from the engine means the job was not added.
    return net::FftpAddJob(m_window->engine, id, path.c_str(), estimate, cb, ctx, net::kFftpRead) >= 0;
  }
  int run() override {
    const int r = m_window->ShowModal();
    // Freed whatever the outcome: the start-up window outlives this object, and its engine would
    // keep the old jobs.
    net::FftpFreeJobs(m_window->engine);
    // 1 is accepted, 2 cancelled, 3 any other way of closing.
    return r == netui::TfrmNMfftp::mrOk ? 1 : (r == netui::TfrmNMfftp::mrCancel ? 2 : 3);
  }

 private:
  std::unique_ptr<netui::TfrmNMfftp> m_own;
  // Not owning: points either to the start-up window or into m_own.
  netui::TfrmNMfftp* m_window = nullptr;
};

}  // namespace

void InstallDsStatTransfer() {
  dispatch::windows::dsStatTransferFactory() = [] { return std::make_unique<DsStatFftpTransfer>(); };
}

}  // namespace devices
