// Start-up windows of the optical path family: the device window and the unit configuration editor, which
// the unit windows open and whose transfer dialogs receive their replies through the device window.
#include "devices/optical_path/optical_path_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/window_placement.h"
#include "devices/optical_path/Tfrm_JU_CONF.h"
#include "devices/optical_path/Tfrm_JU_MAIN.h"

namespace devices::jupath {

// Wires the optical path windows together at start-up. The device window's provider registers it
// for packets and as the family's target for open requests; the editor's provider passes the new
// editor to BindOpticalPathEditor. That function installs the callbacks through which unit windows
// open the editor and the device window forwards read and write replies to its dialogs. The
// callbacks hold their window by QPointer, so after its destruction they do nothing or return
// false.
void BindOpticalPathEditor(Tfrm_JU_CONF* e) {
  QPointer<Tfrm_JU_CONF> editor(e);
  Tfrm_JU::setConfigEditorHooks({[editor] { return editor && editor->isVisible(); },
                                 [editor] {
                                   if (editor) {
                                     editor->raise();
                                     editor->activateWindow();
                                   }
                                 },
                                 [editor](Tfrm_JU& u) {
                                   if (!editor) return;
                                   app::keepAboveOwner(*editor, u);
                                   editor->openForUnit(u.pathWindow(), u.unitIndex(), u.DeviceAddress());
                                 }});
  // readDialog and writeDialog are used without a null check, so both must exist for as long as
  // the editor does.
  Tfrm_JU_MAIN::setConfigWindows(
      {[editor] { return editor && (editor->isVisible() || editor->readDialog()->isVisible()); },
       [editor] {
         // Only a visible editor is closed, so a hidden one gets no needless close event.
         if (editor && editor->isVisible()) editor->close();
       },
       [editor](std::span<const std::uint8_t> d, const std::uint8_t* source) {
         if (editor) editor->readDialog()->HandlePacket(d, source);
       },
       [editor](std::span<const std::uint8_t> d, const std::uint8_t* source) {
         if (editor) editor->writeDialog()->HandlePacket(d, source);
       }});
}

void ProvideOpticalPathWindows() {
  app::startupWindows().provide("Tfrm_JU_MAIN", [] {
    auto* w = new Tfrm_JU_MAIN();
    w->registerForPackets("Tfrm_JU_MAIN");
    QPointer<Tfrm_JU_MAIN> path(w);
    app::familyWindows().set(app::FamilyWindow::Tfrm_JU_MAIN, [path](const app::OpenRequest& r) {
      // A request without a device record is ignored, since openFromTree takes the record by
      // reference.
      if (path && r.device) path->openFromTree(*r.device);
    });
    return static_cast<QWidget*>(w);
  });
  app::startupWindows().provide("Tfrm_JU_CONF", [] {
    auto* e = new Tfrm_JU_CONF();
    BindOpticalPathEditor(e);
    return static_cast<QWidget*>(e);
  });
}

}  // namespace devices::jupath
