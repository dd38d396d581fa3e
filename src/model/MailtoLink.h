#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::model {

// Why a "mailto:" link gives no record.
struct MailtoRefusal {
    enum class Reason {
        notMailto,         // another scheme, or no scheme
        unreadable,        // a broken percent escape, or bytes that are not UTF-8
        controlCharacter,  // a NUL, CR, LF or other control character (in the body: tabs and line breaks aside)
        displayName,       // a recipient written with a name or in angle brackets, not as a bare address
        disguisedAddress,  // an address holding an invisible or direction-changing character, or a look-alike of "@" or "."
        tooManyRecipients, // more recipients than maxRecipients
        tooLong,           // a link longer than maxLinkBytes
    };
    Reason reason = Reason::notMailto;
    // The item where it was found: "to" (the path too), "cc", "bcc", "subject", "body";
    // empty when it was elsewhere.
    std::string field;

    friend bool operator==(const MailtoRefusal&, const MailtoRefusal&) = default;
};

struct MailtoReading;

// A "mailto:" link read into its recipients, subject and body.
struct MailtoLink {
    // What a link may carry: someone else wrote it, and each recipient becomes a token
    // of the compose window (thousands of them hold the window for seconds).
    static constexpr std::size_t maxRecipients = 100;
    static constexpr std::size_t maxLinkBytes = 64 * 1024;

    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string body;  // line breaks as single line feeds

    // The record, or why there is none: the URL is no mailto link or cannot be taken
    // apart (bad percent escapes, text that is not UTF-8 after decoding); a
    // recipient, the subject or the body holds a control character (the body's line
    // breaks and tabs aside); a recipient is more than a bare address ("Name
    // <address>") or holds a character that hides or fakes part of it (an invisible
    // or direction-changing character, a full-width "@"), either of which could show
    // one address and send to another; or the link carries more than the bounds above.
    static MailtoReading read(std::string_view url);
    static std::optional<MailtoLink> fromURL(std::string_view url);

    friend bool operator==(const MailtoLink&, const MailtoLink&) = default;
};

struct MailtoReading {
    std::optional<MailtoLink> link;
    MailtoRefusal refusal;  // when there is no link
};

inline std::optional<MailtoLink> MailtoLink::fromURL(std::string_view url) { return read(url).link; }

}  // namespace nalvo::model
