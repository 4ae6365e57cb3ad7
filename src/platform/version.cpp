// Version and product date from the generated build header.
#include "platform/version.h"

#include <cstdio>

#include "linko_version.h"

namespace platform {
namespace {
// Both texts are handed out by reference, so ReadVersionInfo also changes what earlier callers
// hold.
std::string g_version;
std::string g_productDate;
}  // namespace

std::string formatVersion(int major, int minor) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d", major, minor);
  return buf;
}

std::string shortVersion(const std::string& fileVersion) {
  int a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(fileVersion.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) >= 4) return formatVersion(a, b);
  return fileVersion;
}

void ReadVersionInfo() {
  g_version = formatVersion(LINKO_VERSION_MAJOR, LINKO_VERSION_MINOR);
  g_productDate = LINKO_PRODUCT_DATE;
}

const std::string& VersionText() { return g_version; }
const std::string& ProductDateText() { return g_productDate; }

}  // namespace platform
