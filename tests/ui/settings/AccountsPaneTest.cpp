/*
 * Tests the accounts settings pane by driving its widgets in a window and comparing what they show
 * with the account list in memory and with the saved accounts. Some tests host the pane alone,
 * others put it beside a sidebar or reach it through the whole main window. Changes come from two
 * sides: from the user through clicks, typing, drags and the wheel, and from elsewhere through the
 * account list's methods or direct property writes. Checks on state mostly follow at once, while
 * layout, dialogs and background tasks are waited for.
 */
#include "SettingsPanesFixture.h"

#include "editor/ComposeFonts.h"
#include "model/MailboxSelection.h"
#include "people/RGBAImage.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/LeftAlignedTextField.h"
#include "ui/main/MainWindowView.h"
#include "ui/main/SidebarView.h"
#include "ui/people/SenderAvatarView.h"
#include "ui/settings/AccountDetailView.h"
#include "ui/settings/AccountsSettingsView.h"
#include "ui/editor/RichTextPreview.h"
#include "support/PropertyWriter.h"

#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/textview.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalvo::ui {
namespace {

using test::ui::waitUntil;

// The tests work with two accounts, ann first and bob second, so index 0 of the list or the store
// means ann until a test reorders or replaces them.
class AccountsPane : public testing::SettingsPanesFixture {
protected:
    // Hosts the pane alone in the window. The first action only counts requests, so pressing the
    // add button starts no sign-in; the second action is left empty.
    AccountsSettingsView& showPane() {
        pane = Gtk::make_managed<AccountsSettingsView>(*state, AccountPaneActions{[this] { ++addRequests; }, {}});
        return host(pane);
    }
    // Needs a hosted pane with an account picked. With an empty account list `pane->detail()` is
    // null, as the placeholder test checks.
    AccountDetailView& detail() {
        EXPECT_NE(pane->detail(), nullptr);
        return *pane->detail();
    }
    // The vertical position of a widget in the window.
    double top(Gtk::Widget& widget) {
        // The widget's own corner (0, 0) is mapped into window coordinates, so a smaller result
        // means higher up. That is how the tests compare the order of rows.
        double x = 0, y = 0;
        widget.translate_coordinates(*window, 0, 0, x, y);
        return y;
    }
    // An account without labels is one row of the sidebar.
    static std::string sidebarRow(const model::MailAccount& account) {
        // The name is built from the selection's storage key, unlike the rows of the pane, which
        // are named after the plain account id.
        return "sidebar-row-" + model::MailboxSelection::account(account.id).storageKey();
    }
    // The ASSERT leaves only this helper, not the calling test. A missing button is reported by
    // its name and the test runs on to its next check.
    void click(const std::string& name) {
        auto* button = find<Gtk::Button>(name);
        ASSERT_NE(button, nullptr) << name;
        press(*button);
    }

    // Not owned here: the widget is managed and belongs to its GTK parent. Null until a test
    // creates the pane or finds it in the main window.
    AccountsSettingsView* pane = nullptr;
    int addRequests = 0;
};

// Sidebar and pane stand side by side on the same state, so one drag in the pane can be checked in
// both lists.
TEST_F(AccountsPane, PicksTheFirstAccountAndADragReordersTheListAndTheSidebar) {
    auto* both = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* sidebar = Gtk::make_managed<SidebarView>(state.get());
    sidebar->set_size_request(220, -1);
    both->append(*sidebar);
    pane = Gtk::make_managed<AccountsSettingsView>(*state);
    both->append(*pane);
    window->set_default_size(1120, 720);
    host(both);

    // Nothing has been clicked yet: the pane itself picks the first account of the list and opens
    // its detail.
    EXPECT_EQ(pane->selectedAccountID(), ann.id);
    ASSERT_NE(pane->detail(), nullptr);
    EXPECT_EQ(pane->detail()->accountID(), ann.id);
    EXPECT_EQ(find<Gtk::Label>("account-detail-title")->get_text(), "ann");
    auto* annRow = find("account-row-" + ann.id.text());
    auto* bobRow = find("account-row-" + bob.id.text());
    ASSERT_TRUE(annRow && bobRow);
    // The handle is there because two accounts can be reordered. With a single account it is
    // absent, which the placeholder test covers.
    EXPECT_NE(test::ui::findByName(*bobRow, "account-drag-handle"), nullptr);
    EXPECT_TRUE(annRow->has_css_class("selected"));
    EXPECT_FALSE(bobRow->has_css_class("selected"));
    Gtk::Widget* annHeader = nullptr;
    Gtk::Widget* bobHeader = nullptr;
    // The sidebar may fill its rows after the window is shown, so both are looked up again on each
    // try until they exist.
    ASSERT_TRUE(waitUntil([&] {
        annHeader = find(sidebarRow(ann));
        bobHeader = find(sidebarRow(bob));
        return annHeader && bobHeader;
    }));
    EXPECT_LT(top(*annHeader), top(*bobHeader));
    screenshotsLightAndDark("settings-accounts-pane");

    // bob's row dragged onto the upper half of ann's: bob first, in the store too.
    ASSERT_TRUE(test::ui::dragWithPointer(*bobRow, 60, bobRow->get_height() / 2.0, *annRow, 60, 3));
    // Reading the store again shows that the order was saved and not only changed in memory. The
    // positions are numbered from 0 in the new order: bob gets 0 and ann 1.
    ASSERT_TRUE(waitUntil([&] { return state->accountList().accounts.get().front().id == bob.id; }));
    const auto storedOrder = state->accountStore().loadAccounts();
    ASSERT_EQ(storedOrder.size(), 2u);
    EXPECT_EQ(storedOrder[0].id, bob.id);
    EXPECT_EQ(storedOrder[0].sortOrder, 0);
    EXPECT_EQ(storedOrder[1].sortOrder, 1);
    // The same account stays picked, and the sidebar follows the new order.
    EXPECT_EQ(pane->selectedAccountID(), ann.id);
    EXPECT_EQ(pane->detail()->accountID(), ann.id);
    // The rows are found by name on each try instead of through the pointers taken before the
    // drag, so the check also holds if a list builds new rows for the new order.
    ASSERT_TRUE(waitUntil([&] {
        auto* a = find(sidebarRow(ann));
        auto* b = find(sidebarRow(bob));
        return a && b && top(*b) < top(*a);
    }));
    ASSERT_TRUE(waitUntil([&] {
        auto* a = find("account-row-" + ann.id.text());
        auto* b = find("account-row-" + bob.id.text());
        return a && b && top(*b) < top(*a);
    }));
}

// Every visible widget of `root` that ends past `root`'s right edge, as "name (type) ends at x".
std::vector<std::string> pastRightEdge(Gtk::Widget& root, Gtk::Widget& widget) {
    // `root` stays the same through the recursion while `widget` moves down the tree, so every
    // bound is measured against one edge. A child that is skipped takes its whole subtree with it.
    std::vector<std::string> found;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        // The scrollbars are the column's own furniture, not its rows.
        if (!child->get_mapped() || child->get_width() <= 0 || GTK_IS_SCROLLBAR(child->gobj())) continue;
        // Half a pixel is allowed for rounding: in a root 400 wide, a child that ends at 400.4
        // passes and one that ends at 400.6 is reported.
        graphene_rect_t bounds;
        if (gtk_widget_compute_bounds(child->gobj(), root.gobj(), &bounds) &&
            bounds.origin.x + bounds.size.width > root.get_width() + 0.5)
            found.push_back(std::string(child->get_name()) + " (" + G_OBJECT_TYPE_NAME(child->gobj()) + ") ends at " +
                            std::to_string(bounds.origin.x + bounds.size.width));
        // Children are searched even when their parent fits, because a child can reach past its
        // parent's bounds.
        for (auto& inner : pastRightEdge(root, *child)) found.push_back(std::move(inner));
    }
    return found;
}

// Uses the whole main window instead of the pane alone, so the narrowest case is the width at
// which the real window, with all that stands beside the pane, stops shrinking.
TEST_F(AccountsPane, EveryRowFitsTheDetailColumnFromTheNarrowestWindowToAWideOne) {
    // The address, the names and the link in the signature are far longer than usual. A row that
    // asks for the full width of its text would push the column past its edge.
    state::PropertyWriter::modify(state->accountList().accounts, [](auto& list) {
        list[0].email = "ann.longname-with-a-department.and.team.suffix@subsidiary.example-holdings.com";
        list[0].customName = "Ann Longname of the Product and Research Department, Example Holdings";
        list[0].displayName = "Ann Katherine Longname-Featherstonehaugh of Example Holdings International";
        list[0].gmailDisplayName = list[0].displayName;
        list[0].gmailSignatureHTML =
            "<p>Ann Katherine Longname-Featherstonehaugh, Principal Product Lead, Research Department</p>"
            "<p>https://www.example-holdings.com/people/ann.longname-with-a-department/contact-card</p>";
        list[0].signatureFetchedAt = Instant::now();
    });
    // The section is chosen before the view is built, so the window opens straight on the accounts
    // pane.
    state->showSettings(state::SettingsSection::accounts);
    auto* view = Gtk::make_managed<MainWindowView>(state.get(), MainWindowView::Options{});
    window->set_child(*view);
    view->attachToWindow(*window);
    window->set_default_size(1280, 800);
    window->present();
    // Here the main window creates the pane, so it has to be found by name. Being mapped with a
    // width above 0 means that it has been laid out and can be measured.
    ASSERT_TRUE(waitUntil([&] {
        pane = dynamic_cast<AccountsSettingsView*>(find("settings-pane-accounts"));
        return pane && pane->detail() && pane->detail()->get_mapped() && pane->get_width() > 0;
    }));

    struct Case {
        const char* name;
        int width;  // 1: as narrow as the window goes
        bool gmailSignature;
    };
    // The order matters: the last case removes the Gmail signature from the shared list and
    // nothing puts it back, so cases that need the signature have to come before it.
    for (const auto& each : {Case{"wide", 1280, true}, Case{"narrowest", 1, true}, Case{"narrowest-local", 1, false}}) {
        SCOPED_TRACE(each.name);
        if (!each.gmailSignature)
            state::PropertyWriter::modify(state->accountList().accounts,
                                          [](auto& list) { list[0].gmailSignatureHTML.reset(); });
        window->set_default_size(each.width, 800);
        // The window can't get narrower than its minimum width, so the larger of the two is
        // awaited. If the minimum were 700, the request for 1 would end at 700 and the one for
        // 1280 at 1280. The 20 pixels leave room for small differences in the final size.
        int least = 0, natural = 0, ignored = 0;
        window->measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
        const int expected = std::max(each.width, least);
        ASSERT_TRUE(waitUntil([&] { return std::abs(window->get_width() - expected) <= 20; }))
            << window->get_width() << " for " << expected;
        // Bounds read while the window is still being laid out would belong to the previous width.
        ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
        settle();
        screenshotsLightAndDark("settings-accounts-fits-" + std::string(each.name));
        const auto past = pastRightEdge(*pane, *pane);
        EXPECT_TRUE(past.empty()) << "pane " << pane->get_width() << " wide, window " << window->get_width() << ":\n"
                                  << [&] {
                                         std::string all;
                                         for (const auto& line : past) all += line + "\n";
                                         return all;
                                     }();
        // Nothing is left to scroll sideways to.
        auto adjustment = pane->detail()->get_hadjustment();
        // `upper` is the width of the content and the page size the visible part. When they are
        // equal there is no way to scroll sideways, even if no single widget was reported above.
        EXPECT_LE(adjustment->get_upper(), adjustment->get_page_size() + 0.5);
    }
}

// The wheel over the page scrolls it, also where the pointer passes over the size field
// or the font pop-up on the way: neither value changes.
TEST_F(AccountsPane, TheWheelScrollsThePageAndLeavesItsFieldsAlone) {
    state->showSettings(state::SettingsSection::accounts);
    auto* view = Gtk::make_managed<MainWindowView>(state.get(), MainWindowView::Options{});
    window->set_child(*view);
    view->attachToWindow(*window);
    // A low window, 560 high against 800 in the width test, leaves more of the page to scroll.
    window->set_default_size(1280, 560);
    window->present();
    ASSERT_TRUE(waitUntil([&] {
        pane = dynamic_cast<AccountsSettingsView*>(find("settings-pane-accounts"));
        return pane && pane->detail() && pane->detail()->get_mapped() && pane->get_width() > 0;
    }));
    settle();
    auto adjustment = pane->detail()->get_vadjustment();
    auto& size = *find<Gtk::SpinButton>("compose-font-size");
    auto& family = *find<Gtk::Widget>("compose-font-family");
    // Both values are taken once, before the loop, so a change made while the wheel is over one
    // control is also caught in the other.
    const double sizeBefore = size.get_value();
    const auto familyBefore = dynamic_cast<Gtk::DropDown&>(family).get_selected();
    for (Gtk::Widget* control : {static_cast<Gtk::Widget*>(&size), &family}) {
        SCOPED_TRACE(control->get_name().raw());
        // The control in the middle of the page, so the wheel passes over it both ways.
        double x = 0, y = 0;
        // The position is relative to the visible part of the page, so the distance already
        // scrolled is added next to get a place in the whole content.
        control->translate_coordinates(*pane->detail()->get_child(), 0, 0, x, y);
        y += adjustment->get_value();  // in the page's content, however far it is scrolled
        // Half a page is taken off to centre the control: at 700 with a page of 400 the target is
        // 500. The clamp keeps it in range, so with content 800 high it becomes 400, the last
        // possible position.
        adjustment->set_value(std::clamp(y - adjustment->get_page_size() / 2, adjustment->get_lower(),
                                         adjustment->get_upper() - adjustment->get_page_size()));
        settle();
        // Down, then up; up first where the page is at its end.
        const bool atEnd = adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 1;
        // Button 5 is the wheel turned down and has to raise the value, button 4 is up and has to
        // lower it. At the end of the page a turn down could not move anything, so the check would
        // fail without any fault in the fields.
        for (const int button : atEnd ? std::vector<int>{4, 5} : std::vector<int>{5, 4}) {
            const double before = adjustment->get_value();
            ASSERT_TRUE(test::ui::scrollWithPointer(*control, control->get_width() / 2.0, control->get_height() / 2.0,
                                                    button, 2));
            EXPECT_TRUE(waitUntil([&] { return button == 5 ? adjustment->get_value() > before : adjustment->get_value() < before; }))
                << before << " " << adjustment->get_value();
            settle();
            EXPECT_EQ(size.get_value(), sizeBefore);
            EXPECT_EQ(dynamic_cast<Gtk::DropDown&>(family).get_selected(), familyBefore);
        }
    }
    // Checks the account as well as the widget: scrolling over the size field must not have stored
    // a size for ann either.
    EXPECT_EQ(stored(ann.id)->composeFontSize, std::nullopt);
    screenshotsLightAndDark("settings-accounts-after-wheel");
}

// Follows the pane from two accounts down to one, then to none and back to one. The property
// writes are mostly checked without a wait, so the pane has to react before the write returns.
TEST_F(AccountsPane, AddButtonIsBusyWhileSyncingAndPlaceholdersShowWithoutAccounts) {
    showPane();
    auto* add = find<Gtk::Button>("add-account");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->get_sensitive());
    EXPECT_FALSE(find("accounts-busy")->get_visible());
    press(*add);
    EXPECT_EQ(addRequests, 1);
    // The flag is set by hand, so no real sync runs. Setting it back afterwards keeps the busy
    // state out of the later checks.
    state::PropertyWriter::set(state->mailSync().isSyncing, true);
    EXPECT_FALSE(add->get_sensitive());
    EXPECT_TRUE(find("accounts-busy")->get_visible());
    state::PropertyWriter::set(state->mailSync().isSyncing, false);

    // One account: picked, no drag handle.
    state::PropertyWriter::set(state->accountList().accounts, {bob});
    // ann was picked and is no longer in the list, so the selection has to move to the account
    // that is left.
    EXPECT_EQ(pane->selectedAccountID(), bob.id);
    EXPECT_EQ(find("account-drag-handle"), nullptr);
    // None: both placeholders, the add button in the empty list.
    state::PropertyWriter::set(state->accountList().accounts, {});
    EXPECT_EQ(pane->selectedAccountID(), std::nullopt);
    EXPECT_EQ(pane->detail(), nullptr);
    // Mapped, unlike visible, also requires that the parents are shown, so this tells which of the
    // two add buttons is really on screen. The one above the list gives way to the one in the
    // placeholder.
    ASSERT_TRUE(waitUntil([&] { return find("accounts-empty")->get_mapped(); }));
    EXPECT_TRUE(find("account-detail-empty")->get_mapped());
    EXPECT_TRUE(find("add-account-empty")->get_mapped());
    EXPECT_FALSE(find("add-account")->get_mapped());
    screenshotsLightAndDark("settings-accounts-none");
    // Adding the first account picks it.
    state::PropertyWriter::set(state->accountList().accounts, {ann});
    EXPECT_EQ(pane->selectedAccountID(), ann.id);
}

// Covers both directions of the name field: typing goes to the account, and changes to the account
// come back without disturbing text in progress.
TEST_F(AccountsPane, RenameRecolourAndIncomingChanges) {
    showPane();
    auto* name = find<LeftAlignedTextField>("account-name-field");
    ASSERT_NE(name, nullptr);
    // Every keystroke saves; only spaces store no name while the field keeps them.
    name->set_text("  Work ");
    // Spaces at both ends are cut for storage only: "  Work " is saved as "Work" in memory and on
    // disk, while the field keeps all its characters. Writing the trimmed name back would make it
    // impossible to type a space between two words.
    EXPECT_EQ(stored(ann.id)->customName, "Work");
    EXPECT_EQ(state->accountStore().loadAccounts()[0].customName, "Work");
    EXPECT_EQ(name->get_text(), "  Work ");
    name->set_text("   ");
    EXPECT_EQ(stored(ann.id)->customName, std::nullopt);
    EXPECT_EQ(name->get_text(), "   ");
    // Without a custom name the title is the same "ann" that the pane shows for an untouched
    // account.
    EXPECT_EQ(find<Gtk::Label>("account-detail-title")->get_text(), "ann");
    // A name is set again so that the colour change below can show that picking a swatch saves the
    // colour without dropping the name.
    name->set_text("Work");

    click("color-swatch-purple");
    EXPECT_EQ(stored(ann.id)->colorName, "purple");
    EXPECT_EQ(stored(ann.id)->customName, "Work");
    EXPECT_TRUE(find("color-swatch-purple")->has_css_class("selected"));
    EXPECT_FALSE(find("color-swatch-teal")->has_css_class("selected"));
    ASSERT_TRUE(waitUntil([&] { return find("account-row-" + ann.id.text())->has_css_class("nalvo-profile-purple"); }));

    // A change made elsewhere shows while the field holds the stored name ...
    state->accountList().updateAccount(ann.id, "Office", "red", true);
    // The field held "Work", the same as the stored name, so there was no typing to lose and the
    // new name replaces it.
    EXPECT_EQ(name->get_text(), "Office");
    EXPECT_TRUE(find("color-swatch-red")->has_css_class("selected"));
    // ... and never overwrites what the user is typing.
    name->set_text("Offi");
    // The change concerns another field of the same account, so the detail takes it in while the
    // name is being edited. The sending name has to update and "Offi" has to stay.
    state->accountList().setLocalSendingName(ann.id, "Ann Example");
    EXPECT_EQ(name->get_text(), "Offi");
    EXPECT_EQ(find<Gtk::Entry>("account-sending-name")->get_text(), "Ann Example");
    // A colour from elsewhere that is not one of ours rings no swatch.
    state->accountList().updateAccount(ann.id, "Offi", "Magenta", true);
    // The earlier ring around red must go as well, so every swatch is checked and not only the
    // last one picked.
    for (const char* color : {"blue", "green", "orange", "purple", "pink", "red", "teal", "indigo"})
        EXPECT_FALSE(find(std::string("color-swatch-") + color)->has_css_class("selected")) << color;
    screenshotsLightAndDark("settings-account-detail");
}

// Types with real key events instead of `set_text`, since a field that is rewritten after saving
// would lose the space between two keystrokes.
TEST_F(AccountsPane, TypedSpacesStayInTheSendingNameAndTheSignature) {
    showPane();
    settle();
    struct Case {
        const char* field;
        const char* typed;
        // A function and not a value, because the account has to be read again on each try while
        // the typing is being saved.
        std::function<std::optional<std::string>()> stored;
    } cases[] = {
        {"account-local-signature", "Best, Ada\nLovelace ", [&] { return stored(ann.id)->localSignatureHTML; }},
        {"account-sending-name", "Ada King ", [&] { return stored(ann.id)->localSendingName; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto* field = find(c.field);
        ASSERT_NE(field, nullptr);
        field->grab_focus();
        // The focus may land on a widget inside the field, as it does with an entry, whose inner
        // text widget takes the keys. A descendant is therefore accepted too.
        ASSERT_TRUE(waitUntil([&] { auto* focus = window->get_focus(); return focus && (focus == field || focus->is_ancestor(*field)); }));
        ASSERT_TRUE(test::ui::typeText(*window, c.typed));
        // Stored without the spaces at the end, shown with every space typed.
        const std::string typed = c.typed;
        // Removes exactly one character, so each typed sample must end in a single space: "Ada
        // King " becomes "Ada King". The line break inside the signature is not at the end and
        // stays.
        const std::string trimmed = typed.substr(0, typed.size() - 1);
        ASSERT_TRUE(waitUntil([&] { return c.stored() == trimmed; })) << c.stored().value_or("(none)");
        settle();
        std::string shown;
        // The signature field is a text view and keeps its text in a buffer, while the sending
        // name is a plain entry.
        if (auto* view = dynamic_cast<Gtk::TextView*>(field)) {
            shown = view->get_buffer()->get_text();
        } else {
            shown = dynamic_cast<Gtk::Entry*>(field)->get_text();
        }
        EXPECT_EQ(shown, typed);
    }
}

TEST_F(AccountsPane, FontSizeIsClampedAndTextThatIsNoNumberIsRefused) {
    // Stored before the pane is shown, so the detail meets a size of 100 when it opens and has to
    // correct it to 72 by itself.
    state->accountList().setComposeFont(ann.id, std::nullopt, 100);  // from an imported settings file
    showPane();
    settle();
    // Opening the detail stores the clamped size.
    EXPECT_EQ(stored(ann.id)->composeFontSize, 72);
    auto& view = detail();
    const double system = editor::FontCatalog::shared()->systemFontSize();
    // The cases build on each other. "12,5" also shows that a comma works as the decimal sign, and
    // the three refused texts after it expect the 12.5 it left behind, so they can't be moved in
    // front of it.
    struct Case {
        const char* typed;
        std::optional<double> stored;
        double shown;
    } cases[] = {
        {"100", 72.0, 72}, {"4", 8.0, 8}, {"12,5", 12.5, 12.5}, {"nan", 12.5, 12.5}, {"inf", 12.5, 12.5},
        {"abc", 12.5, 12.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Hands the text straight to the commit step. "100" ends as 72 and "4" as 8, the two ends
        // of the allowed range.
        view.commitSizeText(c.typed);
        EXPECT_EQ(view.composeFontSize(), c.shown);
        EXPECT_EQ(stored(ann.id)->composeFontSize, c.stored);
        // The size in the view and in the account is checked at once, the number in the spin
        // button only after pending events have run.
        settle();
        EXPECT_EQ(find<Gtk::SpinButton>("compose-font-size")->get_value(), c.shown);
    }
    // The system size and the system font are stored as none.
    view.commitSizeText(settings::composeFontSizeText(system));
    EXPECT_EQ(stored(ann.id)->composeFontSize, std::nullopt);
    // A family that is picked by name is stored as it is, which gives the next step something to
    // clear.
    view.pickFontFamily("Georgia");
    EXPECT_EQ(stored(ann.id)->composeFontFamily, "Georgia");
    view.pickFontFamily("");
    EXPECT_EQ(stored(ann.id)->composeFontFamily, std::nullopt);
}

// The local signature is stored first, so the test can show that the Gmail signature only hides it
// and that it returns once the Gmail one is removed.
TEST_F(AccountsPane, GmailValuesShowWithTheirRowsAndHideTheLocalSignature) {
    state->accountList().setLocalSignature(ann.id, "<p>Local</p>");
    state::PropertyWriter::modify(state->accountList().accounts, [](auto& list) {
        list[0].gmailSignatureHTML = "<p>From <b>Gmail</b></p>";
        list[0].signatureFetchedAt = Instant::now();
        list[0].displayName = "Ann Profile";
    });
    showPane();
    EXPECT_TRUE(find("gmail-signature-preview")->get_visible());
    // The signature shows formatted, as tall as its text.
    auto* preview = dynamic_cast<RichTextPreview*>(find("gmail-signature-preview"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitUntil([&] { return preview->text().text().utf8() == "From Gmail"; }));
    // Position 5 is the G in "From Gmail", the first letter inside the bold tag, so this shows
    // that the formatting survived and not just the text.
    const auto gmailFont = preview->text().text().attributesAt(5).font;
    ASSERT_TRUE(gmailFont);
    EXPECT_TRUE(gmailFont->isBold());
    ASSERT_TRUE(waitUntil([&] { return preview->get_height() > 0; }));
    // The height of a single line is the measure for the next step, where four paragraphs must
    // make the preview more than 40 pixels taller.
    const int oneLine = preview->get_height();
    state::PropertyWriter::modify(state->accountList().accounts, [](auto& list) {
        list[0].gmailSignatureHTML = "<p>Ann Profile</p><p>Product lead</p><p>Example Ltd</p><p>+44 20 7946 0000</p>";
    });
    ASSERT_TRUE(waitUntil([&] { return preview->get_height() > oneLine + 40; }));

    // Brought into view, where a wheel over it scrolls the pane, never the preview.
    Gtk::Widget* ancestor = preview->get_parent();
    while (ancestor && !dynamic_cast<Gtk::ScrolledWindow*>(ancestor)) ancestor = ancestor->get_parent();
    // The loop above stops at the nearest scrolled window around the preview, or at null when
    // there is none. The cast below relies on this check.
    ASSERT_NE(ancestor, nullptr);
    auto* scroller = static_cast<Gtk::ScrolledWindow*>(ancestor);
    auto adjustment = scroller->get_vadjustment();
    double x = 0, y = 0;
    ASSERT_TRUE(preview->translate_coordinates(*scroller->get_child(), 0, 0, x, y));
    // Leaves 160 pixels above the preview: at 500 the page is scrolled to 340. Near the top the
    // difference would be negative, so 0 is the lowest target.
    adjustment->set_value(std::max(0.0, y - 160));
    settle();
    screenshotsLightAndDark("account-gmail-signature");
    const double before = adjustment->get_value();
    // The wheel is turned up below, which can only lower a value that is above 0.
    ASSERT_GT(before, 0);
    ASSERT_TRUE(test::ui::scrollWithPointer(*preview, preview->get_width() / 2.0, 20, 4, 3));
    EXPECT_TRUE(waitUntil([&] { return adjustment->get_value() < before; }));
    // Puts the short signature back, so the checks on the rows below start from the same text as
    // at the beginning.
    state::PropertyWriter::modify(state->accountList().accounts,
                                  [](auto& list) { list[0].gmailSignatureHTML = "<p>From <b>Gmail</b></p>"; });
    settle();
    EXPECT_TRUE(find("gmail-signature-remove")->get_visible());
    EXPECT_FALSE(find("local-signature-group")->get_visible());
    EXPECT_EQ(find<Gtk::Label>("gmail-name")->get_text(), "Ann Profile");
    // Only `displayName` was set, not `gmailDisplayName`. The name is shown, but without a button
    // to remove it.
    EXPECT_FALSE(find("gmail-name-remove")->get_visible());

    click("gmail-signature-remove");
    EXPECT_EQ(stored(ann.id)->gmailSignatureHTML, std::nullopt);
    EXPECT_FALSE(find("gmail-signature-preview")->get_visible());
    EXPECT_TRUE(find("gmail-signature-none")->get_visible());
    EXPECT_TRUE(find("local-signature-group")->get_visible());
    // The local fallback comes back with its earlier text.
    EXPECT_EQ(find<Gtk::TextView>("account-local-signature")->get_buffer()->get_text(), "<p>Local</p>");
}

// Goes through the confirmation twice, first declining and then accepting, and checks the list,
// the store, the tokens and the selection.
TEST_F(AccountsPane, RemovingAnAccountDeletesItsSignInAndPicksTheNextOne) {
    showPane();
    // Without tokens at the start, their absence after the removal would prove nothing.
    ASSERT_TRUE(tokens.loadTokens(ann.id).has_value());
    click("account-remove");
    GtkWindow* sheet = nullptr;
    // The sheet is a window of its own and appears some time after the click, so it is searched
    // among the windows. The condition also stores the pointer it finds.
    ASSERT_TRUE(waitUntil([&] { return (sheet = test::ui::findWindow("confirmation-sheet")) != nullptr; }));
    // "No" changes nothing.
    auto* sheetWidget = Glib::wrap(GTK_WIDGET(sheet));
    press(*dynamic_cast<Gtk::Button*>(test::ui::findByName(*sheetWidget, "confirmation-cancel")));
    settle();
    EXPECT_EQ(state->accountList().accounts.get().size(), 2u);

    click("account-remove");
    // The sheet is looked up and wrapped again, since the pointer from the first round belongs to
    // a dialog that was already answered.
    ASSERT_TRUE(waitUntil([&] { return (sheet = test::ui::findWindow("confirmation-sheet")) != nullptr; }));
    sheetWidget = Glib::wrap(GTK_WIDGET(sheet));
    press(*dynamic_cast<Gtk::Button*>(test::ui::findByName(*sheetWidget, "confirmation-confirm")));
    // Waiting for the list to shrink comes first, because the removal finishes some time after the
    // button is pressed.
    ASSERT_TRUE(waitUntil([&] { return state->accountList().accounts.get().size() == 1; }));
    // Only the sign-in of the removed account may go; bob's tokens have to stay.
    EXPECT_FALSE(tokens.loadTokens(ann.id).has_value());
    EXPECT_TRUE(tokens.loadTokens(bob.id).has_value());
    EXPECT_EQ(state->accountStore().loadAccounts().size(), 1u);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Removed ann@example.com");
    EXPECT_EQ(pane->selectedAccountID(), bob.id);
    ASSERT_NE(pane->detail(), nullptr);
    EXPECT_EQ(pane->detail()->accountID(), bob.id);
}

// Sets one good picture and then two bad files. After each bad one the stored picture has to be
// the same as before.
TEST_F(AccountsPane, APictureIsStoredAndRemovedAndAFileThatIsNoImageKeepsTheOldOne) {
    showPane();
    // Runs a task to its end by turning the scheduler until the completion callback fires. After
    // 20 seconds it reports a failure instead of hanging.
    const auto run = [&](Task<void> task) {
        bool done = false;
        spawn<void>(scheduler, std::move(task), [&](auto) { done = true; });
        ASSERT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(20)));
    };
    people::RGBAImage image(100, 80);
    image.fill(200, 40, 40, 255);
    const auto png = dir.path() / "picture.png";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the account list reads it.
    std::ofstream(png, std::ios::binary) << *people::encodePNG(image);
    EXPECT_FALSE(find("account-picture-remove")->get_visible());
    auto* avatar = dynamic_cast<SenderAvatarView*>(find("account-picture"));
    ASSERT_NE(avatar, nullptr) << "the picture row shows what the picture service finds";
    EXPECT_EQ(avatar->get_content_width(), 40);
    run(state->accountList().setAccountPicture(ann.id, png));
    EXPECT_TRUE(state->accountList().accountIDsWithPicture.get().contains(ann.id));
    EXPECT_TRUE(find("account-picture-remove")->get_visible());
    // The size of the stored file serves as its mark: a replaced or shortened picture would show
    // as a different number below.
    const auto storedPicture = std::filesystem::file_size(state->accountList().accountPicturePath(ann.id));

    // The name ends like a picture but the content is text, so the refusal has to come from
    // reading the file and not from its extension.
    const auto text = dir.path() / "notes.png";
    std::ofstream(text) << "not a picture";
    run(state->accountList().setAccountPicture(ann.id, text));
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Could not use that image as the account picture");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_EQ(std::filesystem::file_size(state->accountList().accountPicturePath(ann.id)), storedPicture);

    // A pipe named like a picture is refused without waiting for a writer, and says why.
    const auto pipe = dir.path() / "pipe.png";
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. Code that simply opened the file would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Doesn't use `run`, because a task that is stuck on the pipe has to be released before the
    // test can end.
    bool done = false;
    spawn<void>(scheduler, state->accountList().setAccountPicture(ann.id, pipe), [&](auto) { done = true; });
    if (!scheduler.runUntil([&] { return done; }, std::chrono::seconds(20))) {
        ::close(::open(pipe.c_str(), O_WRONLY));  // a writer ends the read, so the test can end
        // Gives the released task time to finish, so it isn't still running when the fixture is
        // torn down.
        scheduler.runUntil([&] { return done; }, std::chrono::seconds(20));
        FAIL() << "the pipe was waited for";
    }
    EXPECT_EQ(state->statusLine().statusMessage.get(),
              "Could not use that image as the account picture: It is not a regular file.");
    EXPECT_EQ(std::filesystem::file_size(state->accountList().accountPicturePath(ann.id)), storedPicture);

    // Removing has to clear all three traces: the entry in the set of accounts with a picture, the
    // file and the button itself.
    click("account-picture-remove");
    EXPECT_FALSE(state->accountList().accountIDsWithPicture.get().contains(ann.id));
    EXPECT_FALSE(std::filesystem::exists(state->accountList().accountPicturePath(ann.id)));
    EXPECT_FALSE(find("account-picture-remove")->get_visible());
}

}  // namespace
}  // namespace nalvo::ui

namespace nalvo::ui {
namespace {

// The account is marked before the pane is shown, so the warning has to be there from the first
// display and not only after a change.
TEST_F(AccountsPane, AFailedReconnectKeepsTheWarningAndFreesTheButton) {
    state::PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {ann.id});
    showPane();
    EXPECT_TRUE(find("account-signin-warning")->get_visible());
    auto* reconnect = find<Gtk::Button>("account-reconnect");
    press(*reconnect);
    // No sign-in service here: it fails, and says so.
    ASSERT_TRUE(scheduler.runUntil([&] { return reconnect->get_sensitive(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(state->statusLine().statusMessage.get().value_or("").starts_with("Could not reconnect"));
    // The failed attempt must leave ann marked as needing sign-in, and the sync flag must not be
    // left on, since it would keep the add button disabled.
    EXPECT_TRUE(find("account-signin-warning")->get_visible());
    EXPECT_FALSE(state->mailSync().isSyncing.get());
    // bob is signed in: no warning.
    pane->selectAccount(bob.id);
    EXPECT_FALSE(find("account-signin-warning")->get_visible());
}

}  // namespace
}  // namespace nalvo::ui
