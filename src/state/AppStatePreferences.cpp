// The preference-backed properties of the state object: reading every key once at
// creation, and the store step and side effects of each setter, both from the table.

#include "state/AppState.h"
#include "state/PreferenceTable.h"

#include "base/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace nalvo::state {

// Fills the preference properties from the preferences file by walking one table, and gives them
// store steps from the same table, so a later assignment writes or removes its key and then runs
// the side effect. File errors on the way out are logged and go no further, so the value in memory
// can be ahead of the file. The remaining methods bring other state in line with current
// preference values: kept messages, sender pictures, Dock icon, search suggestions.
void AppState::readPreferences() {
    const PreferencesFile& file = *preferencesFile_;
    PreferenceTable::forEach(downloadsFolder_, [&](const auto& preference) {
        (preferences_.*preference.property).setInitial(preference.read(file, preference.key, preference.defaultValue));
    });
    backUpUnreadTemplates();
}

void AppState::backUpUnreadTemplates() {
    // The next assignment rewrites the list from what was read; keep what was not.
    auto text = preferencesFile_->readString(templatesKey);
    // A missing value and a list that reads whole both need no backup.
    if (!text.value || editor::readTemplateList(*text.value).complete) return;
    // The same text already under the backup key means an earlier run kept it, so neither the log
    // line nor the write is repeated. There is one backup slot: a different unreadable text
    // replaces the previous one.
    if (preferencesFile_->readString(templatesBackupKey).value == text.value) return;
    log::error(logCategory, "stored templates partly unreadable; kept under " + std::string(templatesBackupKey));
    writePreference(templatesBackupKey, *text.value);
}

void AppState::installPreferenceStores() {
    // The lambda stores its own copy of the table entry, because it runs long after this walk has
    // ended.
    PreferenceTable::forEach(downloadsFolder_, [this](const auto& preference) {
        using Value = typename std::decay_t<decltype(preference)>::Value;
        (preferences_.*preference.property).setStoreStep([this, preference](const Value& value) {
            // An empty result means the value is represented by having no key at all, so the key
            // is removed.
            if (auto stored = preference.stored(value)) {
                writePreference(preference.key, std::move(*stored));
            } else {
                removePreference(preference.key);
            }
            // Runs after the store attempt, and also when that attempt failed, since both helpers
            // catch the exception.
            if (preference.sideEffect) preference.sideEffect(*this);
        });
    });
}

void AppState::writePreference(std::string_view key, nlohmann::json value) {
    try {
        preferencesFile_->set(key, std::move(value));
    } catch (const std::exception& error) {
        log::error(logCategory, "could not write preference " + std::string(key) + ": " + error.what());
    }
}

void AppState::removePreference(std::string_view key) {
    try {
        preferencesFile_->remove(key);
    } catch (const std::exception& error) {
        log::error(logCategory, "could not remove preference " + std::string(key) + ": " + error.what());
    }
}

void AppState::refreshSenderPictures() {
    // On a later turn, never inside the setter; each assignment clears and posts once.
    scheduler_->post([this, alive = std::weak_ptr<int>(lifetime_)] {
        // The closure holds a bare pointer to the object, so the lifetime token must be tested
        // before any member is touched.
        if (alive.expired()) return;
        if (hooks_.clearSenderPictureCache) hooks_.clearSenderPictureCache();
        signalSenderAvatarsDidChange.emit();
    });
}

// Acts only once the preference is off and something is still kept. The set is emptied before the
// reload, so the list is rebuilt without those ids.
void AppState::releaseKeptMessages() {
    if (preferences_.keepReadMailInUnread.get() || mailboxList().stickyReadMessageIDs.get().empty()) return;
    mailboxList().stickyReadMessageIDs.set({});
    mailboxList().reloadMailbox();
}

void AppState::applyDockPolicy() {
    if (hooks_.applyActivationPolicy) hooks_.applyActivationPolicy();
    if (!preferences_.hidesDockIcon.get() && hooks_.activateApplication) hooks_.activateApplication();
}

// Clearing the flag makes the condition false, so a repeated call does nothing.
void AppState::keepApplicationReachable() {
    // Without the menu-bar icon a hidden launcher icon would leave no way back in.
    if (!preferences_.showsMenuBarIcon.get() && preferences_.hidesDockIcon.get()) preferences_.hidesDockIcon.set(false);
}

void SearchState::clearRecentSearches() {
    owner_.preferences().recentSearches.set({});
    std::vector<SearchSuggestion> kept;
    std::ranges::copy_if(searchSuggestions.get(), std::back_inserter(kept), [](const SearchSuggestion& suggestion) {
        return suggestion.kind != SearchSuggestion::Kind::recent;
    });
    searchSuggestions.set(std::move(kept));
    // Filtering shifts positions: with two recent entries before one other, index 2 would point
    // past the single entry left.
    highlightedSearchSuggestionIndex.set(std::nullopt);
}

bool SearchState::showsSearchSuggestionList() const {
    return owner_.preferences().showSearchSuggestions.get() && isSearchActive.get() &&
           !searchSuggestionsDismissed.get() && !searchSuggestions.get().empty();
}

}  // namespace nalvo::state
