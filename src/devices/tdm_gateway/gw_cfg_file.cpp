// The gateway's ".cfg" file.
#include "devices/tdm_gateway/gw_cfg_file.h"

#include <cstring>
#include <fstream>

#include <unistd.h>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace devices::gw {

namespace {
// The model's six files are packed behind a four-byte signature into one fixed-size image, and
// unpacked again. Encoding and decoding walk the same section order, so a change to it makes
// existing files load into the wrong sections. Loading and saving only add the disk access and map
// each failure to a GwCfgError, whose caption the error box shows.
constexpr int kCfgSectionOrder[6] = {6, 5, 4, 1, 3, 2};
}

const char* gwCfgErrorCaption(GwCfgError e) {
  switch (e) {
    case GwCfgError::Open: return " Ошибка открытия файла: ";
    case GwCfgError::Read: return " Ошибка чтения файла ";
    case GwCfgError::Format: return " Неверный формат файла ";
    case GwCfgError::Create: return " Ошибка создания файла: ";
    case GwCfgError::Write: return " Ошибка записи файла ";
    case GwCfgError::None: break;
  }
  return "";
}

std::vector<std::uint8_t> gwEncodeCfg(const GwModel& model) {
  std::vector<std::uint8_t> out(kCfgFileSize);
  common::storeU32Le(out.data(), kCfgSignature);
  std::size_t pos = 4;
  // The six images must total 2661 bytes, which with the signature gives kCfgFileSize. Nothing
  // here checks the sum.
  for (int f : kCfgSectionOrder) {
    const auto img = model.file(f);
    std::memcpy(out.data() + pos, img.data(), img.size());
    pos += img.size();
  }
  return out;
}

GwCfgError gwDecodeCfg(std::span<const std::uint8_t> bytes, GwModel& model) {
  if (bytes.size() < 4) return GwCfgError::Read;
  // The signature is tested before the full length, so a short file of another kind reports a
  // format error and a cut-off gateway file a read error.
  if (common::loadU32Le(bytes.data()) != kCfgSignature) return GwCfgError::Format;
  if (bytes.size() < kCfgFileSize) return GwCfgError::Read;
  std::size_t pos = 4;
  for (int f : kCfgSectionOrder) {
    auto img = model.file(f);
    std::memcpy(img.data(), bytes.data() + pos, img.size());
    pos += img.size();
  }
  return GwCfgError::None;
}

GwCfgError gwLoadCfg(const std::string& path, GwModel& model) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return GwCfgError::Open;
  std::vector<std::uint8_t> bytes(kCfgFileSize);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // Shrinking to the bytes really read lets gwDecodeCfg notice a short file. Bytes beyond
  // kCfgFileSize are not read.
  bytes.resize(std::size_t(in.gcount()));
  return gwDecodeCfg(bytes, model);
}

GwCfgError gwSaveCfg(const std::string& path, const GwModel& model) {
  // A folder that cannot take a new file reports the creation error, anything later the write error.
  const auto slash = path.rfind('/');
  // "a.cfg" gives ".", "/a.cfg" gives "/" and "/x/a.cfg" gives "/x".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (::access(folder.c_str(), W_OK) != 0) return GwCfgError::Create;
  const auto bytes = gwEncodeCfg(model);
  return common::writeFileAtomic(path, bytes) ? GwCfgError::None : GwCfgError::Write;
}

}  // namespace devices::gw
