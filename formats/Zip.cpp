// The zip archive read with libzip, on bytes that stay in memory.
#include "formats/Zip.h"

#include <zip.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/Workbook.h"
#include "formats/WorkbookWords.h"

namespace formats {

namespace {

constexpr std::size_t kReadChunk = 65536;

}  // namespace

ZipArchive::~ZipArchive() {
    if (zip_ != nullptr) zip_discard(zip_);
}

bool ZipArchive::Open(std::string_view bytes, std::string& problem) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source != nullptr) {
        // Not ZIP_CHECKCONS: it also compares each local header's time with the directory's,
        // which some spreadsheets' saves leave 2 seconds apart, and which unzip, Python's zipfile
        // and LibreOffice pass over. What guards against a crafted archive stays: the
        // directory's offsets are checked as it is opened, each part's CRC as it is read, and
        // what it unpacks to is counted here, whatever the archive claims.
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (zip_ == nullptr) zip_source_free(source);
    }
    if (zip_ == nullptr) {
        problem = std::string("not a zip archive that can be read: ") + zip_error_strerror(&error);
    }
    zip_error_fini(&error);
    return zip_ != nullptr;
}

bool ZipArchive::OpenFile(int fd, std::string& problem) {
    int error = 0;
    zip_ = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (zip_ == nullptr) {
        zip_error_t said;
        zip_error_init_with_code(&said, error);
        problem = std::string("not a zip archive that can be read: ") + zip_error_strerror(&said);
        zip_error_fini(&said);
    }
    return zip_ != nullptr;
}

bool ZipArchive::Has(const std::string& name) const {
    return zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::optional<std::string> ZipArchive::Read(const std::string& name, std::string& problem) {
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) {
        problem = "its part " + Quoted(name) + " is missing";
        return std::nullopt;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip_, at, 0, &stat) != 0) {
        problem = Quoted(name) + ": " + zip_strerror(zip_);
        return std::nullopt;
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kMaxPartBytes) {
        problem = TooBig(name);
        return std::nullopt;
    }
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip_, at, 0),
                                                                  &zip_fclose);
    if (file == nullptr) {
        problem = Quoted(name) + ": " + zip_strerror(zip_);
        return std::nullopt;
    }
    std::string text;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
        if (n < 0) {
            problem = Quoted(name) + ": " + zip_file_strerror(file.get());
            return std::nullopt;
        }
        if (n == 0) break;
        const auto size = static_cast<std::size_t>(n);
        // The size the archive claims is not trusted: the bytes are counted as they come.
        if (text.size() + size > kMaxPartBytes) {
            problem = TooBig(name);
            return std::nullopt;
        }
        if (unpacked_ + text.size() + size > kMaxUnpackedBytes) {
            problem = "its parts unpack to more than " + MiB(kMaxUnpackedBytes) +
                      ", far more than a class list (a zip bomb?)";
            return std::nullopt;
        }
        text.append(chunk.data(), size);
    }
    unpacked_ += text.size();
    return text;
}

std::string ZipArchive::TooBig(const std::string& name) {
    return "its part " + Quoted(name) + " unpacks to more than " + MiB(kMaxPartBytes) +
           ", far more than a class list (a zip bomb?)";
}

}  // namespace formats
