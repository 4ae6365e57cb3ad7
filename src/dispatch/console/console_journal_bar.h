// The journal page's filter bar (the master switch and the five category buttons) and the fitting of the
// journal grid's columns.
#pragma once

class QFrame;
class QTableWidget;

namespace dispatch {

class Tfrm_DS_CONTROL;

// Puts the bar at the top of the journal panel; its buttons set the journal's filter and refill the grid.
void AddJournalFilterBar(Tfrm_DS_CONTROL& w, QFrame* panel, QTableWidget* grid);
// Columns 0..4 fitted to their widest text, then the event column widened to fill the grid.
void FitJournalColumns(QTableWidget* grid);

}  // namespace dispatch
