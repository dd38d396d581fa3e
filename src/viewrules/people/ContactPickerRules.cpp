/*
 * Holds the state behind a recipient picker: contact rows, search text and ticked row ids. The
 * blocking load touches no member and returns a plain result, which finishLoading then moves in;
 * startLoading marks the wait before it. Search and ticking leave the stored rows unchanged.
 */
#include "viewrules/people/ContactPickerRules.h"

#include "base/Log.h"
#include "model/TextUtilities.h"

namespace nalvo::people {

ContactPickerRules::Loaded ContactPickerRules::load(const std::filesystem::path& folder) {
    Loaded loaded;
    try {
        loaded.rows = makeContactEmailRows(fetchContactsWithEmailAddresses(folder));
    } catch (const std::exception& error) {
        // The failure turns into text for the sheet instead of leaving this function, and the rows
        // stay empty.
        log::error("people", std::string("Contacts folder could not be read: ") + error.what());
        loaded.errorMessage = std::string(unreadableText);
        loaded.offersFolder = true;
        return loaded;
    }
    sortByDisplayKey(loaded.rows);
    // A readable folder without addresses uses the same message field as a failure, so content()
    // shows text instead of an empty list.
    if (loaded.rows.empty()) {
        loaded.errorMessage = std::string(emptyText) + "\n" + std::string(emptyHelp);
        loaded.offersFolder = true;
    }
    return loaded;
}

void ContactPickerRules::startLoading() {
    isLoading_ = true;
    errorMessage_.reset();
}

void ContactPickerRules::finishLoading(Loaded loaded) {
    rows_ = std::move(loaded.rows);
    errorMessage_ = std::move(loaded.errorMessage);
    offersFolder_ = loaded.offersFolder;
    isLoading_ = false;
}

// Loading outranks a message, and a message outranks the list.
ContactPickerRules::Content ContactPickerRules::content() const {
    if (isLoading_) return Content::loading;
    if (errorMessage_) return Content::message;
    return Content::list;
}

std::vector<PickedContactEmail> ContactPickerRules::filteredRows() const {
    if (searchText_.empty()) return rows_;
    const std::string query = model::lowercased(searchText_);
    std::vector<PickedContactEmail> result;
    for (const auto& row : rows_)
        if (model::lowercased(row.name).find(query) != std::string::npos ||
            model::lowercased(row.email).find(query) != std::string::npos)
            result.push_back(row);
    return result;
}

void ContactPickerRules::toggleSelection(const PickedContactEmail& row) {
    // erase returns the number of ids removed; 0 means the row was not ticked, so it is added.
    if (!selected_.erase(row.id())) selected_.insert(row.id());
}

// Walks the rows rather than the id set, which gives list order; a ticked id without a row yields
// nothing.
std::vector<PickedContactEmail> ContactPickerRules::selectedRows() const {
    std::vector<PickedContactEmail> result;
    for (const auto& row : rows_)
        if (selected_.contains(row.id())) result.push_back(row);
    return result;
}

std::string ContactPickerRules::rowTitle(const PickedContactEmail& row) {
    return row.name.empty() ? "Contact" : row.name;
}

std::optional<std::string> ContactPickerRules::rowLabelText(const PickedContactEmail& row) {
    if (!row.label || row.label->empty()) return std::nullopt;
    return "· " + *row.label;
}

}  // namespace nalvo::people
