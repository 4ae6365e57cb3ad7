// Fuzz target: a ".yq2" ЯЧ-32 configuration file as the configuration window opens it, then everything the
// windows do with an image that came from outside: the pair summary, the pair group rules, the channel
// recalculation and mask copy, the E1 cross-connect decode, texts, hints, actions, encode and export. The file
// and the cross-connect editor's state must come back the same once written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "devices/shdsl_e1_board/yq32_config_image.h"
#include "devices/shdsl_e1_board/yq32_e1_sections.h"
#include "devices/shdsl_e1_board/yq32_pair_rules.h"

using namespace devices::yq32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto img = std::make_unique<ConfigImage>();
  if (decodeYq2(std::span<const std::uint8_t>(data, size), *img)) {
    // A file that opens is saved as it stands and opens the same.
    const auto file = encodeYq2(*img);
    auto back = std::make_unique<ConfigImage>();
    if (!decodeYq2(file, *back) || *back != *img) std::abort();
  } else {
    // Not a file of the right size: take the bytes as an image anyway (as a board could send them).
    if (size) std::memcpy(img->data(), data, std::min(size, img->size()));
  }
  for (int r = 0; r < 8; ++r) (void)pairSummary(pairRecord(*img, r));
  for (int tag = 1; tag <= 7; tag += 2) {
    Yq32PairRules rules;
    std::array<int, 4> sizes{};
    for (int k = 0; k < 4; ++k) sizes[std::size_t(k)] = sectionChannels(*img, firstSectionOfTag(tag) + k);
    rules.load(tag, pairRecord(*img, tag), pairRecord(*img, tag - 1), sizes);
    rules.clickSource(0, 0, true);
    rules.plus(1, 0);
    rules.setCompatibility(!rules.compatibility());
    (void)rules.build();
  }
  recalculatePairChannels(*img);
  copyTimeslotMasks(*img);

  auto sections = std::make_unique<std::array<E1SectionBytes, kE1Streams>>();
  auto block = std::make_unique<PhoneBlockBytes>();
  for (int s = 0; s < kE1Streams; ++s)
    std::memcpy((*sections)[std::size_t(s)].data(), img->data() + kE1Base + std::size_t(s) * kE1SectionSize,
                kE1SectionSize);
  std::memcpy(block->data(), img->data() + kPhoneBase, kPhoneBlockSize);
  auto m = std::make_unique<Yq32E1Model>();
  m->decode(*sections, *block);
  // The editor's state written back reads back to the same state: encoding it again gives the same bytes.
  auto encodedOnce = [](const Yq32E1Model& model) {
    auto out = std::make_unique<std::pair<std::array<E1SectionBytes, kE1Streams>, PhoneBlockBytes>>();
    model.encode(out->first, out->second);
    return out;
  };
  {
    const auto first = encodedOnce(*m);
    auto again = std::make_unique<Yq32E1Model>();
    again->decode(first->first, first->second);
    const auto second = encodedOnce(*again);
    if (first->first != second->first || first->second != second->second) std::abort();
  }
  for (int s = 1; s <= kE1Streams; ++s) {
    (void)m->headerHint(s);
    for (int t = 0; t < kE1Slots; ++t) {
      (void)m->cellText(s, t);
      (void)m->cellHint(s, t);
    }
  }
  (void)m->exportTables("x", {1, 2, 3, 4});
  m->disableChannel(1 + (size ? data[0] : 0) % 20, 2);
  m->connect(3, 1, 18, 1);
  m->pairStreams(2, 19, 1);
  m->encode(*sections, *block);
  return 0;
}
