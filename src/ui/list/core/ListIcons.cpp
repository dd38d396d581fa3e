/*
 * Translates the list's symbol names into desktop icon names through one constant table. The
 * lookup and the listing of known symbols both read that table, so a new pair added there reaches
 * both.
 */
#include "ui/list/core/ListIcons.h"

#include <array>
#include <utility>

namespace nalvo::list {

namespace {
// The size must follow the number of pairs: too many do not compile, while too few leave empty
// pairs at the end that would match an empty symbol and show up in listIconSymbols.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> names = {{
    {"envelope", "mail-unread"},
    {"envelope.fill", "mail-unread"},
    {"envelope.badge", "mail-unread"},
    {"envelope.open", "mail-read"},
    {"star", "non-starred"},
    {"star.fill", "starred"},
    {"star.slash", "nalvo-star-remove"},
    {"exclamationmark.shield", "nalvo-important"},
    {"exclamationmark.shield.fill", "nalvo-important-filled"},
    {"paperclip", "mail-attachment"},
    {"clock", "alarm"},
    {"clock.arrow.circlepath", "document-open-recent"},
    {"tray", "nalvo-inbox"},
    {"person.2", "system-users"},
    {"tag", "nalvo-tag"},
    {"info.circle", "help-about"},
    {"bubble.left.and.bubble.right", "nalvo-forums"},
    {"trash", "user-trash"},
    {"archivebox", "nalvo-archive"},
    {"arrow.uturn.backward", "edit-undo"},
    {"exclamationmark.octagon", "mail-mark-junk"},
    {"line.3.horizontal.decrease.circle", "nalvo-filter"},
    {"line.3.horizontal.decrease.circle.fill", "nalvo-filter-filled"},
    {"checkmark.circle", "selection-mode"},
    {"person.crop.circle.badge.plus", "contact-new"},
    {"magnifyingglass", "system-search"},
    {"text.magnifyingglass", "edit-find"},
    {"doc.text", "emblem-documents"},
    {"paperplane", "mail-send"},
    {"folder", "folder"},
    {"arrow.right.arrow.left", "network-transmit-receive"},
    {"square.and.arrow.up", "send-to"},
    {"link", "insert-link"},
    {"printer", "printer"},
}};

}  // namespace

std::string listIconName(std::string_view symbol) {
    // Exact match, first hit wins: "star.fill" gives "starred", while "star.f" falls through to
    // the fallback.
    for (const auto& [name, icon] : names) {
        if (name == symbol) return std::string(icon);
    }
    return "image-missing";
}

std::vector<std::string_view> listIconSymbols() {
    std::vector<std::string_view> symbols;
    // These views point into string literals, so they stay valid after the returned vector is
    // gone.
    for (const auto& [name, icon] : names) symbols.push_back(name);
    return symbols;
}

}  // namespace nalvo::list
