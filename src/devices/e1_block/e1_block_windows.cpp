// Start-up window of the 16-stream E1 block family.
#include "devices/e1_block/e1_block_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/e1_block/Tfrm_QY51.h"
#include "devices/e1_block/Tfrm_QY51_CONFIG.h"

namespace devices::qy51 {

namespace {
// The one configuration editor, made on first use.
QPointer<Tfrm_QY51_CONFIG>& editor() {
  // QPointer turns null by itself when the editor is deleted, so the next request makes a new one
  // instead of using a dead pointer.
  static QPointer<Tfrm_QY51_CONFIG> e;
  return e;
}
}  // namespace

void ProvideE1BlockWindows() {
  Tfrm_QY51::setConfigEditorHook([](Tfrm_QY51& block) {
    if (!editor()) editor() = new Tfrm_QY51_CONFIG();
    editor()->openFor(block);
  });
  // Closing only looks at an existing editor and does not create one.
  Tfrm_QY51::setConfigEditorCloser([] {
    if (editor() && editor()->isVisible()) editor()->close();
  });
  Tfrm_QY51::setTransferSinks(
      [](std::span<const std::uint8_t> p, std::uint16_t, const std::uint8_t* source) {
        // Transfer replies that arrive while no editor exists are dropped.
        if (editor()) editor()->readReply(p, source);
      },
      [](std::span<const std::uint8_t> p, std::uint16_t, const std::uint8_t* source) {
        if (editor()) editor()->writeReply(p, source);
      });
  app::startupWindows().provide("Tfrm_QY51", [] {
    auto* w = new Tfrm_QY51();
    w->registerForPackets("Tfrm_QY51");
    // The opener keeps this weak pointer after the lambda returns. Once the window is destroyed it
    // reads as null, and a request from the tree then does nothing.
    QPointer<Tfrm_QY51> block(w);
    app::familyWindows().set(app::FamilyWindow::Tfrm_QY51, [block](const app::OpenRequest& r) {
      if (block && r.device) block->openFromTree(*r.device, r.index);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::qy51
