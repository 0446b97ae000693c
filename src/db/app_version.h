#pragma once
// A server version as a list of numbers (major first), each with a name.

#include <cstdint>
#include <string>
#include <vector>

namespace db {

class AppVersion {
public:
    AppVersion() = default;
    AppVersion(std::vector<int32_t> numbers, std::vector<std::string> names = {});

    const std::vector<int32_t>& Numbers() const { return numbers_; }
    const std::vector<std::string>& Names() const { return names_; }
    void Set(std::vector<int32_t> numbers, std::vector<std::string> names);

    // Compared number by number over this version's count of numbers (a missing number of the
    // other version reads as 0).
    bool operator==(const AppVersion& other) const;
    bool operator>(const AppVersion& other) const;
    bool operator>=(const AppVersion& other) const { return *this == other || *this > other; }
    bool operator<=(const AppVersion& other) const { return *this == other || !(*this > other); }

    // True when there are at least four numbers and they are at least a.b.c.d.
    bool AtLeast(int32_t a, int32_t b, int32_t c, int32_t d) const;

private:
    std::vector<int32_t> numbers_;
    std::vector<std::string> names_;
};

}  // namespace db
