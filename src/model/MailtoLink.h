#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::model {

// A "mailto:" link read into its recipients, subject and body.
struct MailtoLink {
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string body;  // line breaks as single line feeds

    // None when the URL is no mailto link or cannot be taken apart (bad percent
    // escapes, text that is not UTF-8 after decoding), and when a recipient, the
    // subject or the body holds a control character (the body's line breaks and
    // tabs aside).
    static std::optional<MailtoLink> fromURL(std::string_view url);

    friend bool operator==(const MailtoLink&, const MailtoLink&) = default;
};

}  // namespace nalvo::model
