# Headers precompiled once per target: parsing Qt's and the standard library's headers is most of what a
# file of this project costs to compile.
set(LINKO_PCH_STD
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstring> <ctime> <functional> <map>
    <memory> <mutex> <optional> <span> <string> <string_view> <thread> <vector>)
set(LINKO_PCH_QT_CORE <QObject> <QString> <QTimer> <QPointer>)
set(LINKO_PCH_QT_WIDGETS
    ${LINKO_PCH_QT_CORE}
    <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QLineEdit> <QCheckBox> <QComboBox> <QGroupBox>
    <QHBoxLayout> <QVBoxLayout> <QGridLayout> <QFormLayout> <QMessageBox> <QTreeWidget> <QTableWidget>
    <QProgressBar> <QKeyEvent> <QShowEvent> <QSpinBox> <QRadioButton> <QTabWidget> <QMenu> <QPainter>)

# linko_precompile(target KIND) with KIND std, core or widgets.
function(linko_precompile target kind)
  if(NOT LINKO_PCH)
    return()
  endif()
  set(headers ${LINKO_PCH_STD})
  if(kind STREQUAL "core")
    list(APPEND headers ${LINKO_PCH_QT_CORE})
  elseif(kind STREQUAL "widgets")
    list(APPEND headers ${LINKO_PCH_QT_WIDGETS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
