// One student's record and its 76-byte image in the data file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kNameSize = 64;  // bytes of the name field, terminator included
inline constexpr std::size_t kMaxNameLength = kNameSize - 1;
inline constexpr std::size_t kSubjectCount = 5;
inline constexpr std::size_t kRecordSize = 76;  // bytes of one record in the data file

using Marks = std::array<int16_t, kSubjectCount>;

struct CStudent {
    std::array<char, kNameSize> name;  // NUL-terminated; bytes after the NUL carry no meaning
    Marks marks;                       // Sub1 to Sub5
    int16_t total;                     // 16-bit wrapping sum of the marks, worked out by the store
};

// The in-memory layout matches the file image on the hosts we build for, but records are
// still encoded field by field so that the file stays little-endian everywhere.
static_assert(sizeof(CStudent) == kRecordSize, "CStudent must stay a 76-byte record");

using RecordImage = std::array<unsigned char, kRecordSize>;

// The record's bytes as the data file holds them: name field, then marks and total, little-endian.
RecordImage EncodeRecord(const CStudent& student);
// The inverse of EncodeRecord.
CStudent DecodeRecord(const RecordImage& image);

// The name up to its first NUL, never past the 64-byte field.
std::string_view NameOf(const CStudent& student);
// Copies a name and its terminator into a record's field; the bytes behind the terminator
// stay as the slot held them. A longer name is cut so that it always fits.
void StoreName(CStudent& slot, std::string_view name);

// Sum of five marks in 16-bit two's-complement arithmetic.
int16_t WrappingTotal(const Marks& marks);
