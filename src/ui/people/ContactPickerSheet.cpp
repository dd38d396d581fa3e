/*
 * Runs the modal sheet for choosing contact addresses. Loading reads the folder in the background
 * and hands the result to rules_, which holds the rows, the search text and the ticks; showContent
 * then picks the page to show and rebuildRows turns the filtered rows into widgets. Clicks and
 * keys change rules_ first and the widgets are refreshed from it afterwards. A pick and a cancel
 * both go through finished_, so one outcome is reported, and hiding the window leads to its
 * deletion.
 */
#include "ui/people/ContactPickerSheet.h"

#include "base/Background.h"
#include "base/Task.h"
#include "ui/common/Tooltip.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <glibmm/main.h>
#include <gtkmm/image.h>

namespace nalvo::ui {

namespace {

// The label is managed, so the container it is appended to takes ownership; long text is cut with
// an ellipsis instead of widening the row.
Gtk::Label& makeLabel(const std::string& text, std::initializer_list<const char*> classes) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_single_line_mode(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    for (const char* css : classes) label->add_css_class(css);
    return *label;
}

}  // namespace

// The returned pointer is not the caller's to delete: the sheet deletes itself from an idle
// callback after it is hidden, so the pointer must not be used after that.
ContactPickerSheet* ContactPickerSheet::presentOver(Gtk::Window& parent, Scheduler& scheduler,
                                                std::filesystem::path contactsFolder, Actions actions) {
    auto* sheet = new ContactPickerSheet(parent, scheduler, std::move(contactsFolder), std::move(actions));
    sheet->present();
    sheet->load();
    return sheet;
}

ContactPickerSheet::ContactPickerSheet(Gtk::Window& parent, Scheduler& scheduler, std::filesystem::path contactsFolder,
                                       Actions actions)
    : scheduler_(scheduler),
      folder_(std::move(contactsFolder)),
      actions_(std::move(actions)),
      layout_("ContactPickerSheet"),
      search_(layout_.get<Gtk::SearchEntry>("search")),
      stack_(layout_.get<Gtk::Stack>("stack")),
      spinner_(layout_.get<Gtk::Spinner>("spinner")),
      message_(layout_.get<Gtk::Label>("message")),
      openFolder_(layout_.get<Gtk::Button>("open-folder")),
      tryAgain_(layout_.get<Gtk::Button>("try-again")),
      list_(layout_.get<Gtk::ListBox>("list")),
      add_(layout_.get<Gtk::Button>("add")) {
    set_name("contact-picker");
    add_css_class("nalvo-sheet");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_default_size(420, 480);
    set_title(std::string(people::ContactPickerRules::title));
    set_titlebar(titlebar_);  // a sheet shows only its content
    titlebar_.set_visible(false);

    layout_.get<Gtk::Label>("title").set_text(std::string(people::ContactPickerRules::title));
    layout_.get<Gtk::Label>("hint").set_text(std::string(people::ContactPickerRules::hint));
    // Typing filters the rows already loaded; the folder is not read again.
    lifetime_ += search_.signal_search_changed().connect([this] {
        rules_.setSearchText(search_.get_text().raw());
        rebuildRows();
    });
    openFolder_.signal_clicked().connect([this] {
        if (actions_.openFolder) actions_.openFolder();
    });
    tryAgain_.signal_clicked().connect([this] { load(); });
    layout_.get<Gtk::Button>("cancel").signal_clicked().connect([this] { cancel(); });
    add_.signal_clicked().connect([this] {
        if (rules_.canAdd()) complete(rules_.selectedRows());
    });
    set_child(layout_.get<Gtk::Box>("content"));

    auto keys = Gtk::EventControllerKey::create();
    // The capture phase lets the sheet see Escape and Return before the focused search entry or
    // button can use them.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(sigc::mem_fun(*this, &ContactPickerSheet::onKey), false);
    add_controller(keys);
    // Returning true, from a handler placed before the default one, keeps GTK from destroying the
    // window itself. Closing therefore takes the same route as Cancel: report once, hide, delete
    // later.
    signal_close_request().connect(
        [this] {
            cancel();
            return true;
        },
        false);
    // Deletion waits for an idle turn because hide is emitted from inside complete() and cancel(),
    // which are still running on this object and have yet to call their callback.
    signal_hide().connect([this] { Glib::signal_idle().connect_once([this] { delete this; }); });
    showContent();
}

ContactPickerSheet::~ContactPickerSheet() {
    // Expiring the token first means that a read which still resumes finds alive expired and does
    // not touch the sheet.
    lifetime_.reset();
    loading_.cancel();
}

// Used for the first read and for "Try Again". The rules enter their loading state before
// showContent, so the spinner page is up while the folder is read.
void ContactPickerSheet::load() {
    rules_.startLoading();
    showContent();
    // The lambda captures nothing and takes everything as parameters: a coroutine copies its
    // parameters into its frame, whereas captures would die with the lambda object when load()
    // returns.
    auto reading = [](std::weak_ptr<const void> alive, ContactPickerSheet* self,
                      std::filesystem::path folder) -> Task<void> {
        // By reference: the frame outlives the job, which the task always waits for.
        auto loaded = co_await background([&folder] { return people::ContactPickerRules::load(folder); });
        if (alive.expired()) co_return;
        self->rules_.finishLoading(std::move(loaded));
        self->showContent();
    };
    // An earlier read is cancelled before its handle is replaced, so a second load does not
    // compete with the first.
    loading_.cancel();
    loading_ = spawn(scheduler_, reading(lifetime_.token(), this, folder_));
}

// Maps the state of the rules to one page of the stack. Call it after each change of that state;
// the list page also rebuilds its rows here.
void ContactPickerSheet::showContent() {
    switch (rules_.content()) {
    case people::ContactPickerRules::Content::loading:
        spinner_.start();
        stack_.set_visible_child("loading");
        break;
    case people::ContactPickerRules::Content::message:
        spinner_.stop();
        message_.set_text(rules_.errorMessage().value_or(""));
        openFolder_.set_visible(rules_.offersFolder());
        tryAgain_.set_visible(rules_.offersFolder());
        stack_.set_visible_child("message");
        break;
    case people::ContactPickerRules::Content::list:
        spinner_.stop();
        rebuildRows();
        stack_.set_visible_child("list");
        break;
    }
}

void ContactPickerSheet::rebuildRows() {
    while (auto* row = list_.get_row_at_index(0)) list_.remove(*row);
    // The map points at buttons inside the rows just removed, so it is emptied before new ones are
    // registered.
    checks_.clear();
    std::size_t index = 0;
    for (const auto& entry : rules_.filteredRows()) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        line->set_margin_top(2);
        line->set_margin_bottom(2);
        // The number is the position in the filtered list, so a contact's widget names change as
        // the search narrows.
        line->set_name("contact-row-" + std::to_string(index));
        auto* check = Gtk::make_managed<Gtk::Button>();
        check->add_css_class("flat");
        check->add_css_class("circular");
        check->set_valign(Gtk::Align::START);
        check->set_name("contact-check-" + std::to_string(index));
        // The entry is captured by copy, since the handler runs long after this loop and must not
        // depend on the list it came from.
        check->signal_clicked().connect([this, entry] {
            rules_.toggleSelection(entry);
            updateRow(entry);
        });
        checks_[entry.id()] = check;
        line->append(*check);

        auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        text->set_hexpand(true);
        text->set_name("contact-text-" + std::to_string(index));
        auto* first = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        first->append(makeLabel(people::ContactPickerRules::rowTitle(entry), {}));
        auto* source = Gtk::make_managed<Gtk::Image>();
        source->set_from_icon_name("avatar-default-symbolic");
        source->add_css_class("dim-label");
        ui::setTooltip(*source, std::string(people::ContactPickerRules::sourceHelp));
        first->append(*source);
        text->append(*first);
        auto* second = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        second->append(makeLabel(entry.email, {"caption", "dim-label"}));
        if (auto label = people::ContactPickerRules::rowLabelText(entry))
            second->append(makeLabel(*label, {"caption", "nalvo-tertiary"}));
        text->append(*second);
        auto click = Gtk::GestureClick::create();
        // Ours, not the list's row activation.
        click->signal_pressed().connect([click = click.get()](int, double, double) {
            click->set_state(Gtk::EventSequenceState::CLAIMED);
        });
        // The gesture is captured as a raw pointer; a RefPtr held by its own signal handler would
        // form a cycle and the gesture would not be freed.
        click->signal_released().connect([this, entry, click = click.get()](int, double, double) {
            const auto state = click->get_current_event_state();
            if ((state & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType{}) {
                rules_.toggleSelection(entry);
                updateRow(entry);
            } else {
                // A plain click reports this address alone, even when other rows are ticked.
                complete({entry});
            }
        });
        text->add_controller(click);
        line->append(*text);
        list_.append(*line);
        // Gives the new button its icon and colour, so ticks held in rules_ reappear when a search
        // brings a row back.
        updateRow(entry);
        ++index;
    }
}

// Redraws one checkbox from rules_. A row without a registered button is skipped, but the Add
// button is still brought in line with the selection.
void ContactPickerSheet::updateRow(const people::PickedContactEmail& row) {
    if (auto it = checks_.find(row.id()); it != checks_.end()) {
        const bool ticked = rules_.isSelected(row);
        it->second->set_icon_name(ticked ? "emblem-default-symbolic" : "radio-symbolic");
        if (ticked) {
            it->second->add_css_class("accent");
            it->second->remove_css_class("dim-label");
        } else {
            it->second->remove_css_class("accent");
            it->second->add_css_class("dim-label");
        }
    }
    add_.set_sensitive(rules_.canAdd());
}

// The callback is copied out and the sheet hidden before the call, so the owner gets its answer
// with the window already out of the way. Whichever of complete() and cancel() comes first sets
// finished_, and later calls do nothing.
void ContactPickerSheet::complete(std::vector<people::PickedContactEmail> picked) {
    if (finished_) return;
    finished_ = true;
    auto onComplete = actions_.onComplete;
    set_visible(false);
    if (onComplete) onComplete(std::move(picked));
}

void ContactPickerSheet::cancel() {
    if (finished_) return;
    finished_ = true;
    auto onCancel = actions_.onCancel;
    set_visible(false);
    if (onCancel) onCancel();
}

bool ContactPickerSheet::onKey(guint keyval, guint, Gdk::ModifierType) {
    switch (keyval) {
    case GDK_KEY_Escape:
        cancel();
        return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        // Return is "Add"; it does nothing while nothing is ticked.
        if (rules_.canAdd()) complete(rules_.selectedRows());
        // Return is consumed even with nothing ticked, so it does not go on to activate the
        // focused widget.
        return true;
    default:
        return false;
    }
}

}  // namespace nalvo::ui
