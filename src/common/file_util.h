// Whole-file reads and crash-safe writes (temporary file, then rename).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace common {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path);

// Writes the bytes to a temporary file beside `path` (created with `mode`), flushes it and renames it over
// `path`. On failure the old file stays as it was, the temporary file is removed and `error` says why.
bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> data, std::string* error = nullptr,
                     unsigned mode = 0644);
bool writeFileAtomic(const std::string& path, const std::string& data, std::string* error = nullptr,
                     unsigned mode = 0644);

bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool makeDirs(const std::string& path, unsigned mode = 0755);
// "a/b" joined with '/'; an empty part is skipped.
std::string joinPath(const std::string& a, const std::string& b);
// `path` with `extension` (".juf") appended when the file's own name holds no dot; a dot in a folder name
// is no extension.
std::string withDefaultExtension(const std::string& path, const std::string& extension);

}  // namespace common
