// Texts between the program's own strings and the window's: UTF-8 and the devices' Windows-1251 to QString and
// back. The windows bring these into their files with using-declarations (using platform::u;).
#pragma once

#include <QString>

#include <string>

#include "common/cp1251.h"

namespace platform {

inline QString u(const std::string& utf8) { return QString::fromStdString(utf8); }
inline QString u(const char* utf8) { return QString::fromUtf8(utf8); }
// A device's or a stored file's Windows-1251 text.
inline QString fromCp(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }
inline std::string toCp(const QString& text) { return common::utf8ToCp1251(text.toStdString()); }

}  // namespace platform
