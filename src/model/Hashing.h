#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace nalvo::model {

// Mixes the hash of one value into a running seed (boost-style combine with a
// 64-bit constant). Hashes are never stored, so the exact mix may change.
template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashCombine(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value());
    if (value) {
        hashCombine(seed, *value);
    }
}

template <typename T>
void hashCombine(std::size_t& seed, const std::vector<T>& values) {
    hashCombine(seed, values.size());
    for (const auto& value : values) {
        hashCombine(seed, value);
    }
}

template <typename... Ts>
std::size_t hashValues(const Ts&... values) {
    std::size_t seed = 0;
    (hashCombine(seed, values), ...);
    return seed;
}

}  // namespace nalvo::model
