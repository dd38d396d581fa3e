#pragma once

#include <optional>
#include <string_view>

namespace nalvo::model {

// Inline part or ordinary attachment. Its stored text is the database and JSON form.
enum class AttachmentDisposition { inline_, attachment };

// "inline" or "attachment".
std::string_view storedText(AttachmentDisposition disposition);
// Exact match of a stored text (letter case counts); anything else gives none.
std::optional<AttachmentDisposition> attachmentDispositionFromStoredText(std::string_view text);

}  // namespace nalvo::model
