/*
 * Converts the disposition to its stored text and back; the literals appear in both directions, so
 * changing one alone would stop stored values from being read back.
 */
#include "model/AttachmentDisposition.h"

namespace nalvo::model {

std::string_view storedText(AttachmentDisposition disposition) {
    return disposition == AttachmentDisposition::inline_ ? "inline" : "attachment";
}

std::optional<AttachmentDisposition> attachmentDispositionFromStoredText(std::string_view text) {
    if (text == "inline") {
        return AttachmentDisposition::inline_;
    }
    if (text == "attachment") {
        return AttachmentDisposition::attachment;
    }
    return std::nullopt;
}

}  // namespace nalvo::model
