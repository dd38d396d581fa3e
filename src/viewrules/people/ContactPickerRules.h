#pragma once

#include "people/Contacts.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::people {

// What the "Choose Recipients" sheet shows and hands back, without a display: one
// row per address, a search, and the ticked rows (kept while the search hides them).
class ContactPickerRules {
public:
    enum class Content { loading, message, list };

    static constexpr std::string_view title = "Choose Recipients";
    static constexpr std::string_view hint = "Ctrl+click or use checkboxes to select multiple addresses.";
    static constexpr std::string_view unreadableText =
        "Nalvo cannot read your contacts. Check the contacts folder, then click Try Again.";
    static constexpr std::string_view emptyText = "No contacts with email addresses were found.";
    // Under the empty text: where contacts come from and how to add some.
    static constexpr std::string_view emptyHelp =
        "Nalvo reads contacts from vCard files (.vcf) in its contacts folder. Add or copy some there, "
        "then click Try Again.";
    static constexpr std::string_view sourceHelp = "From Contacts";

    // Reads the folder (blocking: off the main thread) into sorted rows, or the
    // sentence to show instead.
    struct Loaded {
        std::vector<PickedContactEmail> rows;
        std::optional<std::string> errorMessage;
        bool offersFolder = false;  // "Open Folder" and "Try Again" under the message
    };
    static Loaded load(const std::filesystem::path& folder);

    void startLoading();
    void finishLoading(Loaded loaded);

    Content content() const;
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool offersFolder() const { return offersFolder_; }
    const std::vector<PickedContactEmail>& rows() const { return rows_; }

    void setSearchText(std::string text) { searchText_ = std::move(text); }
    const std::string& searchText() const { return searchText_; }
    // Rows whose name or address contains the search (any case, not trimmed).
    std::vector<PickedContactEmail> filteredRows() const;

    void toggleSelection(const PickedContactEmail& row);
    bool isSelected(const PickedContactEmail& row) const { return selected_.contains(row.id()); }
    bool canAdd() const { return !selected_.empty(); }
    // The ticked rows in list order, the hidden ones too.
    std::vector<PickedContactEmail> selectedRows() const;

    // The row's first line: its name, "Contact" without one; the second: the
    // address, then "· " and the label when there is one.
    static std::string rowTitle(const PickedContactEmail& row);
    static std::optional<std::string> rowLabelText(const PickedContactEmail& row);

private:
    std::vector<PickedContactEmail> rows_;
    std::set<std::string> selected_;
    std::string searchText_;
    std::optional<std::string> errorMessage_;
    bool offersFolder_ = false;
    bool isLoading_ = true;
};

}  // namespace nalvo::people
