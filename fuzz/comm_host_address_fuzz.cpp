// The COM host editor's address field: any text (whole, and cut to the field's 15 characters as the edit cuts
// it) parses without reading past it, and a parsed address rendered back as "%d.%d.%d.%d" parses to itself.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "netui/TfrmCommEditHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const QString& text : {whole, whole.left(15)}) {
    const auto a = netui::parseCommHostAddress(text);
    if (!a) continue;
    // Rendered back, the address parses to itself.
    const QString again = QString::asprintf("%d.%d.%d.%d", (*a)[0], (*a)[1], (*a)[2], (*a)[3]);
    if (netui::parseCommHostAddress(again) != a) std::abort();
  }
  return 0;
}
