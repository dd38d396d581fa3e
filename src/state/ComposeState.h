#pragma once

#include "base/Instant.h"
#include "base/UUID.h"
#include "state/ComposeDraft.h"
#include "state/MailTemplate.h"
#include "state/Property.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {

class AppState;

// The open compose windows: their drafts, which one is key, the requests to open
// and close a window, and inserting templates into the key one. Main thread only.
class ComposeState {
public:
    // `owner` holds the accounts, the templates and the clock; it outlives this.
    explicit ComposeState(AppState& owner) : owner_(owner) {}
    ComposeState(const ComposeState&) = delete;
    ComposeState& operator=(const ComposeState&) = delete;

    Property<std::map<UUID, ComposeDraft>> openComposes;
    Property<std::optional<UUID>> keyComposeID;
    Property<std::int64_t> composeWindowToken{0};
    Property<std::optional<UUID>> composeWindowDraftID;
    Property<std::optional<UUID>> composeCloseRequestedID;

    std::optional<ComposeDraft> keyComposeDraft() const;
    std::optional<ComposeDraft> composeDraftWithID(const std::optional<UUID>& id) const;
    // Stores a draft under its id; an equal draft announces nothing.
    void updateComposeDraft(ComposeDraft draft);
    // Registers the draft (or finds the open one with its id, or of its account with
    // its Gmail draft or message id) and asks for its window.
    void openComposeWindow(ComposeDraft draft);
    void closeCompose(const UUID& draftID);
    void requestComposeClose(std::optional<UUID> draftID);
    // The window of `draftID` answers a close request for it: true when the request
    // named that draft, and it is then cleared.
    bool takeComposeCloseRequest(const UUID& draftID);
    // A compose window became the key window.
    void noteKeyCompose(const UUID& draftID) { keyComposeID.set(draftID); }
    std::vector<MailTemplate> templatesForAccount(const UUID& accountID) const;
    struct TemplateRenderContext {
        std::optional<std::string> recipientName;
        std::optional<std::string> recipientEmail;
        std::optional<std::string> myName;
        Instant date;
        friend bool operator==(const TemplateRenderContext&, const TemplateRenderContext&) = default;
    };
    TemplateRenderContext templateRenderContext(const ComposeDraft& draft) const;
    // "insertMailTemplate": the key compose window inserts the template.
    void insertTemplate(const MailTemplate& mailTemplate);
    sigc::signal<void(UUID templateID, UUID composeID)> signalInsertMailTemplate;

private:
    AppState& owner_;
};

}  // namespace nalvo::state
