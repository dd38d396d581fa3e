/*
 * Builds the contents of a compose window around one draft and keeps fields, draft and application
 * state in step. Edits of recipients, subject and attachments go into draft_ and then through
 * draftChanged(), which copies the draft to the state and refreshes the widgets. Body edits only
 * raise two stale flags, and flushBody() reads the text when somebody needs it. Sending, saving
 * and deleting run as tasks whose flags meet in busy(); their callbacks either close the form or
 * show an error. A message waiting to be sent puts the form into a held state, which ends with the
 * outcome reported by the state.
 */
#include "ui/compose/ComposeForm.h"
#include "ui/common/Accessible.h"
#include "ui/common/WindowOf.h"

#include "attachments/AttachmentFiles.h"
#include "base/Task.h"
#include "editor/ComposeFonts.h"
#include "labels/LabelDisplay.h"
#include "ui/common/ConfirmationSheet.h"
#include "ui/common/FormLabelRow.h"
#include "ui/common/Motion.h"
#include "ui/common/Tooltip.h"
#include "ui/compose/AttachmentStripHost.h"
#include "ui/compose/ComposeTemplates.h"
#include "ui/compose/ComposeTemplatesButton.h"
#include "ui/compose/QuotedOriginalPane.h"
#include "ui/editor/ComposeFormattingToolbar.h"
#include "ui/editor/ComposeInsertMenuButton.h"
#include "ui/editor/LinkSheet.h"
#include "ui/editor/RichTextEditor.h"
#include "viewrules/editor/RichTextEditorController.h"

#include <adwaita.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/togglebutton.h>

namespace nalvo::ui {

using compose_rules::FocusField;

namespace {

constexpr int kMinimumWidth = 560;
constexpr int kMinimumHeight = 480;
// The pane with the quoted original gets 140 pixels on top of the plain minimum of 480.
constexpr int kMinimumHeightWithQuote = 620;
constexpr double kHeldOpacity = 0.55;


Gtk::Separator* divider() {
    auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    line->add_css_class("nalvo-form-divider");
    return line;
}

// The draft text of a recipient field.
std::string& fieldText(state::ComposeDraft& draft, RecipientField field) {
    switch (field) {
        case RecipientField::to: return draft.to;
        case RecipientField::cc: return draft.cc;
        case RecipientField::bcc: return draft.bcc;
    }
    // Reached only by a value outside the enumeration. The result is a reference, so callers use
    // it both to read a field and to assign to it.
    return draft.to;
}

}  // namespace

// The order of building matters. buildHeader() makes the subject field that loadDraft() fills at
// the end of buildBody(), and buildBody() makes attachments_, whose strip is appended further
// down. refresh() touches widgets of all blocks, the action bar included, so it can run only once
// everything exists.
ComposeForm::ComposeForm(state::AppState& state, state::ComposeDraft draft)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), draft_(std::move(draft)),
      controller_(std::make_shared<editor::RichTextEditorController>()),
      recipients_(state) {
    set_name("compose-form");
    add_css_class("nalvo-compose-form");
    set_size_request(kMinimumWidth, minimumHeight());

    header_ = static_cast<Gtk::Box*>(buildHeader());
    append(*header_);
    append(*divider());
    bodyBlock_ = static_cast<Gtk::Box*>(buildBody());
    append(*bodyBlock_);
    if (draft_.quotedOriginal) {
        append(*divider());
        append(*Gtk::make_managed<QuotedOriginalPane>(state_, *draft_.quotedOriginal));
    }
    // Outside the held blocks: a waiting message's attachments can still be looked at.
    append(attachments_->strip());
    messageLine_ = Gtk::make_managed<Gtk::Label>();
    messageLine_->set_name("compose-message-line");
    messageLine_->add_css_class("error");
    messageLine_->add_css_class("caption");
    messageLine_->set_wrap(true);
    messageLine_->set_margin_start(12);
    messageLine_->set_margin_end(12);
    messageLine_->set_margin_top(8);
    append(*messageLine_);
    holdBar_ = static_cast<Gtk::Box*>(buildHoldBar());
    append(*holdBar_);
    append(*buildActionBar());


    auto& compose = state_.compose();
    lifetime_ += state_.mailSync().signalDidBecomeActive.connect([this] { refreshAttachmentSizes(); });
    lifetime_ += compose.composeCloseRequestedID.signalChanged().connect([this] { handleCloseRequest(); });
    // A save made elsewhere (quitting, the session ending) gave the draft its Gmail
    // identity: the next save here updates that draft instead of making another.
    lifetime_ += compose.openComposes.signalChanged().connect([this] {
        const auto stored = state_.compose().composeDraftWithID(draft_.id);
        // Nothing to take over when the stored draft is gone, belongs to another account, was
        // never saved to Gmail, or has the id this form already knows.
        if (!stored || stored->accountId != draft_.accountId || !stored->gmailDraftId ||
            stored->gmailDraftId == draft_.gmailDraftId)
            return;
        // The two ids and the baseline belong to the same save and move together. The text is left
        // alone, since the form may hold newer edits than the stored copy.
        draft_.gmailDraftId = stored->gmailDraftId;
        draft_.gmailMessageId = stored->gmailMessageId;
        draft_.baselineSnapshot = stored->baselineSnapshot;
        refresh();
    });
    lifetime_ += compose.signalBringDraftsUpToDate.connect([this] {
        if (!stateStale_) return;
        // The body may already be in draft_ while the state still lacks it, for instance after
        // draft() was called for a check. Then only the copying is left to do.
        if (bodyStale_) flushBody();
        mirrorDraft();
    });
    lifetime_ += state_.compose().finishedPendingSend.signalChanged().connect([this] { handleFinishedPendingSend(); });
    lifetime_ += state_.compose().pendingSend.signalChanged().connect([this] { refreshHoldBar(); });
    lifetime_ += state_.accountList().accounts.signalChanged().connect([this] { refreshFromRow(); });
    auto& preferences = state_.preferences();
    // These three decide whether the Cc and Bcc rows show and what the send control looks like,
    // and refresh() works out both.
    for (auto* property : {&preferences.alwaysShowCcBcc, &preferences.sendAndArchiveEnabled,
                           &preferences.sendAndArchiveIsDefault})
        lifetime_ += property->signalChanged().connect([this] { refresh(); });
    lifetime_ += preferences.useWhiteMessageBodyBackground.signalChanged().connect([this] { applyBodyLook(); });
    lifetime_ += preferences.pasteAdoptsComposeFont.signalChanged().connect(
        [this] { editor_->setPasteAdoptsDefaultFont(state_.preferences().pasteAdoptsComposeFont.get()); });
    lifetime_ += preferences.pasteKeepsColors.signalChanged().connect(
        [this] { editor_->setPasteKeepsColors(state_.preferences().pasteKeepsColors.get()); });
    lifetime_ += preferences.markdownShortcuts.signalChanged().connect(
        [this] { editor_->setMarkdownShortcuts(state_.preferences().markdownShortcuts.get()); });
    // Sets the first look; the connections around it handle later changes. The first paste,
    // Markdown and zoom settings were already given to the editor in buildBody().
    applyBodyLook();
    lifetime_ += preferences.composeZoomPercent.signalChanged().connect(
        [this] { editor_->setZoom(static_cast<double>(state_.preferences().composeZoomPercent.get()) / 100.0); });
    attachments_->installDrop(*this);
    refresh();
}

ComposeForm::~ComposeForm() {
    // The fade writes to header_ and bodyBlock_, and the sheet's callbacks hold `this`, so both
    // are let go of while the form still exists.
    releaseAnimation(heldFade_);
    if (sheet_) sheet_->close();
}

int ComposeForm::minimumHeight() const {
    return draft_.quotedOriginal ? kMinimumHeightWithQuote : kMinimumHeight;
}

// Makes the rows from From down to Subject and connects them to draft_. The values come later:
// loadDraft() fills the recipients and the subject, refreshFromRow() the account.
Gtk::Widget* ComposeForm::buildHeader() {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    header->set_name("compose-header");

    fromContent_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    fromContent_->set_valign(Gtk::Align::CENTER);
    fromContent_->set_hexpand(true);
    auto* dot = Gtk::make_managed<Gtk::Box>();
    dot->set_name("compose-from-dot");
    dot->add_css_class("nalvo-compose-account-dot");
    dot->set_size_request(8, 8);
    dot->set_valign(Gtk::Align::CENTER);
    fromDot_ = dot;
    fromName_ = Gtk::make_managed<Gtk::Label>();
    fromName_->set_name("compose-from-name");
    fromPicker_ = Gtk::make_managed<Gtk::DropDown>();
    fromPicker_->set_name("compose-from-picker");
    setTooltip(*fromPicker_, "From");
    ui::setAccessibleLabel(*fromPicker_, "From");
    ui::nameDropDownButton(*fromPicker_);
    fromPicker_->property_selected().signal_changed().connect([this] {
        // refreshFromRow() changes the model and the selection itself. Without this flag such a
        // change would count as the user's choice and move the draft to another account.
        if (updatingPicker_) return;
        const auto index = fromPicker_->get_selected();
        // No selection is GTK_INVALID_LIST_POSITION, the largest guint, so the range check covers
        // it as well. pickerAccounts_ runs parallel to the names in the model: index 1 is the
        // account behind the second name.
        if (index >= pickerAccounts_.size() || pickerAccounts_[index] == draft_.accountId) return;
        // Kept before it is overwritten, because handleAccountChange() needs the old account to
        // deal with the draft saved there.
        const UUID previous = draft_.accountId;
        draft_.accountId = pickerAccounts_[index];
        handleAccountChange(previous);
    });
    fromEmail_ = Gtk::make_managed<Gtk::Label>();
    fromEmail_->set_name("compose-from-email");
    fromEmail_->add_css_class("dim-label");
    fromEmail_->set_single_line_mode(true);
    fromContent_->append(*fromDot_);
    fromContent_->append(*fromName_);
    fromContent_->append(*fromPicker_);
    fromContent_->append(*fromEmail_);
    header->append(*Gtk::make_managed<FormLabelRow>("From", FormLabelAlignment::firstBaseline, true, 0, *fromContent_));
    header->append(*divider());

    // A row holds the token field, an optional widget and the contacts button. Only To passes an
    // extra widget, the button that reveals the other two rows.
    auto recipientRow = [&](const char* label, RecipientField field, Gtk::Widget* accessory) {
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        content->set_hexpand(true);
        recipients_.widget(field).set_hexpand(true);
        content->append(recipients_.widget(field));
        if (accessory) content->append(*accessory);
        content->append(recipients_.contactsButton(field));
        // The label lines up with the first line of tokens.
        return Gtk::make_managed<FormLabelRow>(label, FormLabelAlignment::top, true, 5, *content);
    };
    ccBccButton_ = Gtk::make_managed<Gtk::Button>("Cc Bcc");
    ccBccButton_->set_name("compose-cc-bcc");
    ccBccButton_->add_css_class("flat");
    ccBccButton_->add_css_class("nalvo-compose-cc-bcc");
    setTooltip(*ccBccButton_, "Show the Cc and Bcc fields");
    ccBccButton_->set_valign(Gtk::Align::START);
    ccBccButton_->signal_clicked().connect([this] { requestCcBcc(); });
    header->append(*recipientRow("To", RecipientField::to, ccBccButton_));
    // Each of the two rows has its divider in front of it. refresh() shows or hides the four
    // together, so no lone divider stays behind.
    ccRows_[0] = divider();
    ccRows_[1] = recipientRow("Cc", RecipientField::cc, nullptr);
    ccRows_[2] = divider();
    ccRows_[3] = recipientRow("Bcc", RecipientField::bcc, nullptr);
    for (auto* row : ccRows_) header->append(*row);
    header->append(*divider());

    recipients_.signalChanged().connect([this](RecipientField field) {
        // A change signalled while loadDraft() fills the tokens is no edit. On the first load
        // draftChanged() would also reach refresh() before the action bar and the message line are
        // made.
        if (loading_) return;
        fieldText(draft_, field) = recipients_.addresses(field);
        draftChanged();
    });
    const auto asFocus = [](RecipientField field) {
        return field == RecipientField::to ? FocusField::to : field == RecipientField::cc ? FocusField::cc : FocusField::bcc;
    };
    recipients_.onTabForward = [this, asFocus](RecipientField field) {
        // tabTarget() has to know whether Cc and Bcc are showing, so that focus does not go to a
        // hidden field. Without a target the focus stays where it is.
        if (auto next = compose_rules::tabTarget(asFocus(field), true, showsCcBcc())) focus(*next);
    };
    recipients_.onTabBackward = [this, asFocus](RecipientField field) {
        if (auto next = compose_rules::tabTarget(asFocus(field), false, showsCcBcc())) focus(*next);
    };

    LeftAlignedTextField::Font font;
    Pango::FontDescription description;
    description.set_weight(Pango::Weight::SEMIBOLD);
    // Pango counts font sizes in units of 1/1024 point, so 15 points are set as 15360.
    description.set_size(15 * PANGO_SCALE);
    font.font = description;
    subject_ = Gtk::make_managed<FormLabelTextField>("Subject", "",
                                                     FormLabelTextField::Style{false, true, true}, font);
    subject_->field().set_name("compose-subject");
    subject_->field().onTextChanged = [this](const std::string& text) {
        if (loading_) return;
        draft_.subject = text;
        draftChanged();
    };
    // Forward from the subject there is just the body. Backward depends on which recipient rows
    // are visible, hence the rule there.
    subject_->field().keys.onTabForward = [this] { focus(FocusField::body); };
    subject_->field().keys.onTabBackward = [this] {
        if (auto next = compose_rules::tabTarget(FocusField::subject, false, showsCcBcc())) focus(*next);
    };
    header->append(*subject_);
    header->append(*divider());
    return header;
}

// Makes the toolbar, the editor, the attachment host and the templates. The editor must exist
// before ComposeTemplates, which is given a reference to it, and loadDraft() stands last because
// it fills the editor as well as the fields of the header.
Gtk::Widget* ComposeForm::buildBody() {
    auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    block->set_name("compose-body-block");
    block->add_css_class("nalvo-compose-body-block");
    block->set_vexpand(true);
    auto* caption = Gtk::make_managed<Gtk::Label>("Message");
    caption->add_css_class("dim-label");
    caption->set_halign(Gtk::Align::START);
    caption->set_margin_start(16);
    caption->set_margin_end(16);
    caption->set_margin_top(12);
    block->append(*caption);

    auto* insert = Gtk::make_managed<ComposeInsertMenuButton>();
    insert->set_name("compose-insert");
    insert->set_size_request(24, 24);
    insert->onAttachFile = [this] { chooseFilesToAttach(); };
    insertButton_ = insert;
    // The toolbar is wider than the window may be (560): what does not fit goes into
    // its overflow menu.
    auto* toolbar = Gtk::make_managed<ComposeFormattingToolbar>(controller_);
    // The actions are installed on the toolbar so that the Insert submenu also finds them when it
    // is opened from the overflow menu instead of the button.
    toolbar->insert_action_group("insert", insert->actions());
    toolbar->addTrailing(*insert, [insert](const Glib::RefPtr<Gio::Menu>& menu) {
        menu->append_submenu("Insert", insert->get_menu_model());
    });
    block->append(*toolbar);

    editor_ = Gtk::make_managed<RichTextEditor>(controller_);
    editor_->set_name("compose-editor");
    ui::labelledBy(editor_->view(), *caption);
    // The link sheet keeps what was typed into it until a link is made.
    toolbar->signalShowLinkSheet().connect([this, typed = std::make_shared<std::string>()] {
        // `typed` lives in the connected callback, so each opening of the sheet is handed the same
        // string.
        if (editor_) presentLinkSheetFor(*editor_, typed);
    });
    editor_->set_margin_start(12);
    editor_->set_margin_end(12);
    editor_->set_vexpand(true);
    editor_->set_size_request(-1, 120);
    block->append(*editor_);
    // The host edits draft_ through the reference and then calls `changed`, which copies and
    // refreshes as for any other edit. A closed form answers `isHeld` with true, so the host needs
    // no second question for it.
    attachments_ = std::make_unique<AttachmentStripHost>(
        state_, AttachmentStripHost::DraftAccess{.draft = [this]() -> state::ComposeDraft& { return draft_; },
                                                 .changed = [this] { draftChanged(); },
                                                 .isHeld = [this] { return isHeld_ || closed_; },
                                                 .insertInlineImages =
                                                     [this](const std::vector<editor::ComposeImages::Item>& items) {
                                                         // The pictures go into the formatted text, not into
                                                         // its Markdown source. Leaving the source first also
                                                         // means that the selection read below belongs to the
                                                         // text they are inserted into.
                                                         controller_->exitMarkdownSource();
                                                         auto& text = editor_->text();
                                                         text.insertImages(items, text.selection().location, true);
                                                         controller_->refreshFormattingState();
                                                     },
                                                 .refused = [this](const std::vector<std::string>& refusals) {
                                                     showRefusals(refusals);
                                                 }});
    insert->onPhotos = [this] { attachments_->choosePhotos(hostWindow()); };
    editor_->text().onDropFiles = [this](const std::vector<std::filesystem::path>& files) {
        attachFiles(files);
    };
    editor_->text().scheduler = &state_.scheduler();
    editor_->text().onDropRefused = [this](const std::vector<std::string>& refusals) { showRefusals(refusals); };
    editor_->text().onFileDrag = [this](bool dragging) {
        // No invitation to drop while the message is held, because attachFiles() takes nothing
        // then.
        attachments_->dropOverlay().set_visible(dragging && !isHeld_);
    };
    // Templates and mentions change only To and the subject.
    templates_ = std::make_unique<ComposeTemplates>(
        state_, *editor_,
        ComposeTemplates::DraftAccess{[this] { return draft(); },
                                      [this](state::ComposeDraft changed) {
                                          // A field is set again only when its text differs, so an
                                          // untouched one is left alone. draft_ is written before
                                          // the widget: a change reported back by the widget then
                                          // finds the new text already there.
                                          if (changed.to != draft_.to) {
                                              draft_.to = changed.to;
                                              recipients_.setAddresses(RecipientField::to, draft_.to);
                                          }
                                          if (changed.subject != draft_.subject) {
                                              draft_.subject = changed.subject;
                                              subject_->field().setText(draft_.subject);
                                          }
                                          draftChanged();
                                      },
                                      [this]() -> const state::ComposeDraft& { return draft_; }});
    toolbar->insert_action_group("templates", templates_->actions());
    toolbar->addTrailing(*Gtk::make_managed<ComposeTemplatesButton>(*templates_, state_.preferences()),
                         [this](const Glib::RefPtr<Gio::Menu>& menu) {
                             if (templates_) menu->append_submenu("Templates", templates_->menuModel());
                         });
    const auto& preferences = state_.preferences();
    editor_->setPasteAdoptsDefaultFont(preferences.pasteAdoptsComposeFont.get());
    editor_->setPasteKeepsColors(preferences.pasteKeepsColors.get());
    editor_->setMarkdownShortcuts(preferences.markdownShortcuts.get());
    // The preference is a percentage and the editor takes a factor: 125 becomes 1.25.
    editor_->setZoom(static_cast<double>(preferences.composeZoomPercent.get()) / 100.0);
    // Shift+Tab leaves the body for the subject; Tab stays the body's own.
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase this handler sees the key before the text view can use it.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType modifiers) {
            // Depending on the keyboard layout, Shift+Tab arrives as its own key value or as Tab
            // with the Shift modifier, so both are accepted.
            const bool backward = keyval == GDK_KEY_ISO_Left_Tab ||
                                  (keyval == GDK_KEY_Tab && (modifiers & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType{});
            // Returning false passes the key on: a plain Tab to the text, and Shift+Tab to the
            // completion list while that is open.
            if (!backward || editor_->view().completionShown()) return false;
            focus(FocusField::subject);
            return true;
        },
        false);
    editor_->view().add_controller(keys);
    // Two flags for two copies: bodyStale_ means draft_ lacks what was typed, stateStale_ means
    // the state's copy lacks it. flushBody() lowers the first, and mirrorDraft() the second once
    // the body has been read.
    editor_->signalBodyChanged().connect([this] {
        // The body's fields (an HTML export that grows with the body) are made when the
        // draft is read: saving, sending, closing, quitting. Never once per key.
        if (!loading_) bodyStale_ = stateStale_ = true;
    });
    loadDraft();
    return block;
}

// Writes draft_ into the fields, the opposite way to the change callbacks. Used when the form is
// made and when adopt() gives it another draft.
void ComposeForm::loadDraft() {
    // The draft's own text going into the fields is no edit of it.
    loading_ = true;
    for (auto field : {RecipientField::to, RecipientField::cc, RecipientField::bcc})
        recipients_.setAddresses(field, fieldText(draft_, field));
    subject_->field().setText(draft_.subject);
    showBody();
    loading_ = false;
    // The editor now shows exactly what draft_ holds, so there is no body waiting to be read back.
    bodyStale_ = stateStale_ = false;
}

// Also called by handleAccountChange(), there without loading_, so a body change signalled at that
// point does mark the body stale. If the account is not known, the editor keeps the default font
// it had.
void ComposeForm::showBody() {
    editor_->setBody({draft_.bodyPlain, draft_.bodyHTML, draft_.isRichBody});
    if (auto account = state_.accountList().accountWithID(draft_.accountId))
        editor_->setDefaultFont(editor::makeComposeFont(account->composeFontFamily, account->composeFontSize));
}

// To be asked before adopt(), which does not check this itself.
bool ComposeForm::canAdopt(const state::ComposeDraft& draft) {
    // The quoted original is a pane of its own, made with the form.
    return !draft.quotedOriginal;
}

// Gives the form another draft while its widgets stay. loadDraft() runs before refresh(), so the
// title, the send control and the message line are worked out for the new draft with its fields
// already filled.
void ComposeForm::adopt(state::ComposeDraft draft) {
    draft_ = std::move(draft);
    set_size_request(kMinimumWidth, minimumHeight());
    loadDraft();
    refresh();
}

// The bar sits outside header_ and bodyBlock_, the blocks setHeld() switches off, so Undo and Send
// Now keep working during the wait. It starts hidden, and refreshHoldBar() decides when it shows.
Gtk::Widget* ComposeForm::buildHoldBar() {
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    bar->set_name("compose-hold-bar");
    bar->add_css_class("nalvo-compose-hold-bar");
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_spinning(true);
    bar->append(*spinner);
    countdown_ = Gtk::make_managed<Gtk::Label>();
    countdown_->set_name("compose-countdown");
    countdown_->add_css_class("nalvo-compose-countdown");
    bar->append(*countdown_);
    auto* hint = Gtk::make_managed<Gtk::Label>("Undo to keep editing.");
    hint->add_css_class("dim-label");
    hint->set_hexpand(true);
    hint->set_halign(Gtk::Align::START);
    bar->append(*hint);
    auto* undo = Gtk::make_managed<Gtk::Button>("Undo");
    undo->set_name("compose-undo");
    undo->signal_clicked().connect([this] { undoPendingSend(); });
    bar->append(*undo);
    auto* now = Gtk::make_managed<Gtk::Button>("Send Now");
    now->set_name("compose-send-now");
    setTooltip(*now, "Send now (Ctrl+Enter)");
    now->signal_clicked().connect([this] { sendPendingNow(); });
    bar->append(*now);
    bar->set_visible(false);
    return bar;
}

Gtk::Widget* ComposeForm::buildActionBar() {
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    bar->set_name("compose-action-bar");
    bar->set_margin_start(12);
    bar->set_margin_end(12);
    bar->set_margin_top(12);
    bar->set_margin_bottom(12);
    attach_ = Gtk::make_managed<Gtk::Button>();
    attach_->set_name("compose-attach");
    auto* attachLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* clip = Gtk::make_managed<Gtk::Image>();
    clip->set_from_icon_name("mail-attachment-symbolic");
    attachLabel->append(*clip);
    attachLabel->append(*Gtk::make_managed<Gtk::Label>("Attach"));
    attach_->set_child(*attachLabel);
    ui::setAccessibleLabel(*attach_, "Attach");
    attach_->signal_clicked().connect([this] { chooseFilesToAttach(); });
    bar->append(*attach_);
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    bar->append(*space);
    // While the buttons are off during a send, it says why.
    progress_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    progress_->set_name("compose-progress");
    progressSpinner_ = Gtk::make_managed<Gtk::Spinner>();
    progress_->append(*progressSpinner_);
    auto* progressText = Gtk::make_managed<Gtk::Label>("Sending…");
    progressText->set_name("compose-progress-text");
    progressText->add_css_class("dim-label");
    progress_->append(*progressText);
    progress_->set_visible(false);
    bar->append(*progress_);
    deleteButton_ = Gtk::make_managed<Gtk::Button>("Delete Draft");
    deleteButton_->set_name("compose-delete-draft");
    deleteButton_->add_css_class("destructive-action");
    deleteButton_->signal_clicked().connect([this] { requestDeleteDraft(); });
    bar->append(*deleteButton_);
    // This button is never disabled. During a send, save or delete, cancel() notes the wish to
    // close instead of closing at once.
    auto* cancelButton = Gtk::make_managed<Gtk::Button>("Cancel");
    cancelButton->set_name("compose-cancel");
    cancelButton->signal_clicked().connect([this] { cancel(); });
    bar->append(*cancelButton);
    saveButton_ = Gtk::make_managed<Gtk::Button>("Save Draft");
    saveButton_->set_name("compose-save-draft");
    saveButton_->signal_clicked().connect([this] { saveDraft(); });
    bar->append(*saveButton_);
    // Stays empty until the first refresh(), where rebuildSendControl() puts in a plain or a split
    // button.
    sendSlot_ = Gtk::make_managed<Gtk::Box>();
    bar->append(*sendSlot_);
    return bar;
}

// Gives the form its window: the minimum size and the keys for sending and closing. window_ is
// only borrowed, and endWithWindow() clears it.
void ComposeForm::attachToWindow(Gtk::Window& window) {
    window_ = &window;
    window.set_size_request(kMinimumWidth, minimumHeight());
    auto controller = Gtk::ShortcutController::create();
    controller->set_name("compose-keys");
    controller->set_scope(Gtk::ShortcutScope::LOCAL);
    // Captured on the way down, the keys are seen before the focused field gets them; otherwise
    // Ctrl+Enter could end up as a line break in the body.
    controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto add = [&](guint key, Gdk::ModifierType modifiers, std::function<bool()> action) {
        // An action that returns false leaves the key unhandled, and it travels on to the focused
        // widget.
        controller->add_shortcut(Gtk::Shortcut::create(
            Gtk::KeyvalTrigger::create(key, modifiers),
            Gtk::CallbackAction::create([action](Gtk::Widget&, const Glib::VariantBase&) { return action(); })));
    };
    const auto sendKey = [this](bool shifted) {
        // An address still being typed counts, also for whether Send is possible.
        if (!isHeld_ && !closed_) recipients_.commit();
        // Disabled with the Send control; the key then reaches the application.
        if (compose_rules::isSendDisabled(draft(), busy())) return false;
        const auto control = compose_rules::sendControl(state_.preferences().sendAndArchiveEnabled.get(),
                                                        state_.preferences().sendAndArchiveIsDefault.get(),
                                                        draft_.threadId.has_value());
        if (!shifted) {
            send(control.controlReturnArchives);
            return true;
        }
        // An empty value means there is no second way to send, so the shifted key is left to
        // others. Otherwise the value says whether this way archives.
        if (!control.controlShiftReturnArchives) return false;
        send(*control.controlShiftReturnArchives);
        return true;
    };
    const auto ctrl = Gdk::ModifierType::CONTROL_MASK;
    const auto ctrlShift = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK;
    // The main Return and the keypad's Enter have different key values; with and without Shift
    // that makes four shortcuts.
    for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter}) {
        add(key, ctrl, [sendKey] { return sendKey(false); });
        add(key, ctrlShift, [sendKey] { return sendKey(true); });
    }
    add(GDK_KEY_Escape, Gdk::ModifierType{}, [this] {
        // The body's completion list and open menus take Escape first.
        if (editor_->view().completionShown()) return false;
        auto* focused = window_ ? window_->get_focus() : nullptr;
        if (focused && gtk_widget_get_ancestor(focused->gobj(), GTK_TYPE_POPOVER)) return false;
        cancel();
        return true;
    });
    // On the window: with no field focused the keys go to the window itself.
    window.add_controller(controller);
}

// Cuts the form off from a window that is going away. closed_ stops later calls such as send() and
// mirrorDraft(), resetting lifetime_ ends what was tied to it, and the pointer and the two
// callbacks are cleared so that nothing reaches back to the window.
void ComposeForm::endWithWindow() {
    closed_ = true;
    lifetime_.reset();
    countdownTimer_.reset();
    window_ = nullptr;
    dismiss = nullptr;
    onTitleChanged = nullptr;
}

// Use this wherever the body matters, since draft_ on its own may lack the last typed text. It
// updates draft_ only; the state's copy stays behind until mirrorDraft() runs.
const state::ComposeDraft& ComposeForm::draft() {
    if (bodyStale_) flushBody();
    return draft_;
}

void ComposeForm::applyBodyLook() {
    // White paper stays light in a dark window; otherwise the body follows the window.
    const bool white = state_.preferences().useWhiteMessageBodyBackground.get();
    if (white)
        bodyBlock_->add_css_class("nalvo-compose-body-white");
    else
        bodyBlock_->remove_css_class("nalvo-compose-body-white");
    editor_->setLightAppearance(white);
}

// Reads the body from the editor whether or not it is marked stale. Callers that want the state to
// have it too call mirrorDraft() afterwards, as send() and saveDraft() do.
void ComposeForm::flushBody() {
    bodyStale_ = false;
    const auto& fields = editor_->body();
    draft_.bodyPlain = fields.plain;
    draft_.bodyHTML = fields.html;
    draft_.isRichBody = fields.isRich;
}

// The common end of an edit outside the body. The state is updated first, then the widgets follow
// from draft_.
void ComposeForm::draftChanged() {
    mirrorDraft();
    refresh();
}

void ComposeForm::takeRecipientsFromTokens() {
    // Turns an address still being typed into a token first, so that it is among those read back
    // below.
    recipients_.commit();
    // The message goes to the tokens the window shows, whatever form the text had.
    for (const auto field : {RecipientField::to, RecipientField::cc, RecipientField::bcc})
        fieldText(draft_, field) = recipients_.tokenText(field);
}

void ComposeForm::mirrorDraft() {
    if (closed_) return;
    // A draft that left the open composes is not brought back by a late edit.
    if (!state_.compose().openComposes.get().contains(draft_.id)) return;
    // This may pass on an old body. After typing in the body and then in the subject, the new
    // subject goes out with the earlier body, and stateStale_ stays set until the body is read.
    state_.compose().updateComposeDraft(draft_);
    // A body not yet read into the draft is still missing from the state's copy.
    stateStale_ = bodyStale_;
}

compose_rules::BusyFlags ComposeForm::busy() const {
    // The values are matched by position, so their order must stay that of the fields in
    // BusyFlags.
    return {isSending_, isSavingDraft_, isDeletingDraft_, isHeld_};
}

bool ComposeForm::showsCcBcc() const {
    return compose_rules::showsCcBcc(state_.preferences().alwaysShowCcBcc.get(), ccBccRequested_, draft_);
}

// Works the widgets out again from draft_ and the flags, so a caller changes its data and then
// just calls this. It reads draft_ directly instead of draft(): it runs after each change of the
// subject, and exporting the body as HTML every time would be costly.
void ComposeForm::refresh() {
    const bool shows = showsCcBcc();
    for (auto* row : ccRows_) row->set_visible(shows);
    ccBccButton_->set_visible(!shows);
    refreshFromRow();
    attachments_->refresh();

    const auto flags = busy();
    attach_->set_sensitive(!flags.any());
    insertButton_->set_sensitive(!isHeld_);
    deleteButton_->set_visible(draft_.gmailDraftId.has_value());
    deleteButton_->set_sensitive(!flags.any());
    saveButton_->set_sensitive(!flags.any());
    rebuildSendControl();
    // Set on each pass because rebuildSendControl() may just have put in a new control, which
    // starts out enabled.
    if (sendControl_) sendControl_->set_sensitive(!compose_rules::isSendDisabled(draft_, flags));
    progress_->set_visible(isSending_);
    progressSpinner_->set_spinning(isSending_);

    std::optional<std::string> error = errorMessage_;
    // An error that is already set wins over the note about closing, so a failure is not hidden by
    // it.
    if (closeAfterOperation_ && !error) {
        error = isSending_ ? "The window closes when the message is sent."
                           : isSavingDraft_ ? "The window closes when the draft is saved."
                                            : "The window closes when the draft is deleted.";
    }
    const auto line = compose_rules::messageLine(error, compose_rules::sendBlockReason(draft_));
    messageLine_->set_visible(line.has_value());
    if (line) {
        messageLine_->set_text(line->text);
        // halign places the label in the form, and xalign places the text inside the label, which
        // matters when a wrapped label is wider than its lines.
        messageLine_->set_halign(line->trailing ? Gtk::Align::END : Gtk::Align::START);
        messageLine_->set_xalign(line->trailing ? 1 : 0);
    }
    refreshHoldBar();
    if (onTitleChanged) onTitleChanged(draft_.windowTitle());
}

// Shows the sender in one of two ways: as a picker when showsFromPicker() says so, otherwise as a
// plain name. The dot and the address accompany both. Without a known account the dot, the name
// and the address are hidden.
void ComposeForm::refreshFromRow() {
    const auto account = state_.accountList().accountWithID(draft_.accountId);
    const auto& accounts = state_.accountList().accounts.get();
    fromDot_->set_visible(account.has_value());
    // All colour classes go before the current one is added. After a change from a blue to a red
    // account both would otherwise apply. A new colour has to be listed here too.
    for (const auto& name : {"blue", "green", "orange", "purple", "pink", "red", "teal", "indigo"})
        fromDot_->remove_css_class(std::string("nalvo-dot-") + name);
    if (account) fromDot_->add_css_class("nalvo-dot-" + std::string(accountColor(account->colorName)));
    const bool picker = compose_rules::showsFromPicker(accounts.size(), draft_);
    fromPicker_->set_visible(picker);
    fromName_->set_visible(!picker && account.has_value());
    if (account) fromName_->set_text(account->shortName());
    // When the short name is the address itself, a second label would only repeat it.
    fromEmail_->set_visible(account && account->shortName() != account->email);
    if (account) fromEmail_->set_text(account->email);
    if (!picker) return;
    std::vector<UUID> ids;
    std::vector<Glib::ustring> names;
    // Stays like this when the draft's account is not in the list, and the picker then shows no
    // choice.
    guint selected = GTK_INVALID_LIST_POSITION;
    for (const auto& candidate : accounts) {
        // The size before the push is the index this candidate gets: the third account finds two
        // ids and is number 2.
        if (candidate.id == draft_.accountId) selected = static_cast<guint>(ids.size());
        ids.push_back(candidate.id);
        names.push_back(candidate.shortName());
    }
    // A new model brings its own selection, so set_selected() has to follow set_model(). The flag
    // covers both calls.
    updatingPicker_ = true;
    if (ids != pickerAccounts_) {
        pickerAccounts_ = ids;
        fromPicker_->set_model(Gtk::StringList::create(names));
    }
    fromPicker_->set_selected(selected);
    updatingPicker_ = false;
}

void ComposeForm::rebuildSendControl() {
    const auto control = compose_rules::sendControl(state_.preferences().sendAndArchiveEnabled.get(),
                                                    state_.preferences().sendAndArchiveIsDefault.get(),
                                                    draft_.threadId.has_value());
    // refresh() comes here after every edit. Building a new button each time would take the
    // keyboard focus from the old one and close its menu, so it is replaced only when its
    // description changes.
    if (shownSendControl_ == control) return;
    shownSendControl_ = control;
    if (sendControl_) sendSlot_->remove(*sendControl_);
    // The old control was managed by the slot and may be gone after the removal, so the pointer
    // must not survive it.
    sendControl_ = nullptr;
    if (!control.isSplit) {
        auto* button = Gtk::make_managed<Gtk::Button>(control.title);
        button->add_css_class("suggested-action");
        setTooltip(*button, control.help);
        button->signal_clicked().connect([this] { send(false); });
        sendControl_ = button;
    } else {
        // libadwaita's split button through its C API (no C++ binding here).
        GtkWidget* split = adw_split_button_new();
        adw_split_button_set_label(ADW_SPLIT_BUTTON(split), control.title.c_str());
        gtk_widget_add_css_class(split, "suggested-action");
        setTooltip(split, control.help.c_str());
        auto menu = Gio::Menu::create();
        auto actions = Gio::SimpleActionGroup::create();
        for (const auto& item : control.menu) {
            // The menu item and its action have to share this name. An archiving item becomes
            // "compose-send.send-archive"; the part before the dot is the prefix under which the
            // group is attached to the button below.
            const std::string name = item.archive ? "send-archive" : "send-only";
            Glib::ustring label = item.title;
            menu->append(label, "compose-send." + name);
            actions->add_action(name, [this, archive = item.archive] { send(archive); });
        }
        adw_split_button_set_menu_model(ADW_SPLIT_BUTTON(split), G_MENU_MODEL(menu->gobj()));
        gtk_widget_insert_action_group(split, "compose-send", G_ACTION_GROUP(actions->gobj()));
        struct Clicked {
            ComposeForm* form;
            bool archive;
        };
        // The C signal carries one pointer, so the form and the archive choice travel in a small
        // heap object. The connection owns it and deletes it through the last callback when the
        // handler is removed with the button.
        g_signal_connect_data(
            split, "clicked",
            G_CALLBACK(+[](AdwSplitButton*, gpointer data) {
                auto* clicked = static_cast<Clicked*>(data);
                clicked->form->send(clicked->archive);
            }),
            new Clicked{this, control.primaryArchives},
            +[](gpointer data, GClosure*) { delete static_cast<Clicked*>(data); }, GConnectFlags{});
        // A new C widget has a floating reference. Wrapped and managed, it belongs to the slot it
        // is appended to, just like the plain button above.
        sendControl_ = Gtk::manage(Glib::wrap(split));
    }
    sendControl_->set_name("compose-send");
    sendSlot_->append(*sendControl_);
}

void ComposeForm::refreshHoldBar() {
    const auto& pending = state_.compose().pendingSend.get();
    // The pending send may belong to another compose window, so being held is not enough: the ids
    // must match as well.
    const bool shows = isHeld_ && pending && pending->draft.id == draft_.id;
    holdBar_->set_visible(shows);
    if (!shows) {
        if (countdownTimer_) lifetime_.cancel(*countdownTimer_);
        countdownTimer_.reset();
        return;
    }
    const auto tick = [this] {
        const auto& current = state_.compose().pendingSend.get();
        // The pending send can end between two ticks. The last text then stays until the bar is
        // hidden.
        if (!current) return;
        countdown_->set_text(compose_rules::countdownText(current->sendAt, Instant(std::chrono::time_point_cast<Instant::Duration>(state_.scheduler().clock().wallNow()))));
    };
    // Once right away, or the bar would show an old or empty countdown for the first second.
    // refresh() comes by often, so the timer is started only if none is running.
    tick();
    if (!countdownTimer_) countdownTimer_ = lifetime_.every(state_.scheduler(), std::chrono::seconds(1), tick);
}

// The one place that maps a field to its widget. The subject takes a number with each request, and
// counting up makes every request differ from the one before.
void ComposeForm::focus(FocusField field) {
    switch (field) {
        case FocusField::to: recipients_.focus(RecipientField::to); break;
        case FocusField::cc: recipients_.focus(RecipientField::cc); break;
        case FocusField::bcc: recipients_.focus(RecipientField::bcc); break;
        // At once: keys typed right behind a Tab must reach the field it moved to.
        case FocusField::subject: subject_->field().setFocusTokenNow(++focusRequests_); break;
        case FocusField::body: controller_->focusEditor(); break;
    }
}

void ComposeForm::requestCcBcc() {
    ccBccRequested_ = true;
    // Shows the rows before the focus moves, as a hidden field cannot take it.
    refresh();
    focus(FocusField::cc);
}

// The attached window, or else the one the form currently sits in. There may be none, so callers
// check for null or pass the pointer on as an optional parent.
Gtk::Window* ComposeForm::hostWindow() {
    if (window_) return window_;
    return ui::windowOf(*this);
}

void ComposeForm::presentSheet(ConfirmationSheetOptions options) {
    auto* parent = hostWindow();
    // One sheet at a time: a second request while one is open is dropped, as is one without a
    // window to show it on.
    if (!parent || sheet_) return;
    // Clears the pointer when the sheet goes, so that the next one can open and the destructor
    // does not close a sheet that no longer exists.
    options.clearPresented = [this] { sheet_ = nullptr; };
    sheet_ = presentConfirmationSheet(*parent, std::move(options));
}

// The common way out for the Cancel button, Escape and a close request from the state. It closes
// at once, waits for a running operation, or asks what to do with the text.
void ComposeForm::cancel() {
    if (closed_ || sheet_) return;
    if (isSending_ || isSavingDraft_ || isDeletingDraft_) {
        // Never gone while its work runs: it says so and closes when that ends.
        closeAfterOperation_ = true;
        refresh();
        return;
    }
    // An address still being typed is a change like any other.
    if (!isHeld_) recipients_.commit();
    // draft() reads a stale body first, so words typed a moment ago count when it is decided
    // whether to ask.
    if (compose_rules::closeDecision(draft(), isHeld_) == compose_rules::CloseDecision::closeNow) {
        closeNow();
        return;
    }
    ConfirmationSheetOptions options;
    options.title = "Save this message as a draft?";
    options.message = "Your message has not been sent.";
    options.cancelTitle = "Cancel";
    options.confirmTitle = "Discard";
    options.confirmIsDestructive = true;
    options.secondaryTitle = "Save Draft";
    options.onConfirm = [this] { discardAndClose(); };
    options.onSecondary = [this] { saveDraftAndClose(); };
    presentSheet(std::move(options));
}

// Discarding is closing without a save before it.
void ComposeForm::discardAndClose() { closeNow(); }

void ComposeForm::closeNow() {
    if (closed_) return;
    // Set before closeCompose(), whose change to the open composes can call back into this form;
    // mirrorDraft() then does nothing. dismiss comes last because it may take the form away, and
    // no member is touched after it.
    closed_ = true;
    state_.compose().closeCompose(draft_.id);
    if (dismiss) dismiss();
}

void ComposeForm::handleCloseRequest() {
    // A request for another window stays set for that window.
    if (!state_.compose().takeComposeCloseRequest(draft_.id)) return;
    cancel();
}

// Sends the message, archiving its conversation if asked. The form stays open while the task runs;
// the callback then closes it, holds it for the undo time or shows why it failed.
void ComposeForm::send(bool archive) {
    if (closed_) return;
    // What was typed counts before the check: an address typed and sent at once.
    if (!isHeld_) takeRecipientsFromTokens();
    if (compose_rules::isSendDisabled(draft(), busy())) return;
    controller_->exitMarkdownSource();
    flushBody();
    // Raised before mirrorDraft() and refresh(), so that the buttons go off and busy() reports the
    // send before the task starts.
    isSending_ = true;
    errorMessage_.reset();
    // The choice travels inside the draft, so it has to be set before the draft is mirrored and
    // handed to sendDraft().
    draft_.archivesAfterSend = archive;
    mirrorDraft();
    refresh();
    const UUID id = draft_.id;
    spawn(state_.scheduler(), state_.compose().sendDraft(draft_),
          lifetime_.guard([this, id](TaskOutcome<bool> outcome) {
              // The first alternative is the task's result. A task that ended otherwise gives null
              // here and is treated like a result of false.
              const bool* ok = std::get_if<0>(&outcome);
              isSending_ = false;
              if (ok && *ok) {
                  const auto& pending = state_.compose().pendingSend.get();
                  // Success with this very draft still pending means that it waits out its undo
                  // time. If the preference asks for it, the form stays and is held; otherwise it
                  // closes now.
                  if (state_.preferences().keepComposeOpenUntilSent.get() && pending && pending->draft.id == id) {
                      closeAfterOperation_ = false;
                      // setHeld() refreshes by itself, so the buttons also follow the isSending_
                      // cleared above.
                      setHeld(true);
                      return;
                  }
                  closeNow();
                  return;
              }
              errorMessage_ = state_.statusLine().statusMessage.get();
              // A failed send cancels an earlier wish to close, so that the error can be read and
              // the text is still there.
              closeAfterOperation_ = false;
              refresh();
          }));
}

// Saves and keeps the window open, unless closing was asked for while the save ran.
void ComposeForm::saveDraft() {
    if (closed_ || busy().any()) return;
    takeRecipientsFromTokens();
    controller_->exitMarkdownSource();
    flushBody();
    isSavingDraft_ = true;
    errorMessage_.reset();
    mirrorDraft();
    refresh();
    spawn(state_.scheduler(), state_.compose().saveDraft(draft_),
          lifetime_.guard([this](TaskOutcome<std::optional<state::ComposeDraft>> outcome) {
              isSavingDraft_ = false;
              const auto* saved = std::get_if<0>(&outcome);
              if (saved && *saved) {
                  // Only the Gmail identity comes back: text typed meanwhile stays.
                  if ((*saved)->accountId == draft_.accountId) {
                      // Taken only if the account is still the one the save ran for. Should it
                      // have changed meanwhile, these ids would point into the other account's
                      // mailbox.
                      draft_.gmailDraftId = (*saved)->gmailDraftId;
                      draft_.gmailMessageId = (*saved)->gmailMessageId;
                      draft_.baselineSnapshot = (*saved)->baselineSnapshot;
                  }
                  mirrorDraft();
              } else {
                  errorMessage_ = state_.statusLine().statusMessage.get();
                  closeAfterOperation_ = false;
              }
              refresh();
              // The flag is lowered before cancel() runs, so the request is used up once. cancel()
              // decides afresh, and text typed during the save can still lead to the question.
              if (closeAfterOperation_) {
                  closeAfterOperation_ = false;
                  cancel();
              }
          }));
}

// Like saveDraft(), but success leads to closeNow() instead of back to editing, and a failure
// leaves the form open with the error.
void ComposeForm::saveDraftAndClose() {
    if (closed_ || busy().any()) return;
    takeRecipientsFromTokens();
    controller_->exitMarkdownSource();
    flushBody();
    isSavingDraft_ = true;
    errorMessage_.reset();
    mirrorDraft();
    refresh();
    spawn(state_.scheduler(), state_.compose().saveDraft(draft_),
          lifetime_.guard([this](TaskOutcome<std::optional<state::ComposeDraft>> outcome) {
              // Must be lowered before a second round below, since saveDraftAndClose() returns at
              // once while busy() reports anything.
              isSavingDraft_ = false;
              const auto* saved = std::get_if<0>(&outcome);
              if (!saved || !*saved) {
                  errorMessage_ = state_.statusLine().statusMessage.get();
                  closeAfterOperation_ = false;
                  refresh();
                  return;
              }
              if ((*saved)->accountId == draft_.accountId) {
                  draft_.gmailDraftId = (*saved)->gmailDraftId;
                  draft_.gmailMessageId = (*saved)->gmailMessageId;
                  draft_.baselineSnapshot = (*saved)->baselineSnapshot;
              }
              mirrorDraft();
              // Typed while the save ran: that text is saved too before the window goes.
              if (draft().hasUnsavedChanges()) {
                  refresh();
                  // Starts another full save with the newer text. If a word was typed during the
                  // first save, the second one carries it, and the form closes after a save that
                  // leaves nothing unsaved.
                  saveDraftAndClose();
                  return;
              }
              closeNow();
          }));
}

void ComposeForm::requestDeleteDraft() {
    // Only a draft with a Gmail id has something to delete; refresh() hides the button for the
    // others.
    if (closed_ || busy().any() || !draft_.gmailDraftId) return;
    ConfirmationSheetOptions options;
    options.title = "Delete this draft?";
    options.message = "This draft will be permanently deleted. This cannot be undone.";
    options.cancelTitle = "Cancel";
    options.confirmTitle = "Delete";
    options.confirmIsDestructive = true;
    options.onConfirm = [this] { deleteDraft(); };
    presentSheet(std::move(options));
}

void ComposeForm::deleteDraft() {
    // Checked again because the sheet was open in between, and a send or a save may have started
    // since requestDeleteDraft().
    if (closed_ || busy().any()) return;
    isDeletingDraft_ = true;
    errorMessage_.reset();
    refresh();
    spawn(state_.scheduler(),
          state_.compose().deleteDraft(draft_.accountId, draft_.gmailDraftId, draft_.gmailMessageId, std::nullopt),
          lifetime_.guard([this](TaskOutcome<bool> outcome) {
              isDeletingDraft_ = false;
              const bool* ok = std::get_if<0>(&outcome);
              if (ok && *ok) {
                  // The delete already closed every compose holding this draft.
                  closed_ = true;
                  if (dismiss) dismiss();
                  return;
              }
              errorMessage_ = state_.statusLine().statusMessage.get();
              // The draft still exists, so the form stays open with it even if closing was
              // requested meanwhile.
              closeAfterOperation_ = false;
              refresh();
          }));
}

void ComposeForm::showRefusals(const std::vector<std::string>& refusals) {
    if (refusals.empty() || closed_) return;
    std::string text;
    // Joins the sentences with single spaces, so two refusals read as one line of text. They
    // replace the previous error and stay until the next send, save or delete clears it, or
    // another error takes their place.
    for (const auto& refusal : refusals) text += (text.empty() ? "" : " ") + refusal;
    errorMessage_ = std::move(text);
    refresh();
}

bool ComposeForm::attachFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty() || isHeld_ || closed_) return false;
    // Reads the body now, so that draft_ holds the text typed so far when the host comes to add
    // the files and reports the change.
    flushBody();
    return attachments_->attachFiles(files);
}

void ComposeForm::chooseFilesToAttach() {
    if (busy().any()) return;
    attachments_->chooseFilesToAttach(hostWindow());
}

void ComposeForm::refreshAttachmentSizes() { attachments_->refreshSizes(); }

// Only asks the state. The form itself leaves the held state in handleFinishedPendingSend(), when
// an outcome for its draft arrives.
void ComposeForm::undoPendingSend() { state_.compose().cancelPendingSend(); }

// No callback is needed, as the result comes through finishedPendingSend like that of an undo. The
// form may close while this runs.
void ComposeForm::sendPendingNow() { spawn(state_.scheduler(), state_.compose().sendHeldMessageNow()); }

void ComposeForm::setHeld(bool held) {
    // No change of state means no fade and no loss of focus, just widgets brought up to date.
    if (isHeld_ == held) {
        refresh();
        return;
    }
    isHeld_ = held;
    // This stops the pointer only. Keys could still reach a focused field, which is why the fields
    // are made read-only further down and the focus is taken away.
    header_->set_can_target(!held);
    bodyBlock_->set_can_target(!held);
    // The held blocks dim and come back with a short ease-out, at once when the
    // desktop asks for less motion.
    const auto dim = [this](double opacity) {
        header_->set_opacity(opacity);
        bodyBlock_->set_opacity(opacity);
    };
    // A fade still running would keep writing its own opacity against the new one.
    releaseAnimation(heldFade_);
    const double to = held ? kHeldOpacity : 1.0;
    if (state_.mailboxList().reduceMotion.get() || !get_mapped()) {
        dim(to);
    } else {
        // Starts from the opacity shown at this moment. An undo halfway through, at 0.7 say, goes
        // from 0.7 to 1 without a jump.
        heldFade_ = makeTimedAnimation(*this, header_->get_opacity(), to, 150, ADW_EASE_OUT_CUBIC, dim);
        ++heldFadesStarted_;
        adw_animation_play(heldFade_);
    }
    recipients_.setEditable(!held);
    subject_->field().set_editable(!held);
    fromPicker_->set_sensitive(!held);
    editor_->setEditable(!held);
    // The caret leaves every field while the message waits.
    if (held) {
        if (auto* window = hostWindow()) window->unset_focus();
    }
    refresh();
}

void ComposeForm::handleFinishedPendingSend() {
    const auto& outcome = state_.compose().finishedPendingSend.get();
    // The outcome is shared by all compose windows, so each form picks out the one for its own
    // draft.
    if (!isHeld_ || !outcome || outcome->draftID != draft_.id) return;
    if (outcome->sent) {
        // Set directly, not through setHeld(), since there is no point in fading the fields back
        // in on a form that closes.
        isHeld_ = false;
        closeNow();
        return;
    }
    // An outcome without an id says nothing new, so the id already known is kept.
    if (outcome->gmailDraftId) draft_.gmailDraftId = outcome->gmailDraftId;
    if (outcome->gmailMessageId) draft_.gmailMessageId = outcome->gmailMessageId;
    // Taken after the ids are in place and through draft(), so the snapshot covers the new
    // identity and the current body.
    draft_.baselineSnapshot = draft().snapshot();
    mirrorDraft();
    setHeld(false);
}

// Runs after draft_.accountId has been changed; `previous` is the account it had before. What
// belonged to that account is dropped from the draft, and the signature and the font follow the
// new one.
void ComposeForm::handleAccountChange(const UUID& previous) {
    if (draft_.gmailDraftId || draft_.gmailMessageId) {
        // Copied before the reset, because the state still needs the old ids to find the copy in
        // the previous account.
        const auto oldDraftId = draft_.gmailDraftId;
        const auto oldMessageId = draft_.gmailMessageId;
        draft_.gmailDraftId.reset();
        draft_.gmailMessageId.reset();
        // The old account's copy goes once the draft is saved under the new one.
        state_.compose().switchDraftAccount(draft_.id, previous, oldDraftId, oldMessageId);
    }
    // The conversation exists in the old account's mailbox only. Without it the send control may
    // change too, as sendControl() asks whether there is a thread.
    draft_.threadId.reset();
    // Has to come before the signature is changed and showBody() runs. Otherwise the editor would
    // be filled from an older body, and the text typed since would be lost.
    flushBody();
    // Copied out because draft_, which holds it, is handed to the same call to be changed.
    const auto signature = draft_.prefilledSignatureHTML;
    state_.compose().composeSignatureHTML(draft_, draft_.accountId, signature);
    // The body was changed in draft_ and not in the editor, so it has to be shown again.
    showBody();
    draftChanged();
}

}  // namespace nalvo::ui
