/*
 * Builds the cards for how Nalvo behaves and runs the work behind them that goes beyond a
 * preference. Plain settings pass through toggles and pickers into the preferences, with follow()
 * closures that bring changes back and enable or hide dependent rows. Two states live outside the
 * preferences, the desktop's mail handler and the autostart entry, so the pane keeps a copy of
 * each and reads it again after trying to change it. Choosing a folder, exporting and importing
 * run as coroutines that wait for a dialog and touch the pane only if it still exists.
 */
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/common/WindowOf.h"

#include "base/Task.h"
#include "ui/common/ConfirmationSheet.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/settings/SettingsChoices.h"

#include <glibmm/miscutils.h>
#include <gtkmm/image.h>

namespace nalvo::ui {

namespace {

using P = state::PreferencesState;

// Groups rows so that one call can hide them together. The indent is optional: the Undo Send rows
// are only grouped, while the archive shortcut is also set in by 20 pixels.
Gtk::Box& group(Gtk::Box& into, int indent = 0) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    box->set_margin_start(indent);
    into.append(*box);
    return *box;
}

}  // namespace

// An empty autostart folder or program in the context means the real one: the standard folder and
// the running program. Values that are set replace them, each on its own.
GeneralSettingsPane::GeneralSettingsPane(SettingsPaneContext& context)
    : SettingsPage(context.state),
      files_(context.files),
      autostart_(context.autostartFolder.empty() ? AutostartEntry::standardFolder() : context.autostartFolder,
                 context.program.empty() ? AutostartEntry::runningProgram() : context.program) {
    set_name("settings-pane-general");
    // Read before the cards are built, because the login toggle made in addTrayCard() takes its
    // state from this field.
    launchesAtLogin_ = autostart_.isEnabled();
    addDefaultMailCard();
    addSearchCard();
    addReadingCard();
    addComposingCard();
    addSendingCard();
    addPrivacyCard();
    addTrayCard();
    addTransferCard();
}

// A dialog can still be open when the pane goes away, so the task waiting for it is cancelled
// here.
GeneralSettingsPane::~GeneralSettingsPane() { dialogTask_.cancel(); }

// Reads the mail handler again each time the pane is mapped, since another program or the
// desktop's settings can change it while the pane is out of view. The base class runs first, as
// GTK needs its own on_map() to map the widget.
void GeneralSettingsPane::on_map() {
    SettingsPage::on_map();
    refreshDefaultMailApp();
}

Gtk::Window* GeneralSettingsPane::parentWindow() { return ui::windowOf(*this); }

// Puts a text and a button into one row, of which refreshDefaultMailApp() shows exactly one: the
// text when Nalvo is the handler, the button when it is not.
void GeneralSettingsPane::addDefaultMailCard() {
    auto& card = addCard("Default mail app", "Opens email links from websites and other apps in Nalvo.");
    auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    defaultMailText_ = Gtk::make_managed<Gtk::Label>("Nalvo is the default mail app");
    defaultMailText_->add_css_class("dim-label");
    defaultMailText_->set_name("settings-default-mail-text");
    makeDefault_ = Gtk::make_managed<Gtk::Button>("Make Nalvo the Default");
    makeDefault_->set_name("settings-make-default");
    makeDefault_->signal_clicked().connect([this] {
        // makeDefault() returns nothing, so the outcome is read back: if the desktop refused, the
        // button simply stays.
        mailProgram_.makeDefault();
        refreshDefaultMailApp();
    });
    holder->append(*defaultMailText_);
    holder->append(*makeDefault_);
    addLabelledRow(card.content(), "Email links", *holder);
    // Until the first refresh on mapping, only the button is up, so the pane does not claim to be
    // the default before it has asked.
    defaultMailText_->set_visible(false);
}

void GeneralSettingsPane::refreshDefaultMailApp() {
    isDefaultMailApp_ = mailProgram_.isDefault();
    defaultMailText_->set_visible(isDefaultMailApp_);
    makeDefault_->set_visible(!isDefaultMailApp_);
}

void GeneralSettingsPane::addSearchCard() {
    auto& card = addCard("Search", "Help while you type in the search field.");
    addToggle(card.content(), "Show search suggestions",
              "Suggests recent searches, people and subjects as you type. Recent searches are kept on this computer "
              "only, and turning this off forgets them.",
              &P::showSearchSuggestions);
    auto* clear = Gtk::make_managed<Gtk::Button>("Clear Recent Searches");
    clear->set_name("settings-clear-recent-searches");
    clear->set_halign(Gtk::Align::START);
    clear->set_margin_top(8);
    clear->signal_clicked().connect([this] { state_.search().clearRecentSearches(); });
    card.content().append(*clear);
    // The button needs suggestions on and at least one recent search, so both signals are
    // followed. With suggestions on and two searches stored it shows; once the list is empty, or
    // suggestions go off, it is hidden.
    follow({changeOf(&P::showSearchSuggestions), &prefs().recentSearches.signalChanged()}, [this, clear] {
        clear->set_visible(prefs().showSearchSuggestions.get() && !prefs().recentSearches.get().empty());
    });
}

void GeneralSettingsPane::addReadingCard() {
    auto& card = addCard("Reading", "How messages behave after you open them.");
    auto& rows = card.content();
    std::vector<std::string> delays;
    // Labels come from markReadDelayChoices() in its own order, and the callback picks the value
    // from the same function by position, so position i must mean the same delay in both.
    for (const auto delay : markReadDelayChoices()) delays.push_back(markReadDelayLabel(delay));
    auto* markRead = Gtk::make_managed<SettingsChoicePicker>("Mark as read", delays, [this](std::size_t i) {
        prefs().assign(&P::markReadDelay, markReadDelayChoices()[i]);
    });
    markRead->set_name("settings-mark-read");
    follow({&prefs().markReadDelay.signalChanged()},
           [this, markRead] { markRead->show(choiceIndex(markReadDelayChoices(), prefs().markReadDelay.get())); });
    addLabelledRow(rows, "Mark as read", *markRead);
    addNote(rows, "When an opened message counts as read. Moving to another message before the delay ends leaves it unread.");
    addToggle(rows, "Refresh syncs only the selected account",
              "With an account or one of its mailboxes selected, Refresh syncs only that account. Off, Refresh always "
              "syncs every account. The Refresh button's tooltip says which.",
              &P::refreshOnlySelectedAccount);
    addToggle(rows, "Drop on mailboxes",
              "Dragging conversations onto Trash, Inbox, Archive, Spam, Starred or Important in the sidebar does that "
              "mailbox's action. Sent takes back sent mail from Trash, Spam or the Inbox. Labels and accounts always take "
              "drops.",
              &P::dropOntoMailboxes);
    addToggle(rows, "Mailboxes in Move to",
              "The Move to menu (the folder button, Ctrl+Left) lists Inbox, Archive, Starred, Spam and Trash above your "
              "labels, and Sent for sent mail that was moved to Trash, Spam or the Inbox.",
              &P::moveToShowsMailboxes);
    addToggle(rows, "Snooze",
              "Adds Snooze (the clock button, H, or right-click): the conversation leaves the Inbox and comes back unread "
              "at the time you pick, or earlier when someone replies. Nalvo keeps the times on this computer and wakes "
              "them while it runs; it labels snoozed mail \"Nalvo/Snoozed\" in Gmail, hidden from Gmail's label list. "
              "Snoozed in the sidebar lists them.",
              &P::snoozeEnabled);
    addToggle(rows, "Keep read mail in Unread",
              "A message you open in the Unread mailbox is marked as read but stays in the list until you switch to "
              "another mailbox or select Unread again.",
              &P::keepReadMailInUnread);
    addToggle(rows, "Open attachments in Preview",
              "Click an attachment to open it in Preview: in mail you received or sent, and in a message you are "
              "writing. PDFs, images and text files open without leaving Nalvo.",
              &P::previewComposeAttachments);
    addToggle(rows, "Save attachments without asking",
              "Save and the download button on an attachment put the file straight into the folder below, without a save "
              "dialog. A file with the same name gets a number added.",
              &P::saveAttachmentsToFolder);

    auto* folderLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("folder-symbolic");
    icon->add_css_class("dim-label");
    auto* path = Gtk::make_managed<Gtk::Label>();
    path->set_name("settings-attachment-folder");
    // The path can be selected for copying, but the label takes no keyboard focus, so tabbing
    // skips it. Cutting in the middle keeps the start and the end of the path in view when space
    // is short.
    path->set_selectable(true);
    path->set_single_line_mode(true);
    path->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    path->set_focusable(false);
    path->set_hexpand(true);
    path->set_xalign(0);
    auto* choose = Gtk::make_managed<Gtk::Button>("Choose…");
    choose->set_name("settings-choose-folder");
    choose->signal_clicked().connect([this] { chooseAttachmentFolder(); });
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{icon, path, choose}) {
        part->set_valign(Gtk::Align::CENTER);
        folderLine->append(*part);
    }
    auto* folderRow =
        Gtk::make_managed<FormLabelRow>("Folder", FormLabelAlignment::firstBaseline, false, 0, *folderLine);
    folderRow->set_name("settings-folder-row");
    rows.append(*folderRow);
    // Two preferences feed this row: the folder gives the text, and the save switch decides
    // whether the row, button included, can be used. The path stays on show while greyed.
    follow({&prefs().attachmentSaveFolder.signalChanged(), changeOf(&P::saveAttachmentsToFolder)}, [this, path, folderRow] {
        path->set_text(displayedFolderPath(prefs().attachmentSaveFolder.get(), Glib::get_home_dir()));
        folderRow->set_sensitive(prefs().saveAttachmentsToFolder.get());
    });
}

void GeneralSettingsPane::addComposingCard() {
    auto& card = addCard("Composing", "How text behaves while you write a message.");
    auto& rows = card.content();
    addToggle(rows, "Pasted text uses the compose font",
              "Text pasted from Word, web pages or other mail takes the account's compose font and size. Bold, italic, "
              "underline, links and lists stay. Paste and Match Style (Ctrl+Shift+V) still pastes plain text.",
              &P::pasteAdoptsComposeFont);
    auto& colours = addToggle(
        rows, "Keep text colours and highlights",
        "Pasted text keeps its coloured text and highlights. Black, white and grey page colours still follow your "
        "appearance, so the text stays readable in light and dark mode. Needs \"Pasted text uses the compose font\".",
        &P::pasteKeepsColors);
    colours.set_name("settings-paste-colours");
    // Keeping colours is an exception to restyling pasted text, so it can be changed only while
    // that restyling is on. Its stored value is left as it is.
    follow({changeOf(&P::pasteAdoptsComposeFont)},
           [this, &colours] { colours.set_sensitive(prefs().pasteAdoptsComposeFont.get()); });
    addToggle(rows, "Markdown shortcuts",
              "Formats Markdown as you type: **bold**, *italic*, ~~strikethrough~~, `code`, [text](link), and \"- \", "
              "\"1. \", \"> \" or \"# \" at the start of a line. Three backticks and Enter start a code block. Ctrl+Z "
              "right after undoes just the formatting. Edit > Paste as Markdown works either way.",
              &P::markdownShortcuts);
    addToggle(rows, "Always show Cc and Bcc",
              "New messages, replies and forwards open with the Cc and Bcc fields showing, instead of folding them into "
              "the \"Cc Bcc\" button on the To line.",
              &P::alwaysShowCcBcc);
    addToggle(rows, "Suggest recipients from your mail",
              "While you type in To, Cc or Bcc, suggests people you wrote to or heard from, best match first. Built from "
              "mail on this computer; nothing extra is sent to Google.",
              &P::suggestRecipientsFromMail);
}

void GeneralSettingsPane::addSendingCard() {
    auto& card = addCard("Sending", "Holds a sent message for a few seconds, so you can still cancel it.");
    auto& rows = card.content();
    // There is no separate on/off preference: the switch is worked out from undoSendDelay and
    // writes a delay back through undoSendDelayForSwitch(). The switch and the delay picker below
    // therefore follow the same signal.
    addToggle(
        rows, "Undo Send",
        "After Send, a banner in the main window offers Undo until the delay ends. The message waits in Gmail Drafts "
        "meanwhile, and goes out at once if you quit Nalvo.",
        [this] { return undoSendIsOn(prefs().undoSendDelay.get()); },
        [this](bool on) { prefs().assign(&P::undoSendDelay, undoSendDelayForSwitch(on)); },
        {&prefs().undoSendDelay.signalChanged()})
        .set_name("settings-undo-send");
    auto& delayGroup = group(rows);
    delayGroup.set_name("settings-undo-send-options");
    std::vector<std::string> delays;
    for (const auto delay : undoSendDelayChoices()) delays.push_back(undoSendDelayLabel(delay));
    auto* delay = Gtk::make_managed<SettingsChoicePicker>("Undo Send delay", delays, [this](std::size_t i) {
        prefs().assign(&P::undoSendDelay, undoSendDelayChoices()[i]);
    });
    delay->set_name("settings-undo-send-delay");
    addLabelledRow(delayGroup, "Delay", *delay);
    addToggle(delayGroup, "Keep the message open until it is sent",
              "After Send, the message stays in its window, read-only, with a countdown, Undo and Send Now, so you can "
              "still spot a typo. It closes once the message has gone.",
              &P::keepComposeOpenUntilSent);
    follow({&prefs().undoSendDelay.signalChanged()}, [this, &delayGroup, delay] {
        const auto seconds = prefs().undoSendDelay.get();
        // A delay of 0 hides both the delay picker and the keep-open toggle; 1 or more shows them.
        // undoSendIsOn() has to draw the line at the same value, or the switch and its options
        // would contradict each other.
        delayGroup.set_visible(seconds >= 1);
        delay->show(choiceIndex(undoSendDelayChoices(), seconds));
    });

    addToggle(rows, "Send and Archive",
              "Adds Send and Archive (Ctrl+Shift+Enter) to replies and forwards: the message goes out and its "
              "conversation leaves the Inbox. With Undo Send, the conversation is archived only once the message has "
              "gone.",
              &P::sendAndArchiveEnabled);
    auto& swapGroup = group(rows, 20);
    swapGroup.set_name("settings-send-archive-default");
    addToggle(swapGroup, "Ctrl+Enter sends and archives",
              "Swaps the shortcuts in replies and forwards: Ctrl+Enter sends and archives, Ctrl+Shift+Enter only sends.",
              &P::sendAndArchiveIsDefault);
    follow({changeOf(&P::sendAndArchiveEnabled)},
           [this, &swapGroup] { swapGroup.set_visible(prefs().sendAndArchiveEnabled.get()); });
}

void GeneralSettingsPane::addPrivacyCard() {
    auto& card = addCard("Privacy", "What Nalvo loads from the internet while you read.");
    addToggle(card.content(), "Block email trackers",
              "Stops the hidden images senders use to see when and where you open their mail, and removes tracking codes "
              "such as utm_source from links you click. The message header shows how many trackers were blocked.",
              &P::blockTrackers);
    addToggle(card.content(), "Load HTTP images",
              "Loads images that senders link over plain HTTP. These load unencrypted, so turn this on only if some "
              "images in your mail stay broken.",
              &P::loadInsecureRemoteContent);
}

void GeneralSettingsPane::addTrayCard() {
    auto& card = addCard("Tray and launcher",
                         "Nalvo keeps checking for mail from the tray after you close the window. Quit Nalvo from the "
                         "tray icon to stop it.");
    auto& rows = card.content();
    addToggle(rows, "Show in tray",
              "Shows the Nalvo icon with the unread count in the tray, with quick access to recent unread mail.",
              &P::showsMenuBarIcon)
        .set_name("settings-show-in-tray");
    auto& hide = addToggle(rows, "Hide launcher icon",
                           "Runs Nalvo from the tray only. Needs Show in tray, so Nalvo always stays reachable.",
                           &P::hidesDockIcon);
    hide.set_name("settings-hide-launcher-icon");
    // Hiding the launcher relies on the tray icon as the way back to Nalvo, so this can be changed
    // only while that icon is on. The stored choice is not cleared here; only the control is
    // greyed.
    follow({changeOf(&P::showsMenuBarIcon)}, [this, &hide] { hide.set_sensitive(prefs().showsMenuBarIcon.get()); });
    // The autostart entry is not a preference and has no change signal to follow, hence the empty
    // list. The toggle reads the cached launchesAtLogin_, and code that changes this field later
    // has to push it with setOn(), which is why the pointer is kept.
    loginToggle_ = &addToggle(
        rows, "Open at login", "Starts Nalvo when you log in to your computer.", [this] { return launchesAtLogin_; },
        [this](bool on) { setLaunchesAtLogin(on); }, {});
    loginToggle_->set_name("settings-open-at-login");
}

// Tries the change, reports a failure on the status line and goes on either way to read the entry
// back. If switching on throws and the entry is still absent, isEnabled() gives false and the
// toggle goes back to off.
void GeneralSettingsPane::setLaunchesAtLogin(bool on) {
    try {
        autostart_.setEnabled(on);
    } catch (const std::exception& error) {
        state_.statusLine().showErrorMessage(std::string("Could not change autostart: ") + error.what());
    }
    // The toggle shows what is on disk, not what was asked for.
    launchesAtLogin_ = autostart_.isEnabled();
    loginToggle_->row().setOn(launchesAtLogin_);
}

void GeneralSettingsPane::addTransferCard() {
    auto& card = addCard("Export and import", "Moves your settings and account setup to another computer, or restores them.");
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* exportButton = Gtk::make_managed<Gtk::Button>("Export Settings…");
    exportButton->set_name("settings-export");
    exportButton->signal_clicked().connect([this] { exportSettings(); });
    auto* importButton = Gtk::make_managed<Gtk::Button>("Import Settings…");
    importButton->set_name("settings-import");
    importButton->signal_clicked().connect([this] { importSettings(); });
    buttons->append(*exportButton);
    buttons->append(*importButton);
    buttons->set_margin_bottom(8);
    card.content().append(*buttons);
    addNote(card.content(),
            "The file holds your settings and each account's name, colour, signature and compose font. It never holds "
            "your mail or Google sign-in, so imported accounts need Reconnect in Settings > Accounts.");
}

// Does nothing when no chooser was supplied. The folder, export and import dialogs share
// dialogTask_, so it holds whichever was started last, and that is the one the destructor cancels.
void GeneralSettingsPane::chooseAttachmentFolder() {
    if (files_.chooseFolder) dialogTask_ = spawn(runChooseFolder(files_));
}

void GeneralSettingsPane::exportSettings() {
    if (files_.chooseExportFile) dialogTask_ = spawn(runExport(files_));
}

void GeneralSettingsPane::importSettings() {
    if (files_.chooseImportFile) dialogTask_ = spawn(runImport(files_));
}

// The choosers answer after the pane may be gone: each checks the lifetime before
// touching it.
Task<void> GeneralSettingsPane::runChooseFolder(SettingsFileChoosers files) {
    // Taken before the first wait, while the pane is there. The token and the choosers, passed by
    // value, live in the coroutine's own frame, so both can be used after the wait without going
    // through the pane.
    const auto alive = lifetime_.token();
    // Named: GCC 12 destroys temporaries of a co_await operand twice.
    auto pending = files.chooseFolder(parentWindow(), prefs().attachmentSaveFolder.get());
    auto chosen = co_await pending;
    // The expired check comes first: past it, members may be used again. An empty answer means no
    // folder was picked, and the preference keeps its old value.
    if (alive.expired() || !chosen) co_return;
    prefs().assign(&P::attachmentSaveFolder, *chosen);
}

Task<void> GeneralSettingsPane::runExport(SettingsFileChoosers files) {
    const auto alive = lifetime_.token();
    // The suggested file name is worked out from the clock when the dialog is requested.
    auto pending = files.chooseExportFile(parentWindow(), settingsExportFileName(std::chrono::system_clock::now()));
    auto chosen = co_await pending;
    if (alive.expired() || !chosen) co_return;
    state_.accountList().exportSettings(*chosen);
}

// Import takes two steps, picking a file and then confirming, because it replaces the current
// settings. The chosen file is not handed on for import before the confirmation, so backing out of
// either step changes nothing.
Task<void> GeneralSettingsPane::runImport(SettingsFileChoosers files) {
    const auto alive = lifetime_.token();
    auto pending = files.chooseImportFile(parentWindow());
    auto chosen = co_await pending;
    if (alive.expired() || !chosen) co_return;
    // Looked up after the wait, because the pane can have left its window meanwhile. Without a
    // window the sheet has no parent, so the import stops.
    auto* parent = parentWindow();
    if (!parent) co_return;
    ConfirmationSheetOptions options;
    options.title = "Import settings?";
    options.message =
        "Your current settings are replaced by the ones in the file. Accounts are matched by email: existing ones take "
        "the imported setup, new ones are added and need Reconnect.";
    options.confirmTitle = "Import";
    // The sheet can answer after this coroutine has finished, so the callback owns a copy of the
    // chosen file and is wrapped by lifetime_.guard() in case the pane goes away first.
    options.onConfirm = lifetime_.guard([this, file = *chosen] {
        state_.accountList().importSettings(file);
        // The login toggle follows no signal, so after an import its state is read again and put
        // on the toggle by hand, as setLaunchesAtLogin() does.
        launchesAtLogin_ = autostart_.isEnabled();
        loginToggle_->row().setOn(launchesAtLogin_);
    });
    presentConfirmationSheet(*parent, std::move(options));
}

}  // namespace nalvo::ui
