// Checks of a shown window as an operator reads it: children whose text does not fit where they are drawn,
// and Qt's own English texts left untranslated.
#pragma once

#include <string>
#include <vector>

class QTableView;
class QWidget;

namespace testsupport {

// Every visible label, button, check box, radio button, group box title and combo box of `window` whose
// text needs more room than its geometry gives, or that lies partly outside its parent's area (a child
// inside a scroll area's page is not cut by it). One line per fault: class, objectName, text and sizes.
// Layout requests still pending are done first (flushLayoutRequests), so a text changed by the last timer
// is read after its re-layout.
std::vector<std::string> cutChildren(const QWidget& window);

// The cells of `grid` whose texts are cut: columns narrower than their header's text (when the header is
// shown) or than their widest cell in view, rows lower than their tallest cell, and rows or columns larger
// than the grid's view where it cannot scroll to them (its scroll bar off). One line per column or row.
std::vector<std::string> cutCells(const QTableView& grid);

// Texts of Qt's own widgets left in English in `window` and its visible children: standard button texts
// ("Cancel", "Yes", ...), file dialog labels ("Look in:", "File name:") and English dates ("16 Dec 2026").
std::vector<std::string> englishStandardTexts(const QWidget& window);

// A line when the title bar of the shown top-level `window` is not on its screen's available area: the top of its
// frame above the area's top, or its frame's top edge beside the area. Where the platform reports no frame (the
// offscreen test platform) a title bar of the style's height is allowed for above the client area, as a window
// manager adds one. Empty when it is on the screen, and for a maximised or full-screen window.
std::string titleBarOffScreen(const QWidget& window);

// Pending layouts done and the sizes they asked of the window system delivered: a window is read as it
// stands once laid out, not in the moment between a text change and its re-layout.
void settleLayouts();

// Every pending layout request done, without running timers or other events: a request handled for a child
// widget posts its parent's, one level a pass, so the passes go on as deep as windows nest.
void flushLayoutRequests();

// The lines above joined for a failure message.
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace testsupport
