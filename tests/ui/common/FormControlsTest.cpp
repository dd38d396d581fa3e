/*
 * Builds the rows, fields and cards of the settings forms and checks their sizes, CSS classes,
 * callbacks and rendered pixels. A widget has no size until GTK has allocated it, so the tests
 * that show a window first wait for a width above zero and measure afterwards; the card test only
 * counts children and shows no window. Whether text wraps depends on the window width passed to
 * showWindow, so changing a width can change what a test proves. Widgets made with make_managed
 * belong to the container they are put in.
 */
#include "ui/common/FormLabelRow.h"
#include "ui/common/FormOutlinedFields.h"
#include "ui/common/SettingsSectionCard.h"

#include "CommonWidgetsFixture.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::waitUntil;

class FormControlsTest : public CommonWidgetsFixture {};

// The box around the field of a FormLabelTextField.
Gtk::Widget& frameOf(FormLabelTextField& row) { return *row.field().get_parent(); }

TEST_F(FormControlsTest, TextFieldStylesPlainOutlinedAndCompose) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* plain = Gtk::make_managed<FormLabelTextField>("Name", "Your name", FormLabelTextField::Style{});
    auto* outlined = Gtk::make_managed<FormLabelTextField>("Name", "Your name",
                                                           FormLabelTextField::Style{.showsOutline = true});
    auto* compose = Gtk::make_managed<FormLabelTextField>(
        "Subject", "", FormLabelTextField::Style{.showsOutline = true, .composeOutline = true});
    // Gives focus somewhere to go, so that the compose field can both gain and lose it below.
    auto* other = Gtk::make_managed<Gtk::Button>("Elsewhere");
    for (Gtk::Widget* widget : std::vector<Gtk::Widget*>{plain, outlined, compose, other}) box->append(*widget);
    Gtk::Window& window = showWindow("form-text-fields", box);
    ASSERT_TRUE(waitUntil([&] { return compose->get_width() > 0; }));

    EXPECT_FALSE(frameOf(*plain).has_css_class("nalvo-outlined"));
    EXPECT_FALSE(frameOf(*plain).has_css_class("nalvo-compose-field"));
    // These heights are lower bounds, so a larger font or theme padding still passes: 20 px for
    // the plain field, 28 px for the outlined one.
    EXPECT_GE(plain->field().get_height(), 20);
    EXPECT_TRUE(frameOf(*outlined).has_css_class("nalvo-outlined"));
    EXPECT_GE(outlined->field().get_height(), 28);
    // Both asked for: only the compose style.
    EXPECT_TRUE(frameOf(*compose).has_css_class("nalvo-compose-field"));
    EXPECT_FALSE(frameOf(*compose).has_css_class("nalvo-outlined"));

    // The compose style lights up while focused.
    other->grab_focus();
    // Focus starts on the button, so the highlight seen next comes from this move and not from
    // whatever had focus when the window opened.
    compose->field().grab_focus();
    EXPECT_TRUE(waitUntil([&] { return compose->isFocused() && frameOf(*compose).has_css_class("focused"); }));
    other->grab_focus();
    // The flag and the CSS class are waited for together: a row that reports the loss of focus but
    // keeps its highlight fails here.
    EXPECT_TRUE(waitUntil([&] { return !compose->isFocused() && !frameOf(*compose).has_css_class("focused"); }));
    (void)window;
}

TEST_F(FormControlsTest, RowsKeepTheirColumnsAndTogglesReportChanges) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    // Collects what the described row reports, in order, so that a missing report and an extra one
    // both show up in the comparison at the end.
    std::vector<bool> toggles;
    auto* described = Gtk::make_managed<DescribedToggleRow>(
        "Block trackers",
        "Known tracking pixels are left out of messages. Senders then cannot tell when and where you opened their "
        "mail, or how often you read it again.",
        true, [&](bool on) { toggles.push_back(on); });
    auto* longToggle = Gtk::make_managed<FormLabelToggleRow>(
        "A toggle whose label is far too long to fit on one line of this narrow settings form", false, true,
        [](bool) {});
    auto* divider = Gtk::make_managed<FormFieldDivider>();
    box->append(*described);
    box->append(*longToggle);
    box->append(*divider);
    // At 360 px the long description cannot fit on one line, which the height checks below rely
    // on.
    Gtk::Window& window = showWindow("form-rows", box, 360, 240);
    ASSERT_TRUE(waitUntil([&] { return described->get_width() > 0; }));

    EXPECT_EQ(described->row().get_margin_start(), 0);  // never padded at the sides
    EXPECT_EQ(longToggle->get_margin_start(), 16);
    // 92 is the sum of the 16 px side margin, the 64 px label column and the 12 px gap after it,
    // so the divider starts where the content of a padded row does.
    EXPECT_EQ(divider->get_margin_start(), 92);
    // The detail wraps onto several lines; the long label stays on one.
    auto* detail = described->row().get_next_sibling();
    // Both height checks share one limit, 28 px: the wrapped detail has to be taller and the
    // single-line label shorter.
    EXPECT_GT(detail->get_height(), 2 * 14);
    auto* longLabel = longToggle->toggle().get_next_sibling();
    EXPECT_LT(longLabel->get_height(), 2 * 14);

    // Changing the switch itself counts as the user's change and is reported, while setOn is not.
    // If setOn reported too, the list would be {false, true}.
    described->row().toggle().set_active(false);
    described->row().setOn(true);  // from the owner: not reported back
    EXPECT_EQ(toggles, std::vector<bool>{false});
    (void)window;
}

// The label column is 64 px whatever the label says: a long label wraps onto more lines
// in it (a word too long for it breaks inside), and every row's content starts at the
// same place, 12 px after the column. Rows whose content wraps too (a long value)
// measure consistently at every width: a critical would end the test.
TEST_F(FormControlsTest, TheLabelColumnIsExactlySixtyFourWide) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    // `wraps` is the expected outcome for the label in the 64 px column; the alignment varies so
    // that the column is checked under each kind used here.
    struct Shown {
        const char* label;
        FormLabelAlignment alignment;
        bool wraps;
    };
    const std::vector<Shown> cases{{"To", FormLabelAlignment::firstBaseline, false},
                                   {"Name", FormLabelAlignment::center, false},
                                   {"Working hours", FormLabelAlignment::top, true},
                                   {"Search button", FormLabelAlignment::firstBaseline, true},
                                   {"Notifications", FormLabelAlignment::firstBaseline, true}};
    // Kept in the order of `cases`, since the loop below pairs the two by index.
    std::vector<FormLabelRow*> rows;
    for (const auto& each : cases) {
        auto* content = Gtk::make_managed<Gtk::Button>("Content");
        rows.push_back(Gtk::make_managed<FormLabelRow>(each.label, each.alignment, true, 0, *content));
        box->append(*rows.back());
    }
    auto* value = Gtk::make_managed<FormLabelValueRow>(
        "Mark as read", "a-rather-long-address-that-wraps@subdomain.example.com", true);
    box->append(*value);
    Gtk::Window& window = showWindow("form-label-column", box, 320, 360);
    ASSERT_TRUE(waitUntil([&] { return rows.back()->get_width() > 0 && value->get_width() > 0; }));
    waitFrames(window);
    screenshotLightAndDark(window, "form-label-column");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        auto& label = rows[i]->label();
        EXPECT_EQ(label.get_width(), 64);
        auto* content = label.get_next_sibling();
        graphene_rect_t bounds;
        // The bounds are taken relative to the row, so x is the content's offset inside it: 64 +
        // 12 = 76, wherever the row sits in the window.
        ASSERT_TRUE(gtk_widget_compute_bounds(content->gobj(), GTK_WIDGET(rows[i]->gobj()), &bounds));
        EXPECT_EQ(bounds.origin.x, 64 + 12) << "the content is pushed aside";
        // Nothing of the label is cut off: it wraps instead, and shows whole.
        const int lines = pango_layout_get_line_count(label.get_layout()->gobj());
        EXPECT_EQ(lines > 1, cases[i].wraps);
        EXPECT_FALSE(pango_layout_is_ellipsized(label.get_layout()->gobj()));
        int inkWidth = 0, inkHeight = 0;
        // The size is the layout's logical one and covers all its lines. A label shorter than this
        // height would cut off its last line.
        pango_layout_get_pixel_size(label.get_layout()->gobj(), &inkWidth, &inkHeight);
        EXPECT_LE(inkWidth, 64);
        EXPECT_GE(label.get_height(), inkHeight);
    }
    // Narrower and wider, the column stays 64 px.
    for (const int width : {240, 640}) {
        SCOPED_TRACE(width);
        window.set_default_size(width, 360);
        // The new size arrives only after later main-loop turns; a difference of up to 2 px from
        // the requested width is accepted.
        ASSERT_TRUE(waitUntil([&] { return std::abs(window.get_width() - width) <= 2; }));
        waitFrames(window);
        for (auto* row : rows) EXPECT_EQ(row->label().get_width(), 64);
    }
}

// An address broken over lines keeps its own characters: a break adds no hyphen, which a
// reader would take for part of the address.
TEST_F(FormControlsTest, AWrappedValueGainsNoHyphenAtItsBreaks) {
    const std::string address = "ann.longname.with.a.department.and.team.unit@subsidiary.example.com";
    auto* row = Gtk::make_managed<FormLabelValueRow>("Email", address, true);
    showWindow("form-wrapped-value", row, 220, 200);
    Gtk::Label* value = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // A std::function, because the lambda has to call itself by name to walk the whole widget
        // tree. Comparing the full text tells the value's label from the one that says "Email".
        std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
            if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_text().raw() == address) value = label;
            for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) find(*child);
        };
        find(*row);
        return value && value->get_width() > 0;
    }));
    PangoLayout* layout = value->get_layout()->gobj();
    // Without at least one break there would be no place for a hyphen, and the glyph count below
    // would prove nothing.
    ASSERT_GT(pango_layout_get_line_count(layout), 1);
    // A hyphen the layout adds is a glyph without a character of its own (the address has
    // no letters that join into one glyph).
    for (GSList* lines = pango_layout_get_lines_readonly(layout); lines; lines = lines->next) {
        auto* line = static_cast<PangoLayoutLine*>(lines->data);
        int glyphs = 0;
        for (GSList* runs = line->runs; runs; runs = runs->next) glyphs += static_cast<PangoGlyphItem*>(runs->data)->glyphs->num_glyphs;
        // The line's start and length are in bytes, so the characters are counted as UTF-8. A line
        // of 20 characters has to have 20 glyphs; an added hyphen would make it 21.
        const char* start = pango_layout_get_text(layout) + line->start_index;
        EXPECT_EQ(glyphs, g_utf8_strlen(start, line->length)) << std::string(start, static_cast<size_t>(line->length));
    }
}

TEST_F(FormControlsTest, CardsShowAnEmptySubtitleButNotAMissingOne) {
    // No subtitle and an empty one are different requests: nullopt leaves the header with the
    // title alone, an empty string still adds a second child.
    SettingsSectionCard withoutSubtitle("Reading", std::nullopt);
    SettingsSectionCard withEmptySubtitle("Reading", std::string());
    auto header = [](SettingsSectionCard& card) { return card.get_first_child(); };
    int withoutLines = 0, withLines = 0;
    for (auto* child = header(withoutSubtitle)->get_first_child(); child; child = child->get_next_sibling())
        ++withoutLines;
    for (auto* child = header(withEmptySubtitle)->get_first_child(); child; child = child->get_next_sibling())
        ++withLines;
    EXPECT_EQ(withoutLines, 1);
    EXPECT_EQ(withLines, 2);
}

TEST_F(FormControlsTest, TheFormKitInLightAndDark) {
    // With animations off, no transition is half finished when the pixels are read.
    setAnimations(false);
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    page->set_margin(16);
    auto* account = Gtk::make_managed<SettingsSectionCard>("Account", "How this account appears to others.");
    auto* name = Gtk::make_managed<FormLabelTextField>("Name", "Your name",
                                                       FormLabelTextField::Style{.showsOutline = true});
    // This text is the ink whose contrast is measured at the end; an empty field would offer only
    // its placeholder.
    name->field().setText("Ada Lovelace");
    account->content().append(*name);
    account->content().append(*Gtk::make_managed<FormLabelValueRow>("Address", "ada@example.com", true));
    account->content().append(*Gtk::make_managed<SettingsSubsectionLabel>("Signature"));
    account->content().append(*Gtk::make_managed<FormOutlinedTextEditor>("--\nAda", 60, 120, nullptr));
    page->append(*account);

    auto* privacy = Gtk::make_managed<SettingsSectionCard>("Privacy", std::nullopt);
    privacy->content().append(*Gtk::make_managed<DescribedToggleRow>(
        "Block trackers", "Known tracking pixels are left out of messages.", true, nullptr));
    privacy->content().append(*Gtk::make_managed<FormOutlinedTextField>("", "Image proxy address", nullptr));
    page->append(*privacy);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    header->append(*Gtk::make_managed<FormLabelTextField>(
        "To", "", FormLabelTextField::Style{.appliesOuterPadding = true, .composeOutline = true}));
    header->append(*Gtk::make_managed<FormFieldDivider>());
    header->append(*Gtk::make_managed<FormLabelTextField>("Subject", "Subject", FormLabelTextField::Style{}));
    page->append(*header);

    Gtk::Window& window = showWindow("form-controls", page, 520, 640);
    ASSERT_TRUE(waitUntil([&] { return page->get_width() > 0; }));
    screenshotLightAndDark(window, "form-controls");

    // Each appearance reaches the kit: the page turns dark, and the typed name reads at
    // 4.5:1 or better on its field in both.
    const auto luminance = [](const GdkRGBA& color) {
        // Undoes the sRGB curve, because the weights apply to linear light: a channel of 0.5
        // becomes about 0.214.
        const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        // The new colours reach the screen only with a later frame, so reading at once could still
        // see the previous appearance.
        ASSERT_TRUE(waitFrames(window));
        const auto pagePixel = test::ui::pixelAt(window, 4, 4);
        ASSERT_TRUE(pagePixel);
        // Checks both directions with one limit: the dark page has to be below 0.2 and the light
        // page at 0.2 or above.
        EXPECT_EQ(luminance(*pagePixel) < 0.2, dark);
        auto& field = name->field();
        // One rendering serves both samples, so background and ink come from the same frame.
        const auto pixels = test::ui::renderPixels(window);
        ASSERT_TRUE(pixels);
        double x = 0, y = 0;
        // The pixels are addressed in window coordinates, so the field's top left corner is
        // converted first.
        ASSERT_TRUE(field.translate_coordinates(window, 0, 0, x, y));
        const int left = static_cast<int>(x), top = static_cast<int>(y);
        // Sampled 3 px in from the right edge at half height, past the end of the short name,
        // where only the field's own colour shows.
        const GdkRGBA background = pixels->at(left + field.get_width() - 3, top + field.get_height() / 2);
        // Smoothed glyph edges blend into the background, so the pixel furthest from it stands for
        // the text's real colour.
        const GdkRGBA ink = pixels->mostDifferentFrom(background, left, top, field.get_width(), field.get_height());
        // Ordering the two keeps the ratio at 1 or more, whether the text is darker than its field
        // or lighter.
        const double lighter = std::max(luminance(ink), luminance(background));
        const double darker = std::min(luminance(ink), luminance(background));
        // Black on white gives 1.05 / 0.05 = 21. On white, ink of luminance 0.18 passes with about
        // 4.57 and 0.19 fails with about 4.38.
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5);
    }
    // The loop ends in dark, so the light appearance is put back.
    setDark(false);
}

}  // namespace
}  // namespace nalvo::ui::testing
