#pragma once

#include "base/TaskHandle.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"
#include "ui/compose/RecipientRowHost.h"
#include "viewrules/compose/ComposeWindowRules.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _AdwAnimation AdwAnimation;

namespace nalvo::editor {
class RichTextEditorController;
}

namespace nalvo::ui {

class AttachmentStripHost;
class ComposeTemplates;
class FormLabelRow;
class FormLabelTextField;
class RichTextEditor;

// The compose form of one draft: header rows, body editor, quoted original, attachments, the
// message line, the hold bar and the action bar. The form's draft is the source of
// truth; every change is mirrored into the state object's open composes. It closes
// its window only through `dismiss`, after removing the draft from the open composes.
class ComposeForm : public Gtk::Box {
public:
    ComposeForm(state::AppState& state, state::ComposeDraft draft);
    ~ComposeForm() override;

    // A form built ahead over a blank draft takes the draft it is opened for: the
    // form then shows it as a form made for it would. Only before it was shown.
    static bool canAdopt(const state::ComposeDraft& draft);
    void adopt(state::ComposeDraft draft);

    // Closes the hosting window (set by the window).
    std::function<void()> dismiss;
    // The window title follows the draft.
    std::function<void(const std::string&)> onTitleChanged;
    // The window's keys: Ctrl+Return and Ctrl+Shift+Return send, Escape cancels.
    void attachToWindow(Gtk::Window& window);
    // The hosting window is gone: the form is closed, hears nothing more from the
    // state object and calls nothing of the window.
    void endWithWindow();

    // The draft with the body as typed so far.
    const state::ComposeDraft& draft();
    std::string windowTitle() { return draft().windowTitle(); }
    int minimumHeight() const;

    // Closing without sending: at once, or after asking (the close sheet).
    void cancel();
    void discardAndClose();
    void send(bool archive);
    void saveDraft();
    void saveDraftAndClose();
    // Asks first; `deleteDraft` is what the sheet's Delete runs.
    void requestDeleteDraft();
    void deleteDraft();
    void undoPendingSend();
    void sendPendingNow();
    void requestCcBcc();
    // Files become attachments of the draft (copies, so later edits do not reach it);
    // refused while held. Whether anything was attached.
    bool attachFiles(const std::vector<std::filesystem::path>& files);
    void chooseFilesToAttach();
    // Re-reads the sizes of the attached copies (a file grown elsewhere counts with
    // its new size); an unreadable file keeps its last size.
    void refreshAttachmentSizes();
    void focus(compose_rules::FocusField field);

    bool isHeld() const { return isHeld_; }
    // How many fades of the held blocks were started, and the last one (none when the
    // change came at once).
    int heldFadesStarted() const { return heldFadesStarted_; }
    AdwAnimation* heldFade() const { return heldFade_; }
    bool isBusy() const { return busy().any(); }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool showsCcBcc() const;
    RecipientRowHost& recipients() { return recipients_; }
    RichTextEditor& editor() { return *editor_; }
    AttachmentStripHost& attachments() { return *attachments_; }
    ComposeTemplates& templates() { return *templates_; }
    // The sheet shown now (close or delete question), or null.
    Gtk::Window* presentedSheet() const { return sheet_; }

private:
    compose_rules::BusyFlags busy() const;
    Gtk::Widget* buildHeader();
    Gtk::Widget* buildBody();
    Gtk::Widget* buildHoldBar();
    Gtk::Widget* buildActionBar();
    void rebuildSendControl();
    void refresh();
    // Files that were not taken, one sentence each, in the message line.
    void showRefusals(const std::vector<std::string>& refusals);
    void refreshFromRow();
    void refreshHoldBar();
    void draftChanged();
    void loadDraft();
    void showBody();
    void flushBody();
    void applyBodyLook();
    void mirrorDraft();
    // Commits what is typed and puts the tokens into the draft as its recipient text.
    void takeRecipientsFromTokens();
    void closeNow();
    void setHeld(bool held);
    void handleCloseRequest();
    void handleFinishedPendingSend();
    void handleAccountChange(const UUID& previous);
    void presentSheet(struct ConfirmationSheetOptions options);
    Gtk::Window* hostWindow();

    state::AppState& state_;
    state::ComposeDraft draft_;
    std::shared_ptr<editor::RichTextEditorController> controller_;
    RecipientRowHost recipients_;

    bool isSending_ = false;
    bool isSavingDraft_ = false;
    bool isDeletingDraft_ = false;
    bool isHeld_ = false;
    AdwAnimation* heldFade_ = nullptr;
    int heldFadesStarted_ = 0;
    bool ccBccRequested_ = false;
    bool bodyStale_ = false;
    // The state's copy of the draft lacks body edits (the form's own may have them).
    bool stateStale_ = false;
    bool closeAfterOperation_ = false;
    bool closed_ = false;
    bool loading_ = false;
    std::optional<std::string> errorMessage_;

    Gtk::Box* header_ = nullptr;
    Gtk::Box* fromContent_ = nullptr;
    Gtk::Widget* fromDot_ = nullptr;
    Gtk::Label* fromName_ = nullptr;
    Gtk::DropDown* fromPicker_ = nullptr;
    Gtk::Label* fromEmail_ = nullptr;
    Gtk::Button* ccBccButton_ = nullptr;
    Gtk::Widget* ccRows_[4] = {};
    FormLabelTextField* subject_ = nullptr;
    Gtk::Box* bodyBlock_ = nullptr;
    RichTextEditor* editor_ = nullptr;
    Gtk::Label* messageLine_ = nullptr;
    Gtk::Box* holdBar_ = nullptr;
    Gtk::Label* countdown_ = nullptr;
    Gtk::Box* progress_ = nullptr;  // "Sending…" while a send from this window runs
    Gtk::Spinner* progressSpinner_ = nullptr;
    Gtk::Button* attach_ = nullptr;
    Gtk::Widget* insertButton_ = nullptr;
    Gtk::Button* deleteButton_ = nullptr;
    Gtk::Button* saveButton_ = nullptr;
    Gtk::Box* sendSlot_ = nullptr;
    Gtk::Widget* sendControl_ = nullptr;
    std::optional<compose_rules::SendControl> shownSendControl_;
    Gtk::Window* sheet_ = nullptr;
    Gtk::Window* window_ = nullptr;
    bool updatingPicker_ = false;
    std::int64_t focusRequests_ = 0;
    std::vector<UUID> pickerAccounts_;

    std::unique_ptr<AttachmentStripHost> attachments_;
    std::unique_ptr<ComposeTemplates> templates_;
    ViewLifetime lifetime_;
    std::optional<ViewLifetime::TimerKey> countdownTimer_;
};

}  // namespace nalvo::ui
