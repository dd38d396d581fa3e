#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// Pictures whose headers promise more than any mail needs, made in a few bytes,
// and a way to see whether reading them allocated what they promise.
namespace nalvo::test {

inline std::uint32_t pngChunkCRC(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A 1 x 1 PNG whose header claims another size (with a valid checksum): a reader
// that trusts the header allocates the whole claimed picture before it finds the
// data missing.
inline std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1);
    gdk_pixbuf_fill(pixbuf, 0xc83232ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string bytes(buffer, size);
    g_free(buffer);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int index = 0; index < 4; ++index) bytes[at + index] = static_cast<char>(value >> (24 - 8 * index));
    };
    put32(16, width);  // IHDR data starts after the signature, length and type
    put32(20, height);
    put32(29, pngChunkCRC(std::string_view(bytes).substr(12, 17)));
    return bytes;
}

// An SVG drawing of the size: a hundred bytes that draw as many pixels as asked.
inline std::string svgOfSize(int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + w + R"(" height=")" + h + R"("><rect width=")" +
           w + R"(" height=")" + h + R"(" fill="red"/></svg>)";
}

// The largest single heap block asked for, on any thread, while the object lives.
// Only the sanitizer builds (the test build) can tell; `available()` says so.
class LargestAllocation {
public:
    LargestAllocation() {
        install();
        largest().store(0);
        armed().store(true);
    }
    ~LargestAllocation() { armed().store(false); }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    std::size_t bytes() const { return largest().load(); }
    static bool available() { return install(); }

private:
    static std::atomic<std::size_t>& largest() {
        static std::atomic<std::size_t> value{0};
        return value;
    }
    static std::atomic<bool>& armed() {
        static std::atomic<bool> value{false};
        return value;
    }
    static void onMalloc(const volatile void*, std::size_t size) {
        if (!armed().load(std::memory_order_relaxed)) return;
        std::size_t seen = largest().load(std::memory_order_relaxed);
        while (size > seen && !largest().compare_exchange_weak(seen, size)) {
        }
    }
    static void onFree(const volatile void*) {}
    static bool install() {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        return installed;
#else
        return false;
#endif
    }
};

}  // namespace nalvo::test
