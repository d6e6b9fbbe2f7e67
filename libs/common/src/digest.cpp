/*
 * Computes SHA-1 through OpenSSL, as lowercase hex text, and CRC-32 through zlib, as a number.
 */
#include "zelvo/common/digest.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <memory>

#include "zelvo/common/fatal.hpp"

namespace zelvo::digest {

std::string sha1_hex(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    // The steps run in order and stop at the first failure, which ends the process, so a caller
    // never receives a partial digest.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), md.data(), &len) != 1 || len != 20) {
        fatal("SHA-1 digest failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(40);
    for (unsigned int i = 0; i < len; ++i) {
        // High nibble first: 0xA9 becomes 'a', then '9'.
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // crc32_z takes a size_t length, so large inputs are not cut to 32 bits.
    return static_cast<std::uint32_t>(::crc32_z(0L, bytes.data(), bytes.size()));
}

}  // namespace zelvo::digest
