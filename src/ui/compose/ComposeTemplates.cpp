/*
 * Joins one draft to the template and mention features of its editor. The ";" completion, the
 * menu's action and the command palette's signal all end in insertTemplate, which reaches
 * renderAndInsert at once or after an asynchronous clipboard read. Work done while the user types
 * reads draft_.headers(); rendering, saving and the menu's check of the body take the whole draft
 * from draft_.get(), and changes go back through draft_.store(). Callbacks left with the editor or
 * the clipboard check lifetime_ first, since they may run after this object is gone.
 */
#include "ui/compose/ComposeTemplates.h"
#include "ui/common/WindowOf.h"

#include "editor/ComposeFonts.h"
#include "editor/MailTemplateRenderer.h"
#include "ui/editor/SaveAsTemplateSheet.h"
#include "viewrules/common/MenuLabel.h"
#include "viewrules/compose/TemplateCandidates.h"

#include <gdkmm/clipboard.h>
#include <giomm/inputstream.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

namespace nalvo::ui {

// Fills the editor's hooks, then follows the preference and the palette, then builds the actions
// the menu refers to. Hooks without a result are wrapped by guard; those that return a list check
// a token themselves, so a late call still gets a list, an empty one.
ComposeTemplates::ComposeTemplates(state::AppState& state, RichTextEditor& editor, DraftAccess draft)
    : state_(state), editor_(editor), draft_(std::move(draft)), actions_(Gio::SimpleActionGroup::create()) {
    // The editor may outlive this: its callbacks do nothing once this is gone.
    auto& text = editor_.text();
    text.onTemplatePicked = lifetime_.guard([this](const state::MailTemplate& mailTemplate, editor::TextRange range) {
        insertTemplate(mailTemplate, range);
    });
    text.mentionCandidates = [this, alive = lifetime_.token()](const std::string& query) {
        if (alive.expired()) return std::vector<editor::RecipientAddress>{};
        const auto& current = draft_.headers();
        return state_.search().mentionCandidates(query, current.accountId, current.threadId);
    };
    text.onMention = lifetime_.guard([this](const editor::RecipientAddress& person) {
        // A copy, because it is changed and handed back. When addMentionedRecipient returns false,
        // nothing is stored.
        auto current = draft_.headers();
        if (mentions_.addMentionedRecipient(current, person)) draft_.store(std::move(current));
    });
    // Told after every change of the body: the mentions are gathered only while a
    // mention added someone, and the draft is read only when one lost its last mention.
    editor_.onMentionsChanged = lifetime_.guard([this](const std::function<std::set<std::string>()>& mentioned) {
        const auto& added = mentions_.addedEmails();
        if (added.empty()) return;
        const auto stillMentioned = mentioned();
        // One missing address is enough to go on: with two added and one still mentioned, the
        // draft is copied and handed to dropUnmentionedRecipients; with both still there, it is
        // not read.
        if (std::ranges::all_of(added, [&](const std::string& email) { return stillMentioned.contains(email); })) return;
        auto current = draft_.headers();
        if (mentions_.dropUnmentionedRecipients(current, stillMentioned)) draft_.store(std::move(current));
    });
    // Applied once for the current value; the connection below covers later changes.
    applyShortcutsPreference();
    lifetime_ += state_.preferences().templateShortcuts.signalChanged().connect([this] { applyShortcutsPreference(); });

    // The command palette's request, for this window's draft only.
    lifetime_ += state_.compose().signalInsertMailTemplate.connect([this](UUID templateID, UUID composeID) {
        if (composeID != draft_.headers().id) return;
        // All templates in the preferences are searched here, while the menu's action looks only
        // at those for the draft's account. An id that is not found inserts nothing.
        for (const auto& mailTemplate : state_.preferences().templates.get())
            if (mailTemplate.id == templateID) {
                insertTemplate(mailTemplate, std::nullopt);
                return;
            }
    });

    // The parameter is the template's id as a string, which menuModel puts into each item. The
    // list is fetched again on activation, so a template removed since the menu was built inserts
    // nothing.
    auto insert = Gio::SimpleAction::create("insert", Glib::VariantType("s"));
    insert->signal_activate().connect([this](const Glib::VariantBase& parameter) {
        const auto id = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
        for (const auto& mailTemplate : templatesForDraft())
            if (mailTemplate.id.text() == id.raw()) insertTemplate(mailTemplate, std::nullopt);
    });
    actions_->add_action(insert);
    actions_->add_action("save", [this] { presentSaveSheet(); });
    actions_->add_action("manage", [this] {
        state_.showSettings(state::SettingsSection::templates);
    });
}

// Installs or removes the completion's source. The lambda asks for the draft's templates at each
// query, so a changed account or template list needs no new call here.
void ComposeTemplates::applyShortcutsPreference() {
    if (state_.preferences().templateShortcuts.get()) {
        editor_.text().templateCandidates = [this, alive = lifetime_.token()](const std::string& query) {
            if (alive.expired()) return std::vector<state::MailTemplate>{};
            return compose::templateCandidates(templatesForDraft(), query);
        };
    } else {
        editor_.text().templateCandidates = nullptr;
    }
}

std::vector<state::MailTemplate> ComposeTemplates::templatesForDraft() const {
    return state_.compose().templatesForAccount(draft_.headers().accountId);
}

namespace {

// Reads until `limit` bytes or the end, then closes the stream; none on a read error.
void readUpTo(const Glib::RefPtr<Gio::InputStream>& stream, std::size_t limit, std::shared_ptr<std::string> read,
              std::function<void(std::optional<std::string>)> done) {
    // Asks for no more than is still missing: with a limit of 100000 the first request is for
    // 65536 bytes and, if those came in full, the next for 34464.
    const gsize wanted = std::min<std::size_t>(65536, limit - read->size());
    stream->read_bytes_async(wanted, [stream, limit, read, done](Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::RefPtr<Glib::Bytes> chunk;
        try {
            chunk = stream->read_bytes_finish(result);
        } catch (const Glib::Error&) {
            stream->close_async([](Glib::RefPtr<Gio::AsyncResult>&) {});
            done(std::nullopt);
            return;
        }
        gsize size = 0;
        const auto* data = chunk ? static_cast<const char*>(chunk->get_data(size)) : nullptr;
        if (data && size > 0) read->append(data, size);
        // Zero bytes mean the end of the stream; a chunk shorter than requested does not, so
        // reading goes on. An empty text therefore arrives as an empty string, and only a failed
        // read as none.
        if (!data || size == 0 || read->size() >= limit) {
            stream->close_async([](Glib::RefPtr<Gio::AsyncResult>&) {});
            done(std::move(*read));
            return;
        }
        readUpTo(stream, limit, read, done);
    });
}

// "{clipboard}" in any case, as the renderer compares names.
bool mentionsClipboard(const std::string& html) {
    std::string lower(html.size(), '\0');
    // The unsigned char matters: bytes of UTF-8 text above 127 could otherwise reach tolower as
    // negative values, which is undefined.
    std::transform(html.begin(), html.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("{clipboard}") != std::string::npos;
}

}  // namespace

// Without the placeholder everything happens within this call. With it the call returns before
// anything is inserted, so the template and the range are copied into the callback.
void ComposeTemplates::insertTemplate(const state::MailTemplate& mailTemplate, std::optional<editor::TextRange> range) {
    if (!mentionsClipboard(mailTemplate.bodyHTML)) {
        renderAndInsert(mailTemplate, range, std::nullopt);
        return;
    }
    // The clipboard may be another program's: read without blocking, then rendered.
    const auto& body = editor_.text().text();
    // Kept to recognise the range after the read; the bounds are checked before the text is taken.
    const std::string typed = range && range->end() <= body.length() ? body.utf8(*range) : std::string();
    // Only the part the placeholder takes is read: the rest of a huge text is never
    // transferred.
    auto clipboard = editor_.get_clipboard();
    auto finish = [this, alive = lifetime_.token(), mailTemplate, range, typed](std::optional<std::string> text) {
        if (alive.expired()) return;
        auto where = range;
        // Typed on meanwhile: the ";" text is no longer there, so the template goes to the caret.
        const auto& now = editor_.text().text();
        // With ";hi" typed at 0 to 3, an "x" put in front meanwhile makes the range read "x;h":
        // replacing it would eat the wrong text. The length is tested first, as the body may have
        // shrunk.
        if (where && (where->end() > now.length() || now.utf8(*where) != typed)) where.reset();
        renderAndInsert(mailTemplate, where, text);
    };
    clipboard->read_async({"text/plain;charset=utf-8", "text/plain"}, G_PRIORITY_DEFAULT,
                          [clipboard, finish](Glib::RefPtr<Gio::AsyncResult>& result) {
                              Glib::RefPtr<Gio::InputStream> stream;
                              try {
                                  Glib::ustring mimeType;
                                  stream = clipboard->read_finish(result, mimeType);
                              } catch (const Glib::Error&) {
                                  // No text on the clipboard: the placeholder stays a field.
                              }
                              // The template still goes in, only without a clipboard text.
                              if (!stream) {
                                  finish(std::nullopt);
                                  return;
                              }
                              readUpTo(stream, editor::MailTemplateRenderer::kMaxClipboardPlaceholderBytes,
                                       std::make_shared<std::string>(), finish);
                          });
}

// Values and font come from the draft as it is now, which after a clipboard read can be later than
// the moment the template was picked.
void ComposeTemplates::renderAndInsert(const state::MailTemplate& mailTemplate, std::optional<editor::TextRange> range,
                                       std::optional<std::string> clipboardText) {
    auto current = draft_.get();
    const auto values = state_.compose().templateRenderContext(current);
    editor::MailTemplateRenderer::Context context;
    context.recipientName = values.recipientName;
    context.recipientEmail = values.recipientEmail;
    context.myName = values.myName;
    context.date = values.date.timePoint();
    // An account that is not found gives neither family nor size, and the font is made without
    // them.
    const auto account = state_.accountList().accountWithID(current.accountId);
    const auto font = editor::makeComposeFont(account ? account->composeFontFamily : std::nullopt,
                                              account ? account->composeFontSize : std::nullopt);
    const auto rendered = editor::MailTemplateRenderer::renderBody(mailTemplate, context, font,
                                                                   [clipboardText] { return clipboardText; });
    editor_.controller().insertAttributedText(rendered, range);
    // After the body's own write-back, so the subject lands on the newest draft.
    current = draft_.get();
    // No result leaves the subject alone, and the draft is then not stored again.
    if (auto subject = compose::subjectAfterTemplate(current.subject, mailTemplate.subject)) {
        current.subject = std::move(*subject);
        draft_.store(std::move(current));
    }
}

void ComposeTemplates::presentSaveSheet() {
    auto* window = ui::windowOf(editor_);
    if (!window) return;
    const auto current = draft_.get();
    const auto account = state_.accountList().accountWithID(current.accountId);
    // The editor's sheet: a body that cannot be written as HTML is reported, never
    // saved empty, and the list changes through the state's template list.
    presentSaveAsTemplate(*window, editor_, current.subject, account ? std::optional(account->email) : std::nullopt,
                          state_.templateList(), state_.statusLine());
}

// Besides building a new model at each call, this sets whether "save" is enabled. That state dates
// from the latest call and does not follow the typing in between.
Glib::RefPtr<Gio::Menu> ComposeTemplates::menuModel() const {
    auto menu = Gio::Menu::create();
    auto list = Gio::Menu::create();
    const auto templates = templatesForDraft();
    if (templates.empty()) {
        list->append("No templates yet", "templates.none");  // no such action: shown dimmed
    }
    for (const auto& mailTemplate : templates) {
        auto item = Gio::MenuItem::create(menuLabel(compose::templateMenuTitle(mailTemplate)), "");
        // The target's string type has to match the "s" the insert action was created with, or the
        // item could not be activated.
        item->set_action_and_target("templates.insert", Glib::Variant<Glib::ustring>::create(mailTemplate.id.text()));
        list->append_item(item);
    }
    menu->append_section(list);
    auto more = Gio::Menu::create();
    more->append("Save as Template…", "templates.save");
    more->append("Manage Templates…", "templates.manage");
    menu->append_section(more);
    // The body decides here, so the whole draft is read: headers() may lack the latest typing.
    const bool canSave = compose::canSaveAsTemplate(draft_.get().bodyPlain);
    std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action("save"))->set_enabled(canSave);
    return menu;
}

}  // namespace nalvo::ui
