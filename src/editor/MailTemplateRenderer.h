#pragma once

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"
#include "editor/MailTemplate.h"
#include "editor/TextRegex.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nalvo::editor {

// Turns a template body into rich text for insertion: built-in placeholders filled,
// every other one marked as a field to type over.
namespace MailTemplateRenderer {

struct Context {
    std::optional<std::string> recipientName;
    std::optional<std::string> recipientEmail;
    std::optional<std::string> myName;
    std::chrono::system_clock::time_point date = std::chrono::system_clock::now();
};

// The plain text of the clipboard at the moment of rendering; none when it holds none.
using ClipboardSource = std::function<std::optional<std::string>()>;

// "{clipboard}" takes at most this much of the clipboard's text (cut at a character),
// whatever another program holds there: the readers stop here too.
inline constexpr std::size_t kMaxClipboardPlaceholderBytes = 64 * 1024;
// The text cut to at most `maxBytes`, never inside a character; invalid UTF-8 ends it.
std::string clippedUTF8(std::string_view text, std::size_t maxBytes);

const std::optional<TextRegex>& placeholderRegex();
Color placeholderHighlightColor();

std::optional<std::string> placeholderValue(std::string_view name, const Context& context,
                                            const ClipboardSource& clipboard);
AttributedText trimmingTrailingNewlines(const AttributedText& text);
AttributedText renderBody(const MailTemplate& mailTemplate, const Context& context, const Font& font,
                          const ClipboardSource& clipboard, const FontCatalog& fonts = *FontCatalog::shared());

// "{date}": the day in the long style of the current locale and time zone.
std::string longDate(std::chrono::system_clock::time_point date);

}  // namespace MailTemplateRenderer

}  // namespace nalvo::editor
