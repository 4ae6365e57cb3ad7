// The unit configuration file.
#include "devices/optical_path/juf11_file.h"

#include <algorithm>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/device_names.h"
#include "common/file_util.h"

namespace devices::jupath {

// Converts the unit configuration to and from its file image and moves that image to and from
// disk. loadJuf11 reads at most one image and leaves judging its content to decodeJuf11; saveJuf11
// builds the image with encodeJuf11 and writes it atomically. Failures come back as a Juf11Status,
// which juf11ErrorCaption turns into text.
Juf11Read decodeJuf11(std::span<const std::uint8_t> b) {
  Juf11Read r;
  if (b.size() < 4) {
    r.status = Juf11Status::ReadFailed;
    return r;
  }
  // Tested before the full length, so a 6-byte file with a foreign signature is WrongFormat, while
  // one with the right signature is ReadFailed.
  if (common::loadU32Le(b.data()) != kJuf11Signature) {
    r.status = Juf11Status::WrongFormat;
    return r;
  }
  if (b.size() < kJuf11Size) {
    r.status = Juf11Status::ReadFailed;
    return r;
  }
  r.config = decodeConfig(b.data() + 4);
  return r;
}

std::array<std::uint8_t, kJuf11Size> encodeJuf11(const OpticalPathConfig& c) {
  std::array<std::uint8_t, kJuf11Size> b{};
  common::storeU32Le(b.data(), kJuf11Signature);
  OpticalPathConfig saved = c;
  // Saved as 0 whatever the caller holds, so a reloaded configuration may differ under operator==,
  // which compares spare too.
  saved.spare = 0;
  const auto rec = encodeConfig(saved);
  std::copy(rec.begin(), rec.end(), b.begin() + 4);
  return b;
}

Juf11Read loadJuf11(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {Juf11Status::OpenFailed, {}};
  std::array<std::uint8_t, kJuf11Size> b{};
  const std::size_t got = std::fread(b.data(), 1, b.size(), f);
  std::fclose(f);
  // Passing only the bytes read makes a short file fail the length checks instead of being decoded
  // from the array's zero fill.
  return decodeJuf11(std::span<const std::uint8_t>(b.data(), got));
}

Juf11Status saveJuf11(const std::string& path, const OpticalPathConfig& c) {
  const auto b = encodeJuf11(c);
  std::string error;
  if (common::writeFileAtomic(path, std::span<const std::uint8_t>(b.data(), b.size()), &error)) return Juf11Status::Ok;
  // The status depends on the wording of the error text: only one starting with "cannot create"
  // gives CreateFailed.
  return error.rfind("cannot create", 0) == 0 ? Juf11Status::CreateFailed : Juf11Status::WriteFailed;
}

std::string juf11Name(const std::string& chosen) {
  return common::withDefaultExtension(chosen, ".juf");
}

std::string juf11ErrorCaption(Juf11Status s) {
  switch (s) {
    case Juf11Status::Ok: return {};
    case Juf11Status::OpenFailed: return " Ошибка открытия файла: ";
    case Juf11Status::ReadFailed: return " Ошибка чтения файла ";
    case Juf11Status::WrongFormat: return " Неверный формат файла ";
    case Juf11Status::CreateFailed: return " Ошибка создания файла: ";
    case Juf11Status::WriteFailed: return " Ошибка записи файла ";
  }
  return {};
}

}  // namespace devices::jupath
