// Fuzzes the outgoing message builder: random drafts (names, subjects, bodies,
// attachments and inline images) are built and read back by our own payload decoder;
// nothing may be lost, and no value may open a header line of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "compose/ComposeText.h"
#include "compose/MIMEMessage.h"
#include "compose/RawMIMEParts.h"
#include "base/Base64.h"
#include "gmail/MIMEPayloadDecoder.h"
#include "gmail/UTF8Text.h"
#include "model/MailAddress.h"
#include "render/MessageSource.h"

using namespace nalvo;

namespace {

// Aborting is what makes the fuzzer record the input as a failure; the printed text says which
// part of the draft did not come back.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "lost: %s\n", what);
        std::abort();
    }
}

// Takes the fuzz input apart: small numbers and length-prefixed texts.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Reading past the end gives 0, so a short input still yields a full draft, with zero counts,
    // cleared flags and empty texts.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return byte() & 1; }
    std::string bytes(std::size_t limit) {
        // Two input bytes give the length, at most 255 * 4 + 3 = 1023; two bytes of 5 give 21. The
        // braced list is evaluated left to right, so size_ - at_ already excludes those two bytes
        // and the copy stays inside the buffer.
        const std::size_t length = std::min<std::size_t>({byte() * 4u + byte() % 4u, limit, size_ - at_});
        std::string out(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return out;
    }
    // Text from the editor and the address fields is always UTF-8.
    std::string text(std::size_t limit) { return gmail::lossyUTF8(bytes(limit)); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    // Never passes size_: byte() moves it only while it is below size_, and bytes() by at most
    // what is left. Otherwise size_ - at_ would wrap.
    std::size_t at_ = 0;
};

// A private folder for the attachment files, removed when the process ends.
const std::filesystem::path& folder() {
    // Never destroyed, so the exit handler still finds it.
    static const auto* path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "nalvo-fuzz-mime-XXXXXX").string();
        // mkdtemp fills in the trailing X characters in place and creates a folder under a fresh
        // name, so parallel fuzz processes do not share files.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::filesystem::path(pattern);
        // Registered once, together with the folder. An abort from a failed check skips exit
        // handlers, so the folder of such a run remains.
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return *path;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const auto path = folder() / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the URL is returned. Truncation matters because later runs reuse the same few names.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return "file://" + path.string();
}

const char* const kTypes[] = {"application/pdf", "image/png",        "message/rfc822", "MESSAGE/RFC822",
                              "text/plain",      "application/zip", "text/csv",       "image/jpeg"};

std::string lower(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// What the attachment's bytes become in the message.
std::string sentBytes(const std::string& type, const std::string& bytes) {
    // Only a message/rfc822 attachment holding valid UTF-8 is changed on its way; the rest is
    // expected byte for byte.
    if (lower(type) != "message/rfc822" || !gmail::isValidUTF8(bytes)) return bytes;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dropping the CR of a pair lets the LF branch write the CRLF once. A lone CR is copied,
        // so "a\r\nb\nc\rd" becomes "a\r\nb\r\nc\rd".
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (bytes[i] == '\n') text += "\r\n";
        else text.push_back(bytes[i]);
    }
    std::size_t begin = 0, end = text.size(), length = 0;
    while (begin < end && compose::isLineBreakAt(text, begin, length)) begin += length;
    while (end > begin) {
        // A break may take several bytes and is recognised from its first, so this steps back over
        // UTF-8 continuation bytes. The trim goes on only while a break ends exactly at end.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!compose::isLineBreakAt(text, start, length) || start + length != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Our decoder reads simple parameter values only (no quoting inside, no ";").
bool simpleName(const std::string& name) {
    if (name.empty() || compose::trimmed(name) != name) return false;
    return name.find_first_of("\";\\='") == std::string::npos;
}

// Undoes the encoded words of a header value. Blanks between two words belong to the encoding and
// are dropped, text elsewhere stays: "Re: =?UTF-8?B?w6Q=?= =?UTF-8?B?w7Y=?=" gives "Re: äö".
std::string joinedWords(const std::string& value) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t word = value.find("=?UTF-8?B?", at);
        const std::string between = value.substr(at, word == std::string::npos ? std::string::npos : word - at);
        if (word == std::string::npos || at == 0 || between.find_first_not_of(' ') != std::string::npos) out += between;
        if (word == std::string::npos) return out;
        const std::size_t end = value.find("?=", word + 10);
        // RFC 2047 allows 75 characters per word. The opening takes 10 and the closing 2, which
        // leaves 63 for base64.
        check(end != std::string::npos && end + 2 - word <= 75, "encoded word too long");
        std::string base64 = value.substr(word + 10, end - word - 10);
        for (char& c : base64) c = c == '+' ? '-' : c == '/' ? '_' : c;
        const auto decoded = decodeBase64URL(base64);
        check(decoded.has_value(), "encoded word base64");
        out += *decoded;
        at = end + 2;
    }
}

// One file as it should come out of the built message: type in lower case, bytes after sentBytes
// where that applies, and an empty cid for an ordinary attachment.
struct Expected {
    std::string type;
    std::string name;
    std::string bytes;
    std::string cid;
};

}  // namespace

// Draws a draft, builds it, and compares the header lines, the bodies and the files with what was
// drawn. The order of the draws gives the input bytes their meaning: moving one turns saved inputs
// into other drafts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    compose::OutgoingMessage m;
    m.from = in.text(80) + " <me@x.example>";
    for (auto* list : {&m.to, &m.cc, &m.bcc}) {
        for (int n = in.byte() % 4; n > 0; --n) list->push_back(in.text(60));
    }
    m.subject = in.text(400);
    m.plainText = in.text(600);
    m.html = in.text(600);
    m.isRich = in.flag();
    if (in.flag()) m.inReplyTo = in.text(40);
    if (in.flag()) m.references = in.text(80);

    std::vector<Expected> expected;
    std::vector<compose::InlineImagePart> inlineParts;
    for (int n = in.byte() % 3; n > 0; --n) {
        const std::string cid = "img" + std::to_string(n) + "@nalvo";
        const std::string name = in.text(40);
        const std::string bytes = in.bytes(300);
        inlineParts.push_back({cid, writeFile("inline" + std::to_string(n), bytes), "image/png", name});
    }
    for (int n = in.byte() % 4; n > 0; --n) {
        const std::string type = kTypes[in.byte() % std::size(kTypes)];
        const std::string name = in.text(40);
        const std::string bytes = in.bytes(400);
        m.attachments.push_back({UUID(), writeFile("file" + std::to_string(n), bytes), name, type,
                                 static_cast<std::int64_t>(bytes.size())});
    }
    // Inline images are expected back only from a rich message with an HTML body; otherwise their
    // files are written but not looked for.
    const bool related = m.isRich && !m.html.empty() && !inlineParts.empty();
    if (related) {
        for (const auto& part : inlineParts) {
            std::ifstream file(part.url.substr(7), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            expected.push_back({"image/png", part.filename, bytes, part.cid});
        }
    }
    for (const auto& a : m.attachments) {
        std::ifstream file(a.url.substr(7), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        expected.push_back({lower(a.mimeType), a.filename, sentBytes(a.mimeType, bytes), ""});
    }

    int counter = 0;
    std::string raw;
    try {
        raw = compose::buildMIMEMessage(
            m, [&](std::string_view) { return inlineParts; },
            [&] {
                char id[40];
                // Counting makes ids differ within a message yet repeat between runs: 24 fixed
                // characters and 12 digits, 36 in all, fit the buffer.
                std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", ++counter);
                return std::string(id);
            });
    } catch (const compose::AddressHeaderError&) {
        // Refused only for an address holding a control character.
        bool control = false;
        for (const auto* list : {&m.to, &m.cc, &m.bcc}) {
            for (const auto& entry : *list) control = control || model::containsControlCharacter(model::parseAddress(entry).email);
        }
        check(control, "an address refused without a control character");
        return 0;
    }

    // The header block: exactly the lines the layout writes, in order, each folded
    // within 998 octets.
    const std::size_t blank = raw.find("\r\n\r\n");
    check(blank != std::string::npos, "header block");
    for (std::size_t start = 0; start < blank;) {
        // Cannot miss: the blank-line match itself starts with CRLF, so end is at most blank.
        std::size_t end = raw.find("\r\n", start);
        check(end - start <= 998, "a header line over 998 octets");
        start = end + 2;
    }
    // Unfolded as RFC 5322 says: a line break before white space goes, the space stays.
    std::string unfolded;
    for (std::size_t i = 0; i < blank; ++i) {
        // Reading i + 2 stays in range because i is below blank, where four more characters
        // follow. The extra step skips the LF after the CR.
        if (raw.compare(i, 2, "\r\n") == 0 && (raw[i + 2] == ' ' || raw[i + 2] == '\t')) {
            ++i;
            continue;
        }
        unfolded.push_back(raw[i]);
    }
    const auto headers = render::MessageSource::parseHeaders(render::normalizeLineEnds(unfolded));
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.name);
    std::vector<std::string> wanted = {"From", "To"};
    if (!m.cc.empty()) wanted.push_back("Cc");
    if (!m.bcc.empty()) wanted.push_back("Bcc");
    wanted.insert(wanted.end(), {"Subject", "MIME-Version", "Content-Type"});
    if (!compose::headerSafe(m.inReplyTo.value_or("")).empty()) wanted.push_back("In-Reply-To");
    if (!compose::headerSafe(m.references.value_or("")).empty()) wanted.push_back("References");
    const bool rich = m.isRich && !m.html.empty();
    if (!rich && m.attachments.empty()) wanted.push_back("Content-Transfer-Encoding");
    // The comparison is exact, so a line opened by a name or subject shows up as an extra entry,
    // and a missing or moved one fails too.
    check(names == wanted, "header lines");
    check(joinedWords(render::MessageSource::headerValue("Subject", headers)) ==
              compose::trimmed(compose::headerSafe(m.subject)) ||
              joinedWords(render::MessageSource::headerValue("Subject", headers)) == compose::headerSafe(m.subject),
          "subject");

    // The bodies and the attachments, read back.
    const auto top = test::rawMessageParts(raw);
    std::optional<std::string> plain;
    std::optional<std::string> html;
    gmail::collectMessageBodies(&top, plain, html);
    check(plain == m.plainText, "plain text");
    check(rich ? html == compose::wrapHTMLDocument(m.html) : !html.has_value(), "html");

    std::vector<model::ParsedAttachmentInfo> found;
    gmail::collectAttachments(&top, found);
    std::size_t next = 0;
    for (const auto& e : expected) {
        // Our decoder takes embedded text parts for bodies and skips empty parts.
        if (e.bytes.empty() || e.type == "text/plain") continue;
        check(next < found.size(), "attachment missing");
        const auto& got = found[next++];
        check(got.embeddedData && std::string(got.embeddedData->begin(), got.embeddedData->end()) == e.bytes,
              "attachment bytes");
        check(lower(got.mimeType) == e.type, "attachment type");
        // Names our decoder may misread are left out here; their bytes, type and content id are
        // still compared.
        if (simpleName(compose::headerSafe(e.name))) check(got.filename == compose::headerSafe(e.name), "file name");
        check(got.contentId.value_or("") == e.cid, "content id");
    }
    check(next == found.size(), "extra attachment");
    return 0;
}
