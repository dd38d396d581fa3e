#pragma once

#include "labels/LabelPalette.h"
#include "model/MailLabel.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::pickers {

// What the label editor sheet edits.
struct LabelEditorFields {
    std::string leafName;
    std::optional<LabelPalette::Color> color;
    bool showInLabelList = true;
    bool showOnMessages = true;
    friend bool operator==(const LabelEditorFields&, const LabelEditorFields&) = default;
};

// The fields as the label has them: its last name part, the palette colour of its
// background (ignoring case), and its two visibilities.
LabelEditorFields labelEditorFields(const model::MailLabel& label);
// Everything before the label name's last "/", when there is one.
std::optional<std::string> labelParentPath(std::string_view name);
// The "Inside …" line under the name field, when the label is nested.
std::optional<std::string> insideLine(const model::MailLabel& label);
// The leaf without surrounding spaces and tabs (line breaks stay).
std::string trimmedLeaf(std::string_view leaf);
bool canSaveLabel(std::string_view leaf, bool isSaving);
// The parent path, "/" and the trimmed leaf; the trimmed leaf alone at the top.
std::string labelFullName(const model::MailLabel& label, std::string_view leaf);
// The update's body: "name" only when it changes, "color" only when one is chosen,
// both visibilities always.
nlohmann::json labelUpdateBody(const model::MailLabel& label, const LabelEditorFields& fields);

}  // namespace nalvo::pickers
