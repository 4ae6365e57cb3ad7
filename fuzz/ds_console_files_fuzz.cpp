// The operator console's files: DSControl.ini, and the same bytes read as each of the four tree files into the
// combined tree and into the editor's tree, written back and read again. What is read once must come back the
// same: the ini record, every item (text, place, word, pictures) and the external number list, and a second
// write gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dispatch/console/console_files.h"

namespace {

using namespace dispatch::console;

bool sameTree(const ConsoleTree& a, const ConsoleTree& b) {
  if (a.count() != b.count()) return false;
  for (int i = 0; i < a.count(); ++i) {
    const ConsoleNode &x = a.at(i), &y = b.at(i);
    if (x.text != y.text || x.level != y.level || x.parent != y.parent || x.word != y.word || x.image != y.image ||
        x.stateIndex != y.stateIndex)
      return false;
  }
  return true;
}

bool sameIni(const DsControlIni& a, const DsControlIni& b) {
  return a.gatewayIndex == b.gatewayIndex && a.gatewayType == b.gatewayType && a.gatewayAddress == b.gatewayAddress &&
         a.gatewayName == b.gatewayName && a.operatorNumber == b.operatorNumber &&
         a.operatorNumberSet == b.operatorNumberSet && a.options.bytes == b.options.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  DsControlIni ini;
  if (DecodeDsControlIni(input, ini) == 1) {
    DsControlIni again;
    if (DecodeDsControlIni(EncodeDsControlIni(ini), again) != 1 || !sameIni(ini, again)) std::abort();
  }
  const std::uint16_t format = size ? std::uint16_t(data[0]) : 0;
  for (const int picture : {kPicGroup, kPicVoiceGroup, kPicNoticeGroup, kPicConference})
    for (const bool general : {true, false}) {
      const bool editorGroups = !general && picture == kPicGroup;
      ConsoleTree tree;
      ExtLines ext;
      DecodeDsTreeFile(input, {&tree, &ext, general, editorGroups}, picture, format);
      const auto bytes = EncodeDsTreeFile(tree, ext.numbers);
      ConsoleTree again;
      ExtLines ext2;
      if (DecodeDsTreeFile(bytes, {&again, &ext2, general, editorGroups}, picture, kDsTreeFormat) !=
          again.count())
        std::abort();
      if (!sameTree(tree, again) || ext.numbers != ext2.numbers || ext.lines.size() != ext2.lines.size()) std::abort();
      if (EncodeDsTreeFile(again, ext2.numbers) != bytes) std::abort();
    }
  return 0;
}
