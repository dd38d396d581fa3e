/*
 * Turns an outgoing message into header lines, an empty line and body lines, all joined by CR LF.
 * The public builders share headerLines and assemble, while build chooses the nesting: text
 * alternatives innermost, inline images around them, attachments outermost. Files are read before
 * a boundary is drawn, because the boundary is checked against the attached bytes, and a failed
 * read throws before any text is put together. Bodies travel as vectors of lines in which one
 * entry may hold a whole text or file.
 */
#include "compose/MIMEMessage.h"

#include "base/Base64.h"
#include "base/FileBytes.h"
#include "base/UUID.h"
#include "compose/ComposeDraft.h"
#include "compose/ComposeText.h"
#include "gmail/HeaderWords.h"
#include "gmail/UTF8Text.h"
#include "model/MailAddress.h"

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalvo::compose {

namespace {

constexpr std::string_view kCRLF = "\r\n";
// "=?UTF-8?B?" + 56 base64 characters + "?=" is 68, so "Subject: " and one word fit
// in 78 octets; 42 bytes make 56 characters.
constexpr std::size_t kEncodedWordBytes = 42;

// Base64 in lines of 76 characters, no break after the last line.
std::string base64Lines(std::string_view bytes) {
    const std::string encoded = encodeBase64(bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2);
    // 200 bytes encode to 268 characters and give lines of 76, 76, 76 and 40. Empty input gives an
    // empty string.
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        if (i > 0) out += kCRLF;
        out.append(encoded, i, 76);
    }
    return out;
}

// The separator stands only between entries, so a body that must end in a line break carries an
// empty last entry: {"a", ""} gives "a" and one CR LF. The size counted is one separator too
// large, which affects only the reservation.
std::string join(const std::vector<std::string>& lines, std::string_view separator) {
    std::size_t size = 0;
    for (const auto& line : lines) size += line.size() + separator.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

// Takes `more` by value so that callers can move a finished body in; its strings are then moved on
// without another copy of their bytes.
void append(std::vector<std::string>& lines, std::vector<std::string> more) {
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Control characters go first, then each quote and backslash gets a backslash before it, so the
// value cannot end the quoted string early: a"b becomes "a\"b".
std::string quotedParameter(std::string_view value) {
    std::string out = "\"";
    for (char c : headerSafe(value)) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The delimiter lines that begin a part and end a multipart. These names hide the POSIX calls
// inside this namespace, which is why readStoredImage writes ::open and ::close.
std::string open(std::string_view boundary) { return "--" + std::string(boundary); }
std::string close(std::string_view boundary) { return "--" + std::string(boundary) + "--"; }

std::string readFile(const std::string& url, const std::string& filename) {
    const std::string path = attachmentFilePath(url);
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
        // The message is copied before g_clear_error frees the error that owns it.
        std::string reason = error != nullptr ? error->message : "read failed";
        g_clear_error(&error);
        throw AttachmentReadError(filename, path, reason);
    }
    // Built from the length, so zero bytes inside a file are kept. The buffer belongs to the
    // caller of GLib and is freed here.
    std::string bytes(contents, length);
    g_free(contents);
    return bytes;
}

// Inline images come only from the image store's own files: a link planted there is
// refused, not followed, so no other file's bytes go out with the message.
std::string readStoredImage(const std::string& url, const std::string& filename) {
    const std::string path = attachmentFilePath(url);
    // O_NOFOLLOW makes the call fail when the last path component is a symbolic link. readFile has
    // no such check and follows links.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw AttachmentReadError(filename, path, g_strerror(errno));
    // A directory can be opened for reading too, so the type is tested. Asking the descriptor
    // rather than the path means that the file tested is the file read.
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) != 0) {
        bytes.reset();
    } else if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // This throw skips the shared close further down, hence the separate one just before it.
        throw AttachmentReadError(filename, path, "not a regular file");
    } else {
        bytes = readToEnd(fd);
    }
    // Closing may overwrite errno, so the cause of a failed fstat or read is saved first and
    // reported after the descriptor is released.
    const int saved = errno;
    ::close(fd);
    if (!bytes) throw AttachmentReadError(filename, path, g_strerror(saved));
    return *bytes;
}

// Entry i of `contents` holds the bytes of attachment i, so both vectors must have the same order
// and length. Only opening delimiters are written; the caller adds the closing one after the last
// part.
std::vector<std::string> attachmentLines(std::string_view boundary,
                                         const std::vector<model::ComposeAttachment>& attachments,
                                         const std::vector<std::string>& contents) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const auto& attachment = attachments[i];
        const std::string& bytes = contents[i];
        lines.push_back(open(boundary));
        lines.push_back("Content-Type: " + headerSafe(attachment.mimeType) + "; name=" +
                        quotedParameter(attachment.filename));
        lines.push_back("Content-Disposition: attachment; filename=" + quotedParameter(attachment.filename));
        std::string lowerType = attachment.mimeType;
        for (char& c : lowerType) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        // MIME allows no base64 for message/rfc822, so an attached mail goes out as text. It must
        // be valid UTF-8 for that, since the trimming below steps through it by characters; other
        // bytes take the base64 branch.
        if (lowerType == "message/rfc822" && gmail::isValidUTF8(bytes)) {
            lines.push_back("Content-Transfer-Encoding: " + std::string(textTransferEncoding(bytes)));
            lines.emplace_back();
            std::string text;
            text.reserve(bytes.size() + bytes.size() / 40);
            // Gives every LF exactly one CR before it: the CR of an existing pair is skipped and
            // written again with its LF. "a" LF "b" CR LF "c" becomes "a" CR LF "b" CR LF "c", and
            // a lone CR stays.
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                if (bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') continue;
                if (bytes[k] == '\n') text += kCRLF;
                else text.push_back(bytes[k]);
            }
            // Line breaks are cut from both ends. A leading one matters most: an empty first line
            // would end the attached mail's header before it began, and its headers would be read
            // as body.
            std::size_t begin = 0;
            std::size_t end = text.size();
            std::size_t length = 0;
            while (begin < end && isLineBreakAt(text, begin, length)) begin += length;
            // Works backwards by whole characters: `start` moves back over continuation bytes to
            // the lead byte. For a final E2 80 A8 it goes back to E2, finds a break of length 3
            // that reaches `end`, and cuts all three bytes.
            while (end > begin) {
                std::size_t start = end - 1;
                while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
                if (!isLineBreakAt(text, start, length) || start + length != end) break;
                end = start;
            }
            lines.push_back(text.substr(begin, end - begin));
        } else {
            lines.push_back("Content-Transfer-Encoding: base64");
            lines.emplace_back();
            lines.push_back(base64Lines(bytes));
        }
    }
    return lines;
}

struct Boundaries {
    // A reference, as the texts below are views: the source, both bodies and the file contents
    // must outlive this object and stay unchanged, which holds for the locals of build.
    const BoundaryIDSource& ids;
    std::vector<std::string_view> texts;  // what a boundary must not occur in

    // A fresh boundary that no body or attached text contains (an injected source
    // could repeat one; a random UUID never will).
    std::string draw(std::string_view prefix) const {
        std::string boundary;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Without a source the ID is a random UUID. The prefix differs for each nesting level,
            // so an alternative, related and mixed boundary stay distinct even when the source
            // repeats an ID.
            boundary = std::string(prefix) + (ids ? ids() : UUID::random().text());
            const std::string delimiter = "--" + boundary;
            bool free = true;
            for (std::string_view text : texts) free = free && text.find(delimiter) == std::string_view::npos;
            if (free) break;
        }
        return boundary;
    }
};

// Lines of at most 78 octets where a white space allows it (RFC 5322); a word is
// never cut, so an encoded word stays whole. Folds already in the line are kept.
std::string foldHeaderLine(std::string_view line) {
    // Breaks are only inserted, before white space that is already there, so a reader that unfolds
    // the line gets the same value back. With 70 octets on the line, a piece of 8 still fits at
    // 78, while one of 9 moves to the next line.
    constexpr std::size_t kWantedLength = 78;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    std::string out;
    out.reserve(line.size() + line.size() / 32 * 2);
    std::size_t length = 0;  // octets on the current line
    // The value's first word stays beside the header's name: some readers keep the
    // white space of a fold right after the colon.
    std::size_t piecesBeforeBreak = 2;
    std::size_t at = 0;
    while (at < line.size()) {
        // A fold made by encodeHeaderWords restarts the count. The next piece must stay on the new
        // line: were a piece of more than 78 octets moved again, an empty line would remain, and
        // that ends the header.
        if (line.compare(at, 2, kCRLF) == 0) {
            out += kCRLF;
            length = 0;
            piecesBeforeBreak = 1;
            at += 2;
            continue;
        }
        // One piece: the white space before a word, then the word.
        std::size_t wordStart = at;
        while (wordStart < line.size() && isSpace(line[wordStart])) ++wordStart;
        std::size_t end = wordStart;
        while (end < line.size() && !isSpace(line[end]) && line[end] != '\r') ++end;
        // The white space counts with its word, because it moves to the next line together with
        // it.
        const std::size_t pieceLength = end - at;
        // A break before a space only, with a word after it: no line is left blank.
        if (wordStart > at && end > wordStart && piecesBeforeBreak == 0 && length + pieceLength > kWantedLength) {
            out += kCRLF;
            length = 0;
        }
        out.append(line, at, pieceLength);
        length += pieceLength;
        // For "Subject: one two", "Subject:" lowers the count from 2 to 1 and " one" to 0, so "
        // two" is the first piece that may move.
        if (piecesBeforeBreak > 0) --piecesBeforeBreak;
        // The piece is empty only at a CR without an LF. Stepping over it here is what lets the
        // loop go on.
        if (end == at) {  // a lone CR: kept as it is
            out.push_back(line[at]);
            ++length;
            end = at + 1;
        }
        at = end;
    }
    return out;
}

// A run this long cannot be folded within 998 octets with a header's name before it.
constexpr std::size_t kLongestFoldableWord = 900;

// Folding needs white space, so a longer word has to be encoded instead, which splits it into
// short words. A run of 900 octets passes, one of 901 does not.
bool hasUnfoldableWord(std::string_view text) {
    std::size_t run = 0;
    for (char c : text) {
        run = c == ' ' || c == '\t' ? 0 : run + 1;
        if (run > kLongestFoldableWord) return true;
    }
    return false;
}

// Addresses and the subject are encoded first and the finished lines folded last, so that folding
// counts the octets really sent. Throws AddressHeaderError through encodeAddressEntry, before any
// body is joined.
std::vector<std::string> headerLines(const OutgoingMessage& message, const std::string& contentType) {
    auto list = [](const std::vector<std::string>& entries) {
        std::vector<std::string> encoded;
        for (const auto& entry : entries) encoded.push_back(encodeAddressEntry(entry));
        return join(encoded, ", ");
    };
    std::vector<std::string> lines;
    lines.push_back("From: " + encodeAddressEntry(message.from));
    lines.push_back("To: " + list(message.to));
    if (!message.cc.empty()) lines.push_back("Cc: " + list(message.cc));
    if (!message.bcc.empty()) lines.push_back("Bcc: " + list(message.bcc));
    lines.push_back("Subject: " + encodeHeaderWords(message.subject));
    lines.push_back("MIME-Version: 1.0");
    lines.push_back("Content-Type: " + contentType);
    appendThreadingHeaders(lines, message.inReplyTo, message.references);
    // Every line within 998 octets (RFC 5322): a To of thousands or a long subject.
    // The content type's line has a bounded length and keeps its one line.
    for (auto& line : lines) {
        if (!line.starts_with("Content-Type: ")) line = foldHeaderLine(line);
    }
    return lines;
}

std::string assemble(const std::vector<std::string>& headers, const std::vector<std::string>& body) {
    // The first empty line ends the header, so no header entry may be blank or bring its own final
    // CR LF.
    return join(headers, kCRLF) + "\r\n\r\n" + join(body, kCRLF);
}

std::vector<std::string> readAll(const std::vector<model::ComposeAttachment>& attachments) {
    std::vector<std::string> contents;
    for (const auto& attachment : attachments) contents.push_back(readFile(attachment.url, attachment.filename));
    return contents;
}

std::string build(const OutgoingMessage& message, const std::vector<InlineImagePart>& parts, const BoundaryIDSource& ids) {
    // Reading comes first, inline images before attachments, so the first unreadable file in that
    // order is the one reported.
    std::vector<std::string> inlineContents;
    for (const auto& part : parts) inlineContents.push_back(readStoredImage(part.url, part.filename));
    const std::vector<std::string> contents = readAll(message.attachments);

    // A rich message without HTML is sent as plain text, without an empty HTML alternative.
    const bool rich = message.isRich && !message.html.empty();
    const std::string document = rich ? wrapHTMLDocument(message.html) : std::string();
    Boundaries boundaries{ids, {message.plainText, document}};
    // Attached text may stand unencoded in the body, so it takes part in the boundary check.
    // Inline images are always base64, which has no "-", and need no check.
    for (const auto& content : contents) boundaries.texts.push_back(content);

    if (!rich) {
        if (message.attachments.empty()) {
            auto headers = headerLines(message, "text/plain; charset=UTF-8");
            // With a single part there is no part header, so the transfer encoding belongs to the
            // message's own header.
            headers.push_back("Content-Transfer-Encoding: " + std::string(textTransferEncoding(message.plainText)));
            return assemble(headers, {message.plainText});
        }
        const std::string mixed = boundaries.draw("nalvo-");
        std::vector<std::string> body = {open(mixed), "Content-Type: text/plain; charset=UTF-8",
                                         "Content-Transfer-Encoding: " +
                                             std::string(textTransferEncoding(message.plainText)),
                                         "", message.plainText};
        append(body, attachmentLines(mixed, message.attachments, contents));
        body.push_back(close(mixed));
        // The empty entry puts a CR LF after the closing delimiter.
        body.emplace_back();
        return assemble(headerLines(message, "multipart/mixed; boundary=\"" + mixed + "\""), body);
    }

    // From here the message has HTML. The full nesting is mixed(related(alternative(plain, HTML),
    // images), attachments), and a level with nothing to add is left out.
    const std::string alternative = boundaries.draw("nalvo-alt-");
    auto alternatives = mimeTextAlternativeLines(alternative, message.plainText, document);
    if (parts.empty() && message.attachments.empty()) {
        return assemble(headerLines(message, "multipart/alternative; boundary=\"" + alternative + "\""), alternatives);
    }
    if (parts.empty()) {
        const std::string mixed = boundaries.draw("nalvo-mixed-");
        std::vector<std::string> body = {open(mixed),
                                         "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"", ""};
        // The alternatives are moved out here. That is sound because this branch returns, and the
        // code below fills its own list from them.
        append(body, std::move(alternatives));
        append(body, attachmentLines(mixed, message.attachments, contents));
        body.push_back(close(mixed));
        body.emplace_back();
        return assemble(headerLines(message, "multipart/mixed; boundary=\"" + mixed + "\""), body);
    }

    const std::string related = boundaries.draw("nalvo-rel-");
    // The type parameter names the type of the first, root part, as multipart/related requires.
    // The string serves as the message's own content type, or as that of a part when attachments
    // wrap it.
    const std::string relatedType = "multipart/related; boundary=\"" + related + "\"; type=\"multipart/alternative\"";
    std::vector<std::string> relatedLines = {open(related),
                                             "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"", ""};
    append(relatedLines, std::move(alternatives));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        // The Content-ID gets its angle brackets here, so `cid` comes without them, in the form
        // the HTML uses after "cid:".
        append(relatedLines, {open(related),
                              "Content-Type: " + headerSafe(part.mimeType) + "; name=" + quotedParameter(part.filename),
                              "Content-Disposition: inline; filename=" + quotedParameter(part.filename),
                              "Content-ID: <" + headerSafe(part.cid) + ">", "Content-Transfer-Encoding: base64", "",
                              base64Lines(inlineContents[i])});
    }
    relatedLines.push_back(close(related));
    relatedLines.emplace_back();
    if (message.attachments.empty()) return assemble(headerLines(message, relatedType), relatedLines);

    // With attachments, the whole related body, its closing delimiter included, becomes the first
    // part of the mixed one.
    const std::string mixed = boundaries.draw("nalvo-mixed-");
    std::vector<std::string> body = {open(mixed), "Content-Type: " + relatedType, ""};
    append(body, std::move(relatedLines));
    append(body, attachmentLines(mixed, message.attachments, contents));
    body.push_back(close(mixed));
    body.emplace_back();
    return assemble(headerLines(message, "multipart/mixed; boundary=\"" + mixed + "\""), body);
}

}  // namespace

// The base class is built before the members, so the message still reads the filename before it is
// moved. The path is kept out of the message and is available only through path().
AttachmentReadError::AttachmentReadError(std::string filename, std::string path, std::string reason)
    : std::runtime_error("The file \"" + filename + "\" could not be read (" + reason + ")."),
      filename_(std::move(filename)),
      path_(std::move(path)) {}

std::string buildMIMEMessage(const OutgoingMessage& message, const InlinePartsLookup& inlineParts,
                             const BoundaryIDSource& ids) {
    // The lookup runs only for HTML that will be sent, and may be left empty. When it finds no
    // images, the message is built without a related level.
    if (message.isRich && !message.html.empty() && inlineParts) {
        auto parts = inlineParts(message.html);
        if (!parts.empty()) return buildRelatedMIMEMessage(message, parts, ids);
    }
    return build(message, {}, ids);
}

std::string buildRelatedMIMEMessage(const OutgoingMessage& message, const std::vector<InlineImagePart>& parts,
                                    const BoundaryIDSource& ids) {
    return build(message, parts, ids);
}

std::string buildBase64AlternativeMessage(const OutgoingMessage& message, const std::vector<Base64Part>& parts,
                                          const BoundaryIDSource& ids) {
    // Base64 holds no "-", so no part can contain the boundary.
    const std::string boundary = "nalvo-" + (ids ? ids() : UUID::random().text());
    // The parts keep the caller's order, and in multipart/alternative the last one a reader can
    // show is preferred, so the richest belongs last.
    std::vector<std::string> body;
    for (const auto& part : parts) {
        append(body, {open(boundary), "Content-Type: " + headerSafe(part.contentType),
                      "Content-Transfer-Encoding: base64", "", base64Lines(part.bytes)});
    }
    body.push_back(close(boundary));
    body.emplace_back();
    return assemble(headerLines(message, "multipart/alternative; boundary=\"" + boundary + "\""), body);
}

std::vector<std::string> mimeTextAlternativeLines(std::string_view boundary, std::string_view plainText,
                                                  std::string_view htmlDocument) {
    // Plain text stands before HTML because readers prefer the last alternative they support. Each
    // body is one entry, inserted unchanged, and has its own transfer encoding.
    return {open(boundary),
            "Content-Type: text/plain; charset=UTF-8",
            "Content-Transfer-Encoding: " + std::string(textTransferEncoding(plainText)),
            "",
            std::string(plainText),
            open(boundary),
            "Content-Type: text/html; charset=UTF-8",
            "Content-Transfer-Encoding: " + std::string(textTransferEncoding(htmlDocument)),
            "",
            std::string(htmlDocument),
            close(boundary),
            ""};
}

// The boundary is taken as given and not compared with the files, and the closing delimiter is
// left to the caller.
std::vector<std::string> mimeAttachmentLines(std::string_view boundary,
                                             const std::vector<model::ComposeAttachment>& attachments) {
    return attachmentLines(boundary, attachments, readAll(attachments));
}

void appendThreadingHeaders(std::vector<std::string>& headerLines, const std::optional<std::string>& inReplyTo,
                            const std::optional<std::string>& references) {
    // Tested after cleaning, so a value of line breaks alone writes no empty line.
    if (const std::string value = inReplyTo ? headerSafe(*inReplyTo) : ""; !value.empty()) {
        headerLines.push_back("In-Reply-To: " + value);
    }
    if (const std::string value = references ? headerSafe(*references) : ""; !value.empty()) {
        headerLines.push_back("References: " + value);
    }
}

std::string wrapHTMLDocument(std::string_view html) {
    std::string text = trimmed(html);
    // Nine characters are enough for the longer prefix, "<!doctype". Only this copy is lowercased,
    // so "<HTML>" is recognised and the returned text keeps its case.
    std::string lower = text.substr(0, 9);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower.rfind("<!doctype", 0) == 0 || lower.rfind("<html", 0) == 0) return text;
    return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n<body>" + text + "</body>\n</html>";
}

std::string encodeHeaderWords(std::string_view text) {
    const std::string safe = headerSafe(text);
    // ASCII that reads like an encoded word is encoded too, or readers would decode it;
    // so is a word too long to fold.
    if (!gmail::containsNonASCII(safe) && safe.find("=?") == std::string::npos && !hasUnfoldableWord(safe))
        return safe;
    std::string out;
    std::size_t start = 0;
    while (start < safe.size()) {
        // A limit in bytes, not characters. Only a word followed by more text needs the search for
        // a cut; the last one may end in padding.
        std::size_t end = std::min(safe.size(), start + kEncodedWordBytes);
        if (end < safe.size()) {
            // Cut between characters, and where the bytes so far fill whole base64
            // groups: some readers join adjacent words' base64 before decoding, and
            // padding in the middle makes them drop the rest.
            std::size_t cut = 0;
            // The nearest character start, used when none lies on a multiple of three. For "a" and
            // thirty "é", offset 42 is inside a character, 41 becomes the fallback, and 39 is a
            // start divisible by 3: the word takes 39 bytes, 52 base64 characters without padding.
            std::size_t fallback = 0;
            for (std::size_t at = end; at > start; --at) {
                if ((static_cast<unsigned char>(safe[at]) & 0xC0) == 0x80) continue;
                if (fallback == 0) fallback = at;
                if ((at - start) % 3 == 0) {
                    cut = at;
                    break;
                }
            }
            end = cut != 0 ? cut : fallback != 0 ? fallback : end;
        }
        // Readers drop the white space between adjacent encoded words, so this fold adds no space
        // to the decoded text.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + encodeBase64(std::string_view(safe).substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

std::string encodeAddressEntry(std::string_view entry) {
    const model::MailAddress parsed = model::parseAddress(entry);
    // Cleaning an address would join its halves into another one: refuse instead.
    if (model::containsControlCharacter(parsed.email) || !gmail::isValidUTF8(parsed.email)) {
        throw AddressHeaderError();
    }
    // With no address found, the whole entry is cleaned and encoded as it stands.
    if (parsed.email.empty()) return gmail::encodeAddressHeader(trimmed(headerSafe(entry)));
    std::optional<std::string> name;
    if (parsed.name) {
        // A name that is empty after cleaning counts as no name, so the address is written alone.
        if (std::string safe = trimmed(headerSafe(*parsed.name)); !safe.empty()) name = std::move(safe);
    }
    // An encoded word may not stand inside a quoted string, so such a name is written directly
    // before the address and does not go through formatAddress.
    if (name && (gmail::containsNonASCII(*name) || name->find("=?") != std::string::npos || hasUnfoldableWord(*name))) {
        return encodeHeaderWords(*name) + " <" + parsed.email + ">";
    }
    return model::formatAddress(name, parsed.email);
}

AddressHeaderError::AddressHeaderError()
    : std::runtime_error("An address holds a control character and cannot be written into the message.") {}

std::int64_t estimatedMessageSize(std::string_view plainText, std::string_view html,
                                  const std::vector<model::ComposeAttachment>& attachments,
                                  std::int64_t inlineImageBytes) {
    // Negative sizes count as zero, so they cannot hide the rest: bodies of 1000 and 2000 bytes
    // with attachments of -1 and 5000 give 8000. No file is read; the recorded sizes are used.
    std::int64_t size = static_cast<std::int64_t>(plainText.size() + html.size()) + std::max<std::int64_t>(inlineImageBytes, 0);
    for (const auto& attachment : attachments) size += std::max<std::int64_t>(attachment.size, 0);
    return size;
}

std::string_view textTransferEncoding(std::string_view text) {
    for (char c : text) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass for ASCII. Empty text gives "7bit".
        if (static_cast<unsigned char>(c) > 127) return "8bit";
    }
    return "7bit";
}

}  // namespace nalvo::compose
