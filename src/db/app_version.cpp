/*
 * Holds a version's numbers and names and compares versions from the first number on; AtLeast
 * builds a temporary version from its four arguments and reuses the same operators.
 */
#include "db/app_version.h"

namespace db {
namespace {
int32_t At(const std::vector<int32_t>& v, size_t i) { return i < v.size() ? v[i] : 0; }
}  // namespace

AppVersion::AppVersion(std::vector<int32_t> numbers, std::vector<std::string> names)
    : numbers_(std::move(numbers)), names_(std::move(names)) {}

void AppVersion::Set(std::vector<int32_t> numbers, std::vector<std::string> names) {
    numbers_ = std::move(numbers);
    names_ = std::move(names);
}

bool AppVersion::operator==(const AppVersion& other) const {
    for (size_t i = 0; i < numbers_.size(); ++i)
        if (numbers_[i] != At(other.numbers_, i)) return false;
    return true;
}

bool AppVersion::operator>(const AppVersion& other) const {
    // The first differing pair decides: {12, 2} against {12, 1, 9} stops at 2 > 1, so the 9 is not
    // read.
    for (size_t i = 0; i < numbers_.size(); ++i)
        if (numbers_[i] != At(other.numbers_, i)) return numbers_[i] > At(other.numbers_, i);
    return false;
}

bool AppVersion::AtLeast(int32_t a, int32_t b, int32_t c, int32_t d) const {
    return numbers_.size() >= 4 && *this >= AppVersion({a, b, c, d});
}

}  // namespace db
