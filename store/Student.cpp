/*
 * Turns a student record into the bytes the data file holds and back, and stores names and totals
 * by the record's rules. Encoding and decoding share the offsets below, so a change of layout has
 * to reach both and the files already written.
 */
#include "store/Student.h"

#include <algorithm>
#include <cstring>

namespace {

// 64 bytes of name put the marks at 64 and the total at 74, which ends the record at 76.
constexpr std::size_t kMarksOffset = kNameSize;
constexpr std::size_t kTotalOffset = kMarksOffset + 2 * kSubjectCount;

// Works on the unsigned bits, so a negative mark keeps its pattern: -2 is 0xFFFE, stored as FE,
// then FF.
void PutLittleEndian(RecordImage& image, std::size_t offset, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    image[offset] = static_cast<unsigned char>(bits & 0xFFU);
    image[offset + 1] = static_cast<unsigned char>(bits >> 8U);
}

int16_t GetLittleEndian(const RecordImage& image, std::size_t offset) {
    const auto bits = static_cast<uint16_t>(image[offset] | (image[offset + 1] << 8U));
    return static_cast<int16_t>(bits);
}

}  // namespace

RecordImage EncodeRecord(const CStudent& student) {
    RecordImage image{};
    std::memcpy(image.data(), student.name.data(), kNameSize);
    for (std::size_t i = 0; i < kSubjectCount; ++i) {
        PutLittleEndian(image, kMarksOffset + 2 * i, student.marks[i]);
    }
    PutLittleEndian(image, kTotalOffset, student.total);
    return image;
}

CStudent DecodeRecord(const RecordImage& image) {
    CStudent student{};
    std::memcpy(student.name.data(), image.data(), kNameSize);
    for (std::size_t i = 0; i < kSubjectCount; ++i) {
        student.marks[i] = GetLittleEndian(image, kMarksOffset + 2 * i);
    }
    student.total = GetLittleEndian(image, kTotalOffset);
    return student;
}

// The view points into `student`, so it must not outlive that record.
std::string_view NameOf(const CStudent& student) {
    const char* data = student.name.data();
    const auto* end = static_cast<const char*>(std::memchr(data, '\0', kNameSize));
    return {data, end != nullptr ? static_cast<std::size_t>(end - data) : kNameSize};
}

void StoreName(CStudent& slot, std::string_view name) {
    const std::size_t length = std::min(name.size(), kMaxNameLength);
    std::memcpy(slot.name.data(), name.data(), length);
    slot.name[length] = '\0';
}

int16_t WrappingTotal(const Marks& marks) {
    uint16_t sum = 0;
    // Unsigned arithmetic wraps by definition where signed overflow would not: 32767 and 1 give
    // 0x8000, returned as -32768.
    for (const int16_t mark : marks) sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(mark));
    return static_cast<int16_t>(sum);
}
