// A zip archive opened on bytes that stay in memory, its parts read whole within the bounds that
// formats/Workbook.h sets. The sizes the archive claims are not trusted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct zip;  // libzip's archive, zip_t

namespace formats {

class ZipArchive {
  public:
    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    // Opens the archive in `bytes`, which outlive it; false with the problem said.
    bool Open(std::string_view bytes, std::string& problem);
    // Opens the archive in the file open on `fd`, which it then owns: its parts are read from
    // the file as they are needed. False with the problem said, and `fd` left open.
    bool OpenFile(int fd, std::string& problem);
    // Part names are found in any case, as Office Open XML has them.
    bool Has(const std::string& name) const;
    // The part `name` unpacked, or nullopt with the problem said.
    std::optional<std::string> Read(const std::string& name, std::string& problem);

  private:
    static std::string TooBig(const std::string& name);

    struct zip* zip_ = nullptr;
    std::size_t unpacked_ = 0;  // bytes of the parts read so far
};

}  // namespace formats
