/*
 * Decodes a JPEG, or the first frame of a GIF, into a new pixbuf, asking a callback between rows
 * whether to go on. The JPEG half drives libjpeg, whose failures and interruptions share one exit:
 * a longjmp back into the function that called setjmp, which frees what it holds. The GIF half
 * walks the file's blocks itself and unpacks the LZW codes by hand. Damaged GIF image data ends
 * the drawing early but still gives a canvas, while an interruption before the last row gives
 * null.
 */
#include "model/PictureDecoders.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>

namespace nalvo::model::detail {

namespace {

// The JPEG library reports a failure by calling error_exit, which must not return:
// it jumps back to decodeJPEG. Nothing between there and here owns anything.
struct JPEGFailure {
    // Must stay the first member: the library knows only the address of the manager, and
    // jpegFailed casts that address back to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

struct JPEGProgress {
    // First member for the same reason as in JPEGFailure: jpegProgress casts its address back to
    // the whole struct.
    jpeg_progress_mgr manager;
    const std::function<bool()>* interrupted;
};

[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JPEGFailure*>(info->err)->jump, 1); }

// Warnings about damaged data are of no use to anyone reading mail.
void jpegQuiet(j_common_ptr) {}

// Called by the library between rows, also while it reads the scans of a progressive
// picture before the first row comes out.
void jpegProgress(j_common_ptr info) {
    if ((*reinterpret_cast<JPEGProgress*>(info->progress)->interrupted)()) jpegFailed(info);
}

// The orientation tag (1 to 8) of the first EXIF segment; 0 when there is none.
int exifOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        // Other kinds of data may use the same marker, so the signature is compared too. The 14
        // bytes asked for are the signature (6) and the TIFF header (8), which keeps the header
        // reads below in range.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 + 8 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        const std::uint8_t* tiff = marker->data + 6;
        const std::size_t size = marker->data_length - 6;
        bool bigEndian = false;
        if (tiff[0] == 'M' && tiff[1] == 'M') {
            bigEndian = true;
        } else if (tiff[0] != 'I' || tiff[1] != 'I') {
            continue;
        }
        // Neither reader checks bounds; a caller must know that the two or four bytes at the
        // offset exist.
        const auto u16 = [&](std::size_t at) -> std::uint32_t {
            return bigEndian ? (std::uint32_t(tiff[at]) << 8) | tiff[at + 1] : tiff[at] | (std::uint32_t(tiff[at + 1]) << 8);
        };
        const auto u32 = [&](std::size_t at) -> std::uint32_t {
            return bigEndian ? (u16(at) << 16) | u16(at + 2) : u16(at) | (u16(at + 2) << 16);
        };
        const std::size_t directory = u32(4);
        // The offset comes from the file. It is compared with the size before the subtraction,
        // which would otherwise wrap around, and two bytes must remain for the entry count.
        if (u16(2) != 42 || directory > size || size - directory < 2) continue;
        const std::uint32_t entries = u16(directory);
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            // Entries are 12 bytes each after the two-byte count: with the directory at 8, entry 1
            // starts at 8 + 2 + 12 = 22.
            const std::size_t at = directory + 2 + std::size_t(entry) * 12;
            if (at + 12 > size) break;
            // An entry is tag, type, count and value. A 16-bit value (type 3) sits in the first
            // two bytes of the value field, hence offset 8 in either byte order.
            if (u16(at) == 0x0112 && u16(at + 2) == 3) {
                const std::uint32_t value = u16(at + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
            }
        }
        return 0;
    }
    return 0;
}

}  // namespace

GdkPixbuf* decodeJPEG(std::span<const std::uint8_t> bytes, int width, int height,
                      const std::function<bool()>& interrupted) {
    jpeg_decompress_struct info{};
    JPEGFailure failure{};
    JPEGProgress progress{};
    // Set after the jump point and read after a jump: volatile, as setjmp asks.
    GdkPixbuf* volatile picture = nullptr;
    std::uint8_t* volatile inkRow = nullptr;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.output_message = jpegQuiet;
    // Must be set before the first library call that can fail. A later jump arrives here as a
    // second return from setjmp, with either pointer possibly still null; g_free accepts that,
    // g_object_unref does not.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        g_free(inkRow);
        if (picture) g_object_unref(picture);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // Installed after the create call, which clears the struct apart from its error manager and
    // client data.
    progress.manager.progress_monitor = jpegProgress;
    progress.interrupted = &interrupted;
    info.progress = &progress.manager;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Has to be asked for before the header is read; otherwise the library drops the segment and
    // exifOrientation finds nothing.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const int orientation = exifOrientation(info);
    // The library turns YCCK into CMYK but neither of them into RGB, so ink pictures are taken as
    // CMYK and converted row by row below.
    const bool ink = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = ink ? JCS_CMYK : JCS_RGB;
    // The smallest scale the library decodes at that still fills the size asked for.
    info.scale_num = 1;
    // For a 4000 x 3000 picture and a wanted 900 x 700, 1/2 gives 2000 x 1500, 1/4 gives 1000 x
    // 750 and 1/8 gives 500 x 375, which is too small, so the scale steps back to 1/4. A picture
    // already smaller than asked for stays at 1/1.
    for (unsigned denominator = 2; denominator <= 8; denominator *= 2) {
        info.scale_denom = denominator;
        jpeg_calc_output_dimensions(&info);
        if (static_cast<int>(info.output_width) < width || static_cast<int>(info.output_height) < height) {
            info.scale_denom = denominator / 2;
            break;
        }
    }
    jpeg_calc_output_dimensions(&info);
    jpeg_start_decompress(&info);
    picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(info.output_width),
                             static_cast<int>(info.output_height));
    // Takes the same exit as a library failure, so the cleanup is written once.
    if (!picture) jpegFailed(reinterpret_cast<j_common_ptr>(&info));
    if (orientation > 1) {
        // The value is a single digit, 2 to 8. The pixels are not turned here; that is left to
        // whoever reads the option.
        char tag[2] = {static_cast<char>('0' + orientation), '\0'};
        gdk_pixbuf_set_option(picture, "orientation", tag);
    }
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(picture));
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    if (ink) {
        inkRow = static_cast<std::uint8_t*>(g_try_malloc(std::size_t(info.output_width) * 4));
        if (!inkRow) jpegFailed(reinterpret_cast<j_common_ptr>(&info));
    }
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which moves output_scanline on by one.
        guchar* row = pixels + stride * info.output_scanline;
        JSAMPROW target = ink ? inkRow : row;
        if (jpeg_read_scanlines(&info, &target, 1) != 1) break;
        if (!ink) continue;
        // As the picture loader reads ink: Adobe's files store it inverted.
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
            const std::uint32_t c = inkRow[4 * x], m = inkRow[4 * x + 1], y = inkRow[4 * x + 2], k = inkRow[4 * x + 3];
            // Inverted ink holds 255 for none: k = 255, c = 128 gives red 128. In the plain form
            // the same colour is k = 0, c = 127, giving 255 * 128 / 255 = 128.
            if (info.saw_Adobe_marker) {
                row[3 * x] = static_cast<guchar>(k * c / 255);
                row[3 * x + 1] = static_cast<guchar>(k * m / 255);
                row[3 * x + 2] = static_cast<guchar>(k * y / 255);
            } else {
                row[3 * x] = static_cast<guchar>((255 - k) * (255 - c) / 255);
                row[3 * x + 1] = static_cast<guchar>((255 - k) * (255 - m) / 255);
                row[3 * x + 2] = static_cast<guchar>((255 - k) * (255 - y) / 255);
            }
        }
    }
    // Whatever follows the last row (more scans, trailing bytes) is not read.
    jpeg_destroy_decompress(&info);
    g_free(inkRow);
    return picture;
}

int jpegOrientation(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct info{};
    JPEGFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.output_message = jpegQuiet;
    // Only the library's own object needs releasing here, as this function allocates nothing else.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return 1;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const int orientation = exifOrientation(info);
    jpeg_destroy_decompress(&info);
    return orientation > 0 ? orientation : 1;
}

GdkPixbuf* decodeGIFFirstFrame(std::span<const std::uint8_t> bytes, const std::function<bool()>& interrupted) {
    const std::size_t size = bytes.size();
    // Six bytes of signature and seven of screen descriptor; the fixed offsets read below lie
    // within these 13.
    if (size < 13 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return nullptr;
    const auto le16 = [&](std::size_t at) { return int(bytes[at]) | (int(bytes[at + 1]) << 8); };
    const int width = le16(6);
    const int height = le16(8);
    if (width <= 0 || height <= 0) return nullptr;
    // The low three bits give the size as a power of two: 0 means 2 colours, 7 means 256.
    const auto tableSize = [](std::uint8_t packed) -> std::size_t { return std::size_t(1) << ((packed & 7) + 1); };
    const std::uint8_t* colours = nullptr;
    std::size_t colourCount = 0;
    std::size_t at = 13;
    // The table may run past the end of a cut file. Nothing reads through the pointer until the
    // check after the image descriptor.
    if (bytes[10] & 0x80) {
        colours = bytes.data() + 13;
        colourCount = tableSize(bytes[10]);
        at += 3 * colourCount;
    }
    // Each sub-block is a length byte and that many bytes, ended by a zero length. The result can
    // lie beyond the end, so the caller compares it with the size before reading.
    const auto skipSubBlocks = [&](std::size_t from) {
        while (from < size) {
            const std::size_t count = bytes[from++];
            if (count == 0) break;
            from += count;
        }
        return from;
    };
    int transparent = -1;
    // Skips extensions (0x21) until the first image descriptor (0x2C). Anything else, the trailer
    // included, means there is no frame to decode. When several graphic control extensions come
    // first, the last one counts.
    for (;;) {
        if (at >= size) return nullptr;
        if (bytes[at] == 0x2C) break;
        if (bytes[at] != 0x21 || at + 2 >= size) return nullptr;
        // A graphic control extension says which colour of the next image is see-through.
        if (bytes[at + 1] == 0xF9 && bytes[at + 2] >= 4 && at + 6 < size)
            transparent = (bytes[at + 3] & 1) ? bytes[at + 6] : -1;
        at = skipSubBlocks(at + 2);
    }
    if (at + 10 > size) return nullptr;
    const int left = le16(at + 1);
    const int top = le16(at + 3);
    const int frameWidth = le16(at + 5);
    const int frameHeight = le16(at + 7);
    const std::uint8_t frameFlags = bytes[at + 9];
    at += 10;
    // The frame's own table replaces the shared one.
    if (frameFlags & 0x80) {
        colours = bytes.data() + at;
        colourCount = tableSize(frameFlags);
        at += 3 * colourCount;
    }
    // Covers whichever table is in use, before its colours are read.
    if (at >= size || (colours && colours + 3 * colourCount > bytes.data() + size)) return nullptr;
    // The limit of 8 keeps every plain index below 256, the size of the colour table built below.
    const int minimumCodeSize = bytes[at++];
    if (minimumCodeSize < 1 || minimumCodeSize > 8) return nullptr;

    // Zeroed memory comes from the system as it is touched: a small frame on a large
    // canvas costs little.
    const auto stride = static_cast<std::size_t>(width) * 4;
    auto* pixels = static_cast<guchar*>(g_try_malloc0_n(static_cast<gsize>(height), stride));
    if (!pixels) return nullptr;
    GdkPixbuf* canvas = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, width, height,
                                                 static_cast<int>(stride),
                                                 [](guchar* data, gpointer) { g_free(data); }, nullptr);
    // The pixbuf frees the memory through its callback only once it exists; until then it has to
    // be freed here.
    if (!canvas) {
        g_free(pixels);
        return nullptr;
    }
    if (frameWidth <= 0 || frameHeight <= 0) return canvas;

    // The image data: sub-blocks of up to 255 bytes, read a byte at a time.
    std::size_t blockLeft = 0;
    // Gives -1 at the closing zero-length block or at the end of the bytes. The count left in the
    // block outlives the call, so a code may straddle two sub-blocks.
    const auto nextByte = [&]() -> int {
        if (blockLeft == 0) {
            if (at >= size || bytes[at] == 0) return -1;
            blockLeft = bytes[at++];
        }
        if (at >= size) return -1;
        --blockLeft;
        return bytes[at++];
    };

    // Rows in the order the image stores them: an interlaced image in four passes.
    constexpr int passStart[4] = {0, 4, 2, 1};
    constexpr int passStep[4] = {8, 8, 4, 2};
    const bool interlaced = (frameFlags & 0x40) != 0;
    int pass = 0;
    int frameRow = 0;
    int rowsDone = 0;
    int x = 0;
    guchar* rowPixels = nullptr;
    const auto startRow = [&] {
        // A frame may reach past the canvas. Its rows outside are still decoded, to keep the code
        // stream in step, but not drawn.
        const int y = top + frameRow;
        rowPixels = (y >= 0 && y < height) ? pixels + stride * static_cast<std::size_t>(y) : nullptr;
    };
    startRow();
    // Each index as the four bytes of its pixel; one missing from the table is black.
    std::array<std::uint32_t, 256> opaque{};
    for (std::size_t index = 0; index < opaque.size(); ++index) {
        // The index test comes before the table is touched, as there may be no table at all.
        // Copying bytes rather than shifting keeps the order red, green, blue, alpha in memory on
        // any machine.
        const std::uint8_t pixel[4] = {index < colourCount ? colours[3 * index] : std::uint8_t(0),
                                       index < colourCount ? colours[3 * index + 1] : std::uint8_t(0),
                                       index < colourCount ? colours[3 * index + 2] : std::uint8_t(0), 255};
        std::memcpy(&opaque[index], pixel, 4);
    }
    // Draws one index and moves on; false tells the decoding loop to stop, after the last row or
    // on an interruption, which is asked about once per row.
    const auto put = [&](int index) {
        const int canvasX = left + x;
        // The canvas rows are whole pixels of four bytes, each four-byte aligned.
        if (rowPixels && canvasX < width && index != transparent)
            reinterpret_cast<std::uint32_t*>(rowPixels)[canvasX] = opaque[index];
        if (++x < frameWidth) return true;
        x = 0;
        ++rowsDone;
        if (rowsDone >= frameHeight) return false;
        // Ten interlaced rows arrive as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. The loop
        // below passes over passes that a short frame lacks: with two rows, row 0 is followed
        // directly by row 1 of the last pass.
        frameRow += interlaced ? passStep[pass] : 1;
        while (interlaced && frameRow >= frameHeight && pass < 3) frameRow = passStart[++pass];
        startRow();
        return !interrupted();
    };

    // With a minimum size of 8, indices are 0 to 255, clear is 256, end is 257, the first free
    // entry is 258 and codes start at 9 bits.
    const int clearCode = 1 << minimumCodeSize;
    const int endCode = clearCode + 1;
    std::array<std::uint16_t, 4096> prefix{};
    std::array<std::uint8_t, 4096> suffix{};
    std::array<std::uint8_t, 4097> stack{};
    int codeSize = minimumCodeSize + 1;
    int next = clearCode + 2;
    int previous = -1;
    int first = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    bool more = !interrupted();
    while (more) {
        while (bitCount < codeSize) {
            const int byte = nextByte();
            if (byte < 0) {
                more = false;
                break;
            }
            // Codes are packed from the lowest bit up: a 9-bit code is the first byte plus the
            // lowest bit of the second as its top bit. At most 11 bits wait when a byte is added,
            // so 32 are ample.
            bits |= std::uint32_t(byte) << bitCount;
            bitCount += 8;
        }
        if (!more) break;
        int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clearCode) {
            codeSize = minimumCodeSize + 1;
            next = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode) break;
        // The first code after a clear has no predecessor to extend, so it is drawn without adding
        // an entry.
        if (previous < 0) {
            if (code >= clearCode) break;  // damaged: the rest stays see-through
            first = code;
            previous = code;
            more = put(code);
            continue;
        }
        if (code > next) break;
        const int read = code;
        std::size_t depth = 0;
        // The code names the entry this very step will add: the previous string plus its own first
        // index. With 8-bit indices, 5 5 5 can arrive as 5, 258; at 258 the stack takes 5, then
        // the previous string 5, and both are drawn.
        if (code == next) {
            stack[depth++] = static_cast<std::uint8_t>(first);
            code = previous;
        }
        // Every entry's prefix is an earlier code, so this ends within the table.
        while (code >= clearCode) {
            stack[depth++] = suffix[code];
            code = prefix[code];
        }
        // The walk yields a string from its end to its start, so the last index found is its
        // first; the stack turns the order round.
        first = code;
        stack[depth++] = static_cast<std::uint8_t>(first);
        while (depth > 0 && more) more = put(stack[--depth]);
        // A full table takes no more entries, and codes stay at 12 bits until a clear.
        if (next < 4096) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = static_cast<std::uint8_t>(first);
            ++next;
            // Once entry 511 is added, next is 512 and the following code is read with 10 bits.
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        previous = read;
    }
    // Tells an interruption from damaged or cut data, whose rows so far are kept. A frame with all
    // its rows done is returned even if the callback now says stop.
    if (rowsDone < frameHeight && interrupted()) {
        g_object_unref(canvas);
        return nullptr;
    }
    return canvas;
}

}  // namespace nalvo::model::detail
