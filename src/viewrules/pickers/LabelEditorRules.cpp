/*
 * Turns a mail label into the fields of an editor form and the edited fields back into the JSON
 * body of an update. The form edits just the part of the name after the last "/", so the saving
 * side takes the parent path from the original label and joins the trimmed leaf to it. The
 * functions keep no state: the same label has to be passed when the fields are read and when the
 * body is built.
 */
#include "viewrules/pickers/LabelEditorRules.h"

#include "base/ASCIIText.h"
#include "labels/LabelDisplay.h"

#include <glib.h>

namespace nalvo::pickers {

LabelEditorFields labelEditorFields(const model::MailLabel& label) {
    LabelEditorFields fields;
    fields.leafName = ui::labelLeafName(label.name);
    const std::string background = label.colorBackground.value_or("");
    // A background that matches no palette entry leaves `color` unset, and labelUpdateBody then
    // sends no "color" at all.
    for (const auto& color : LabelPalette::colors())
        if (equalsIgnoringASCIICase(color.background, background)) {
            fields.color = color;
            break;
        }
    // A label without a stored visibility differs from the hiding value too, so it counts as
    // shown.
    fields.showInLabelList = label.labelListVisibility != std::optional<std::string>("labelHide");
    fields.showOnMessages = label.messageListVisibility != std::optional<std::string>("hide");
    return fields;
}

std::optional<std::string> labelParentPath(std::string_view name) {
    const auto slash = name.rfind('/');
    // "Work/Clients/Acme" gives "Work/Clients". A leading slash, as in "/x", gives an empty parent
    // rather than none, so labelFullName still puts the slash back.
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(name.substr(0, slash));
}

std::optional<std::string> insideLine(const model::MailLabel& label) {
    const auto parent = labelParentPath(label.name);
    if (!parent) return std::nullopt;
    return "Inside " + *parent;
}

std::string trimmedLeaf(std::string_view leaf) {
    // White space without line breaks: spaces, tabs and the Unicode space separators.
    const auto isBlank = [](gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; };
    const char* begin = leaf.data();
    const char* end = leaf.data() + leaf.size();
    while (begin < end && isBlank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        // Steps back by whole UTF-8 characters, so a multi-byte space is removed entirely and
        // never cut in half.
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (!previous || !isBlank(g_utf8_get_char(previous))) break;
        end = previous;
    }
    return std::string(begin, end);
}

bool canSaveLabel(std::string_view leaf, bool isSaving) { return !isSaving && !trimmedLeaf(leaf).empty(); }

std::string labelFullName(const model::MailLabel& label, std::string_view leaf) {
    const auto parent = labelParentPath(label.name);
    // With the label "Work/Old" and the leaf " New " this gives "Work/New".
    return parent ? *parent + "/" + trimmedLeaf(leaf) : trimmedLeaf(leaf);
}

nlohmann::json labelUpdateBody(const model::MailLabel& label, const LabelEditorFields& fields) {
    nlohmann::json body = nlohmann::json::object();
    const std::string fullName = labelFullName(label, fields.leafName);
    // The comparison uses the trimmed name, so adding blanks around an unchanged leaf sends no
    // "name".
    if (fullName != label.name) body["name"] = fullName;
    if (fields.color)
        body["color"] = {{"backgroundColor", fields.color->background}, {"textColor", fields.color->text}};
    body["labelListVisibility"] = fields.showInLabelList ? "labelShow" : "labelHide";
    body["messageListVisibility"] = fields.showOnMessages ? "show" : "hide";
    return body;
}

}  // namespace nalvo::pickers
