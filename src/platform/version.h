// The program's version as shown to the operator ("%d.%02d" of major and minor) and its product date
// (DD.MM.YYYY), both from the build.
#pragma once

#include <string>

namespace platform {

// Fills VersionText() and ProductDateText() from the build's version header.
void ReadVersionInfo();
// Empty until ReadVersionInfo has run.
const std::string& VersionText();
const std::string& ProductDateText();

// "%d.%02d" of the two numbers: 3, 7 -> "3.07".
std::string formatVersion(int major, int minor);
// A file version "a.b.c.d" as "%d.%02d" of a and b; any other text is returned as it stands.
std::string shortVersion(const std::string& fileVersion);

}  // namespace platform
