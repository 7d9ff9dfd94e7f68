#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace testsupport {

// The CRC-32 register after feeding bytes, without the final complement.
inline std::uint32_t CrcRegister(const std::string& bytes, std::uint32_t reg = 0xFFFFFFFFu) {
    for (unsigned char b : bytes) {
        reg ^= b;
        for (int k = 0; k < 8; ++k)
            reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
    return reg;
}

// Two different contents of equal length with the same CRC-32. Feeding four
// bytes p maps the register r to L(r ^ p) with L linear and invertible, so
// a + 0000 and b + (ra ^ rb) end in the same register.
inline std::pair<std::string, std::string> CrcCollision(const std::string& a,
                                                        const std::string& b) {
    const std::uint32_t x = CrcRegister(a) ^ CrcRegister(b);
    std::string tail;
    for (int i = 0; i < 4; ++i)
        tail.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
    return {a + std::string(4, '\0'), b + tail};
}

} // namespace testsupport
