// Start-up windows of the line-power feed boards (ЗГ-72, ЗГ-77, ЗГ-78, ЗГ-79) and the power supplies
// (ЮД-55, ЮД-56/57, УШ-36): one instance each, opened from the tree.
#include "devices/power_feed/power_feed_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/common/family_window.h"
#include "devices/power_feed/TZG72_FORM.h"
#include "devices/power_feed/Tfrm_ZG77.h"
#include "devices/power_feed/Tfrm_ZG78_graph.h"
#include "devices/power_feed/Tfrm_ZG78_main.h"
#include "devices/power_feed/Tfrm_ZG78_tune.h"
#include "devices/power_supply/Tfrm_OY55.h"
#include "devices/power_supply/Tfrm_OY_56_57_main.h"
#include "devices/power_supply/Tfrm_UW36.h"
#include "devices/power_supply/supply_dialogs.h"

namespace devices::feed {

namespace {

// The window's dialog of class D, made on first use as the window's child, shown and brought to the front.
template <class D, class W>
void showPowerDialog(W& window) {
  // The dialog is looked up by type among the direct children each time, so no pointer has to be
  // kept. Two dialogs of the same class under one window would not be told apart.
  D* d = window.template findChild<D*>(QString(), Qt::FindDirectChildrenOnly);
  if (!d) d = new D(window);
  // On a dialog already visible, show() sends no new show event, so its state is kept and the next
  // two calls only bring it forward.
  d->show();
  d->raise();
  d->activateWindow();
}

// Never creates a dialog: one that was not opened yet, or is already closed, is left alone, so
// repeated calls do no harm.
template <class D, class W>
void closePowerDialog(W& window) {
  // The visibility test matters because QWidget::close() sends a close event even to a hidden
  // widget, which would run the dialog's closing steps again.
  if (D* d = window.template findChild<D*>(QString(), Qt::FindDirectChildrenOnly); d && d->isVisible()) d->close();
}

}  // namespace

// The hooks are set on the classes, not on instances, and each lambda finds its dialog only when
// it is called.
void InstallPowerDialogHooks() {
  Tfrm_ZG78_main::setDialogHooks({[](Tfrm_ZG78_main& w) { showPowerDialog<Tfrm_ZG78_tune>(w); },
                                  [](Tfrm_ZG78_main& w) { showPowerDialog<Tfrm_ZG78_graph>(w); },
                                  [](Tfrm_ZG78_main& w) {
                                    closePowerDialog<Tfrm_ZG78_tune>(w);
                                    closePowerDialog<Tfrm_ZG78_graph>(w);
                                  }});
  // The lambdas match the hook fields by position. Swapping the first two would still compile, as
  // both take the same window type, but the calibration button would then open the chart.
  supply::Tfrm_OY55::setDialogHooks({[](supply::Tfrm_OY55& w) { showPowerDialog<supply::Tfrm_OY55_TUNE>(w); },
                                     [](supply::Tfrm_OY55& w) { showPowerDialog<supply::Tfrm_OY55_graph>(w); },
                                     [](supply::Tfrm_OY55& w) {
                                       closePowerDialog<supply::Tfrm_OY55_TUNE>(w);
                                       closePowerDialog<supply::Tfrm_OY55_graph>(w);
                                     }});
  // This window has no chart dialog, so the closing lambda comes second.
  supply::Tfrm_UW36::setDialogHooks({[](supply::Tfrm_UW36& w) { showPowerDialog<supply::Tfrm_UW36_TUNE>(w); },
                                     [](supply::Tfrm_UW36& w) { closePowerDialog<supply::Tfrm_UW36_TUNE>(w); }});
}

void ProvidePowerFeedWindows() {
  // Comes first so that the hooks are in place before a window can be shown; Tfrm_OY55 reads them
  // in FormShow to decide which buttons are enabled.
  InstallPowerDialogHooks();
  provideFamilyWindow<TZG72_FORM>("TZG72_FORM", app::FamilyWindow::TZG72_FORM);
  provideFamilyWindow<Tfrm_ZG77>("Tfrm_ZG77", app::FamilyWindow::Tfrm_ZG77);
  provideFamilyWindow<Tfrm_ZG79>("Tfrm_ZG79", app::FamilyWindow::Tfrm_ZG79);
  provideFamilyWindow<Tfrm_ZG78_main>("Tfrm_ZG78_main", app::FamilyWindow::Tfrm_ZG78_main);
  provideFamilyWindow<supply::Tfrm_OY55>("Tfrm_OY55", app::FamilyWindow::Tfrm_OY55);
  provideFamilyWindow<supply::Tfrm_UW36>("Tfrm_UW36", app::FamilyWindow::Tfrm_UW36);
  provideFamilyWindow<supply::Tfrm_OY_56_57_main>("Tfrm_OY_56_57_main", app::FamilyWindow::Tfrm_OY_56_57_main);
}

}  // namespace devices::feed
