// The unit configuration file (".juf", 11 bytes): the little-endian signature 0xEC89DA1C and the 7-byte
// record. Saved through a temporary file and a rename, so a failed write leaves the old file in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "devices/optical_path/path_codec.h"

namespace devices::jupath {

constexpr std::uint32_t kJuf11Signature = 0xEC89DA1C;
constexpr std::size_t kJuf11Size = 11;

enum class Juf11Status { Ok, OpenFailed, ReadFailed, WrongFormat, CreateFailed, WriteFailed };

struct Juf11Read {
  Juf11Status status = Juf11Status::Ok;
  OpticalPathConfig config;
};

// The bytes of a file; bytes after the eleventh are not read.
Juf11Read decodeJuf11(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kJuf11Size> encodeJuf11(const OpticalPathConfig& c);

Juf11Read loadJuf11(const std::string& path);
Juf11Status saveJuf11(const std::string& path, const OpticalPathConfig& c);

// ".juf" appended when the file's own name holds no dot (a dot in a folder name is no extension).
std::string juf11Name(const std::string& chosen);
// The caption of the error box of a status (UTF-8); empty for Ok.
std::string juf11ErrorCaption(Juf11Status s);

}  // namespace devices::jupath
