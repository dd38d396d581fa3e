/*
 * Keeps pictures as files named after their content ids and turns "cid:" references in HTML back
 * into those files. A new picture goes through prepareImage, which settles its bytes and type,
 * then store, then remember, and ends as an attachment with a display size. The way back starts at
 * contentIDs or a single id, goes through fileURL to the file, and ends as a list of parts, a
 * decoded image or an attachment. Two pieces of state are shared between threads: the chosen
 * folder, guarded by folderMutex, and a weak cache of decoded pictures, guarded by decodedMutex.
 * useFolder or useFolders has to run before the first lookup, or the standard temporary folder is
 * taken.
 */
#include "editor/InlineImageStore.h"

#include "base/ASCIIText.h"
#include "base/FileBytes.h"
#include "base/FileNames.h"
#include "base/Folders.h"
#include "base/ObjectRef.h"
#include "base/UUID.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace nalvo::editor {

namespace fs = std::filesystem;

InlineImageAttachment::InlineImageAttachment(std::string cid, std::shared_ptr<const model::ImageThumbnail> image,
                                             std::optional<double> largestWidth)
    : cid_(std::move(cid)), image_(std::move(image)) {
    // A null picture gives bounds of 0 by 0.
    setBounds(image_ ? image_->width() : 0, image_ ? image_->height() : 0, largestWidth);
}

// For a picture whose size is known before its pixels are decoded; it is measured just as a
// decoded one would be.
InlineImageAttachment::InlineImageAttachment(std::string cid, double imageWidth, double imageHeight,
                                             std::optional<double> largestWidth)
    : cid_(std::move(cid)) {
    setBounds(imageWidth, imageHeight, largestWidth);
}

// Fits the width and scales the height by the same factor. The image's own width is among the
// limits, so a picture is never enlarged. With 1200 by 800 and a limit of 600 that is the smallest
// of the three, the scale is 0.5 and the bounds become 600 by 400.
void InlineImageAttachment::setBounds(double w, double h, std::optional<double> largestWidth) {
    double scale = 1;
    // A width of 0 keeps the scale at 1, which avoids dividing by zero.
    if (w > 0) scale = std::min({w, InlineImageStore::maxDisplayWidth, largestWidth.value_or(w)}) / w;
    width_ = std::round(w * scale);
    height_ = std::round(h * scale);
}

namespace InlineImageStore {

namespace {

// Guards chosenFolder and privateParent, which change together: ensureFolder decides from the
// parent how the folder has to be prepared.
std::mutex folderMutex;
// Empty until a folder is set or folder() is first called.
std::optional<fs::path> chosenFolder;
// The folders whose private temporary folder holds ours; none for a folder given as is.
std::optional<Folders> privateParent;

// Takes off brackets of either kind at both ends, however many there are. The result is a view
// into the caller's text and must not outlive it.
std::string_view trimmedBrackets(std::string_view text) {
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) text.remove_suffix(1);
    return text;
}

// Works on code points, not UTF-16 units, so a character outside the basic plane is tested whole
// and never cut in half. Text of nothing but white space comes back empty.
std::string trimmedWhitespace(std::string_view text) {
    icu::UnicodeString u = fromUTF8(text);
    std::int32_t start = 0, end = u.length();
    while (start < end && (u_isWhitespace(u.char32At(start)) || isNewlineCharacter(u.char32At(start)))) {
        start = u.moveIndex32(start, 1);
    }
    while (end > start) {
        // The end is exclusive, so the character to test is the one before it.
        std::int32_t previous = u.moveIndex32(end, -1);
        UChar32 c = u.char32At(previous);
        if (!u_isWhitespace(c) && !isNewlineCharacter(c)) break;
        end = previous;
    }
    return toUTF8(icu::UnicodeString(u, start, end - start));
}

std::string lowerCased(const std::string& text) {
    icu::UnicodeString u = fromUTF8(text);
    u.toLower();
    return toUTF8(u);
}

// Percent-decoded text, or the text itself when it is no valid percent-encoding
// of UTF-8 text.
std::string percentDecoded(std::string_view text) { return percentDecodeText(text).value_or(std::string(text)); }

// One row serves both directions, MIME type to extension and back. Each type has a single spelling
// here; the lookups below turn aliases such as "jpg" into it before they search.
struct ImageType {
    std::string_view mimeType;
    std::string_view extension;
};
constexpr std::array<ImageType, 8> imageTypes{{
    {"image/png", "png"},
    {"image/jpeg", "jpeg"},
    {"image/gif", "gif"},
    {"image/tiff", "tiff"},
    {"image/heic", "heic"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/svg+xml", "svg"},
}};

// Run before each write, since the folder may have been deleted since the last one. False means
// that nothing may be written.
bool ensureFolder(const fs::path& path) {
    std::optional<Folders> parent;
    {
        // The parent is copied so that the lock is not held during the file system work below.
        std::lock_guard lock(folderMutex);
        parent = privateParent;
    }
    if (parent) {
        // The private temporary folder: 0700 and ours, or nothing is written.
        try {
            parent->ensurePrivateTemporary();
        } catch (const std::exception&) {
            return false;
        }
    }
    try {
        // Only the last folder is ours to make private; a link planted there is refused.
        fs::create_directories(path.parent_path());
        Folders::makePrivateFolders(path.parent_path(), path);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The bytes go to a temporary file beside the target, which is then renamed over it. Both are in
// one folder, so the rename replaces the target in one step, and a reader finds either the old
// file or the complete new one.
bool writeAtomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
    std::string pattern = (target.parent_path() / ".incoming-XXXXXX").string();
    // Fills in the X's of the pattern in place, so from here on pattern is the real name of the
    // temporary file. Its leading dot makes filesNamed pass over it.
    int fd = g_mkstemp_full(pattern.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Synced before the rename, so that after a crash the final name does not stand for data that
    // had not reached the disk.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // The close comes first in the condition so that it also runs after a failed write; an error
    // it reports counts as a failure too.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(pattern.c_str(), target.c_str()) == 0) return true;
    ::unlink(pattern.c_str());
    return false;
}

// Finds the files of one id whatever their extension. The stem has to come from sanitizedName. A
// folder that cannot be opened, for instance because nothing was stored yet, gives an empty list.
std::vector<fs::path> filesNamed(const std::string& stem) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator it(folder(), error);
    if (error) return found;
    // Canonical equivalence: names are compared in their composed forms.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    auto composed = [&](const std::string& text) {
        UErrorCode ignored = U_ZERO_ERROR;
        icu::UnicodeString u = fromUTF8(text);
        return nfc ? nfc->normalize(u, ignored) : u;
    };
    const icu::UnicodeString wanted = composed(stem);
    for (const auto& entry : it) {
        // Only the last extension is cut off, so dots within an id survive: "a.b_40c.png" has the
        // stem "a.b_40c".
        const std::string name = entry.path().stem().string();
        if (name.empty() || name.front() == '.') continue;  // half-written files
        // Only files the store wrote: a link planted here would send its target's bytes.
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        if (composed(name) == wanted) found.push_back(entry.path());
    }
    return found;
}

}  // namespace

// Returns a copy, because another thread may change the folder once the lock is released.
fs::path folder() {
    std::lock_guard lock(folderMutex);
    if (!chosenFolder) {
        privateParent = Folders::standard();
        chosenFolder = privateParent->temporary / "NalvoInlineImages";
    }
    return *chosenFolder;
}

// Without a parent, ensureFolder skips the private temporary folder and prepares just this path.
void useFolder(fs::path path) {
    std::lock_guard lock(folderMutex);
    chosenFolder = std::move(path);
    privateParent.reset();
}

void useFolders(const Folders& folders) {
    std::lock_guard lock(folderMutex);
    privateParent = folders;
    chosenFolder = folders.temporary / "NalvoInlineImages";
}

// Lower case already, so the id equals its normalized form, and a picture remembered under it is
// found again by the ids that contentIDs reads from HTML.
std::string newContentID() {
    return lowerCased(UUID::random().text()) + "@nalvo";
}

// The test for storing; lookups do not ask it. It goes byte by byte, so any non-ASCII letter is
// refused, although sanitizedName could write it. The 8 bytes held back from the longest file name
// leave room for a dot and an extension.
bool isSafeContentID(std::string_view cid) {
    std::string trimmed = trimmedWhitespace(trimmedBrackets(cid));
    if (trimmed.empty() || trimmed.size() > kMaxFileNameComponentBytes - 8) return false;
    if (trimmed.front() == '.') return false;
    return std::ranges::all_of(trimmed, [](char c) {
        return g_ascii_isalnum(c) || c == '.' || c == '_' || c == '@' || c == '$' || c == '-';
    });
}

// The form in which ids are compared: "<Logo@Mail>" and "logo@mail" are the same id. Brackets go
// before white space, so spaces just inside them are removed as well.
std::string normalizeContentID(std::string_view cid) {
    return lowerCased(trimmedWhitespace(trimmedBrackets(cid)));
}

std::string sanitizedName(std::string_view cid) {
    // One exact file per id: ASCII letters and digits, "-", "." (not first) and other
    // letters, marks and numbers stay; every other character is written as its UTF-8
    // bytes, each "_" and two hex digits, so two ids never share a name.
    static constexpr char hex[] = "0123456789abcdef";
    const std::string id = normalizeContentID(cid);
    const icu::UnicodeString unicode = fromUTF8(id);
    std::string name;
    for (std::int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        // "_" is not kept, because it starts an escape: if it were, the ids "a@" and "a_40" would
        // both become "a_40". As it is, the second one becomes "a_5f40".
        const bool keep = c < 0x80 ? (g_ascii_isalnum(static_cast<char>(c)) || c == '-' || (c == '.' && i > 0))
                                   : (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        std::string bytes;
        icu::UnicodeString(c).toUTF8String(bytes);
        if (keep) {
            name += bytes;
            continue;
        }
        // "@" is the byte 0x40 and becomes "_40", so "img.1@x" is named "img.1_40x". A character
        // of three bytes becomes three such groups.
        for (const unsigned char byte : bytes) name += {'_', hex[byte >> 4], hex[byte & 15]};
    }
    // Too long for one file name: a readable start and a digest of the whole id.
    if (name.size() > 200) {
        // Taken over the whole id, not the shortened name, so long ids that differ only near their
        // end still get different names.
        gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, id.c_str(), static_cast<gssize>(id.size()));
        // name[cut] is the first byte dropped. While it continues a UTF-8 character the cut moves
        // back, so no character is split. The result has at most 120 + 2 + 64 = 186 bytes.
        std::size_t cut = 120;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        // "_h" never comes out of the escaping above, so no short id can take this name.
        name = name.substr(0, cut) + "_h" + digest;
        g_free(digest);
    }
    return safeFileNameComponent(name, "_");
}

// The whole text has to match, in any letter case; a type followed by parameters finds nothing.
std::optional<std::string> extensionForMIMEType(std::string_view mimeType) {
    std::string lower(mimeType);
    std::ranges::transform(lower, lower.begin(), [](char c) { return g_ascii_tolower(c); });
    if (lower == "image/jpg" || lower == "image/pjpeg") lower = "image/jpeg";
    for (const auto& type : imageTypes) {
        if (type.mimeType == lower) return std::string(type.extension);
    }
    return std::nullopt;
}

// Expects the extension without its dot.
std::optional<std::string> mimeTypeForExtension(std::string_view extension) {
    std::string lower(extension);
    std::ranges::transform(lower, lower.begin(), [](char c) { return g_ascii_tolower(c); });
    if (lower == "jpg") lower = "jpeg";
    if (lower == "tif") lower = "tiff";
    for (const auto& type : imageTypes) {
        if (type.extension == lower) return std::string(type.mimeType);
    }
    return std::nullopt;
}

// Writes the new file before it removes older ones, so a failed write leaves an earlier picture of
// the same id in place.
bool store(std::span<const std::uint8_t> bytes, std::string_view mimeType, std::string_view cid) {
    if (!isSafeContentID(cid)) return false;
    const fs::path dir = folder();
    if (!ensureFolder(dir)) return false;  // also when it was removed while running
    const std::string stem = sanitizedName(cid);
    // The extension is the only record of the type, and part reads the MIME type back from it. A
    // type outside the table is filed as "png".
    const std::string name = stem + "." + extensionForMIMEType(mimeType).value_or("png");
    if (!writeAtomically(dir / name, bytes)) return false;
    // One file per id: an earlier store under another extension goes.
    for (const auto& other : filesNamed(stem)) {
        // filesNamed also returns the file just written; comparing the full name spares it.
        if (other.filename() != name) {
            std::error_code ignored;
            fs::remove(other, ignored);
        }
    }
    return true;
}

// Gives the picture a fresh id, so it cannot replace one already stored; the caller has to point
// its HTML at the id returned.
std::optional<std::string> storeForeign(std::span<const std::uint8_t> bytes, std::string_view mimeType) {
    std::string cid = newContentID();
    if (!store(bytes, mimeType, cid)) return std::nullopt;
    return cid;
}

std::optional<fs::path> fileURL(std::string_view cid) {
    auto found = filesNamed(sanitizedName(cid));
    if (found.empty()) return std::nullopt;
    // Directory order is not defined. Sorting makes the choice repeatable if an id has several
    // files: ".gif" comes before ".png".
    std::ranges::sort(found);
    return found.front();
}

namespace {

// The scheme in any letter case ("CID:" too).
std::size_t findScheme(std::string_view html, std::size_t from) {
    // Written as i + 4 <= size because size - 4 would wrap around for text shorter than four
    // bytes.
    for (std::size_t i = from; i + 4 <= html.size(); ++i)
        if (g_ascii_strncasecmp(html.data() + i, "cid:", 4) == 0) return i;
    return std::string_view::npos;
}

// "cid:" then everything up to a quote, ">", white space or ")"; anywhere in the text.
template <class Visit>
void forEachReference(std::string_view html, Visit&& visit) {
    std::size_t at = 0;
    while ((at = findScheme(html, at)) != std::string_view::npos) {
        const std::size_t start = at + 4;
        std::size_t end = start;
        while (end < html.size()) {
            char c = html[end];
            if (c == '"' || c == '\'' || c == '>' || c == ')' || g_ascii_isspace(c)) break;
            ++end;
        }
        // Visitors get offsets, not text, so that replacingContentIDs can cut the reference out. A
        // bare "cid:" with nothing after it is not reported.
        if (end > start) visit(start, end);
        // Moves past at least the four bytes of the scheme, so the search ends even when
        // references are empty.
        at = std::max(end, start);
    }
}

}  // namespace

// Ids come in the order of the text and repeats are kept; parts drops the repeats.
std::vector<std::string> contentIDs(std::string_view html) {
    std::vector<std::string> ids;
    forEachReference(html, [&](std::size_t start, std::size_t end) {
        ids.push_back(normalizeContentID(percentDecoded(html.substr(start, end - start))));
    });
    return ids;
}

// The keys must be normalized ids, while the new ids are inserted exactly as given. References
// without an entry stay as they were written.
std::string replacingContentIDs(std::string_view html, const std::map<std::string, std::string>& newIDs) {
    std::string result;
    std::size_t copied = 0;
    forEachReference(html, [&](std::size_t start, std::size_t end) {
        auto found = newIDs.find(normalizeContentID(percentDecoded(html.substr(start, end - start))));
        if (found == newIDs.end()) return;
        // Copies everything since the last replacement, the scheme included. In src="cid:A%40b"
        // the reference runs from 9 to 14 and is looked up as "a@b"; the first 9 bytes are copied,
        // the new id follows, and copying resumes at the closing quote.
        result.append(html.substr(copied, start - copied));
        result.append(found->second);
        copied = end;
    });
    result.append(html.substr(copied));
    return result;
}

// Ids are compared as given, so callers should pass normalized ones. The id is marked as seen
// before its file is looked for, so an id without a file still uses up a number: if the first has
// none, the second becomes "image-2".
std::optional<Part> part(std::string_view cid, std::set<std::string>& seen) {
    if (!seen.insert(std::string(cid)).second) return std::nullopt;
    auto file = fileURL(cid);
    if (!file) return std::nullopt;
    std::string extension = file->extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return Part{std::string(cid), *file, mimeTypeForExtension(extension).value_or("application/octet-stream"),
                "image-" + std::to_string(seen.size()) + "." + extension};
}

std::vector<Part> parts(std::string_view html) {
    std::vector<Part> result;
    std::set<std::string> seen;
    for (const auto& cid : contentIDs(html)) {
        if (auto found = part(cid, seen)) result.push_back(std::move(*found));
    }
    return result;
}

// Counts a picture once, however often the HTML shows it. A file whose size cannot be read adds
// nothing.
std::uint64_t totalSize(std::string_view html) {
    std::uint64_t total = 0;
    for (const auto& found : parts(html)) {
        std::error_code error;
        auto size = fs::file_size(found.url, error);
        if (!error) total += size;
    }
    return total;
}

namespace {

std::optional<std::vector<std::uint8_t>> encodeJPEG(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // Only pixels are written: no EXIF, no GPS; the orientation is already applied.
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "85", nullptr)) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    // GLib allocated the buffer, so the bytes are copied out and it is released with g_free.
    std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(buffer),
                                    reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return bytes;
}

}  // namespace

// Decodes first, so bytes that are no readable picture are refused whatever type they claim. PNG,
// JPEG and GIF keep their original bytes; the rest is written again as JPEG.
std::optional<PreparedImage> prepareImage(std::span<const std::uint8_t> bytes, std::string_view mimeType) {
    auto decoded = model::makeImageThumbnail(bytes, 1 << 30);
    if (!decoded) return std::nullopt;
    PreparedImage prepared;
    prepared.image = std::make_shared<const model::ImageThumbnail>(std::move(*decoded));
    // The way through the extension and back settles case and aliases: "image/JPG" becomes "jpeg"
    // and then "image/jpeg". A type outside the table matches none of the three below and is
    // encoded again.
    const std::string type = mimeTypeForExtension(extensionForMIMEType(mimeType).value_or("")).value_or("");
    if (type == "image/png" || type == "image/jpeg" || type == "image/gif") {
        prepared.bytes.assign(bytes.begin(), bytes.end());
        prepared.mimeType = type;
        return prepared;
    }
    GdkPixbuf* pixels = prepared.image->pixbuf();
    // Owns the flattened copy until the function returns; it stays empty when the picture has no
    // alpha, and the original pixels are encoded.
    ObjectRef<GdkPixbuf> flat;
    if (gdk_pixbuf_get_has_alpha(pixels)) {
        // JPEG has no alpha: flatten onto white.
        flat.reset(gdk_pixbuf_composite_color_simple(pixels, gdk_pixbuf_get_width(pixels),
                                                     gdk_pixbuf_get_height(pixels), GDK_INTERP_NEAREST, 255, 8,
                                                     0xFFFFFF, 0xFFFFFF));
    }
    auto jpeg = encodeJPEG(flat ? flat.get() : pixels);
    if (!jpeg) return std::nullopt;
    prepared.bytes = std::move(*jpeg);
    prepared.mimeType = "image/jpeg";
    return prepared;
}

// The picture is remembered and attached only once its file is written, so an attachment made here
// does not start out without its file. Any failure gives null.
std::shared_ptr<InlineImageAttachment> inlineAttachment(std::span<const std::uint8_t> bytes,
                                                        std::string_view mimeType,
                                                        std::optional<double> largestWidth) {
    auto prepared = prepareImage(bytes, mimeType);
    if (!prepared) return nullptr;
    std::string cid = newContentID();
    if (!store(prepared->bytes, prepared->mimeType, cid)) return nullptr;
    remember(cid, prepared->image);
    // A limit of zero or less would give setBounds a zero or negative scale, so it counts as no
    // limit.
    if (largestWidth && *largestWidth <= 0) largestWidth.reset();
    return std::make_shared<InlineImageAttachment>(std::move(cid), prepared->image, largestWidth);
}

namespace {

// Pictures by id while something holds them (a text, its undo steps): a body loaded
// again or pasted elsewhere shows them without decoding them again.
std::mutex decodedMutex;
// Weak pointers, so the cache itself keeps no picture alive. std::less<> allows a lookup by
// string_view without building a string.
std::map<std::string, std::weak_ptr<const model::ImageThumbnail>, std::less<>> decoded;

std::optional<std::string> storedBytes(std::string_view cid) {
    auto file = fileURL(cid);
    if (!file) return std::nullopt;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) return std::nullopt;
    std::string bytes(contents, length);
    g_free(contents);
    return bytes;
}

}  // namespace

// Looks the id up exactly as given, just as remember stores it. An entry whose picture is gone is
// removed on the way.
std::shared_ptr<const model::ImageThumbnail> decodedImage(std::string_view cid) {
    std::lock_guard lock(decodedMutex);
    const auto found = decoded.find(cid);
    if (found == decoded.end()) return nullptr;
    auto image = found->second.lock();
    if (!image) decoded.erase(found);
    return image;
}

void remember(std::string_view cid, const std::shared_ptr<const model::ImageThumbnail>& image) {
    if (!image || cid.empty()) return;
    std::lock_guard lock(decodedMutex);
    // Each new entry sweeps out the expired ones, so the map does not grow with pictures that
    // nobody holds any more.
    std::erase_if(decoded, [](const auto& entry) { return entry.second.expired(); });
    decoded.insert_or_assign(std::string(cid), image);
}

// Reading and decoding run without decodedMutex, so a slow picture does not hold up lookups of
// others. Two threads may therefore decode the same id at once; each gets a valid image and the
// later one stays in the cache.
std::shared_ptr<const model::ImageThumbnail> loadImage(std::string_view cid, std::stop_token stop) {
    if (auto image = decodedImage(cid)) return image;
    const auto bytes = storedBytes(cid);
    if (!bytes) return nullptr;
    auto image = model::makeImageThumbnail(
        {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, 1 << 30, std::move(stop));
    if (!image) return nullptr;
    auto shared = std::make_shared<const model::ImageThumbnail>(std::move(*image));
    remember(cid, shared);
    return shared;
}

// Returns at once with the picture if it is still in memory. Otherwise the attachment has its size
// but no pixels, which is enough for layout, and loadImage can supply the picture later.
std::shared_ptr<InlineImageAttachment> storedAttachment(std::string_view cid, std::optional<double> largestWidth) {
    if (auto image = decodedImage(cid))
        return std::make_shared<InlineImageAttachment>(std::string(cid), std::move(image), largestWidth);
    const auto bytes = storedBytes(cid);
    if (!bytes) return nullptr;
    // The header only: the picture is decoded away from here.
    const auto header = model::readImageHeader(std::string_view(*bytes));
    // Without a usable pixel size there is nothing to lay out, so vector images and those the
    // header reports as too large give null.
    if (!header || header->isVector() || header->isTooLarge()) return nullptr;
    return std::make_shared<InlineImageAttachment>(std::string(cid), header->uprightWidth(), header->uprightHeight(),
                                                   largestWidth);
}

}  // namespace InlineImageStore

}  // namespace nalvo::editor
