#include "state/CommandTable.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::state {
namespace {

std::string gtkLabel(guint keyval, GdkModifierType modifiers) {
    gchar* label = gtk_accelerator_get_label(keyval, modifiers);
    std::string text = label ? label : "";
    g_free(label);
    return text;
}

// The shortcut texts against GTK's own key names. They depart from GTK's label in
// two ways only: Ctrl comes first ("Ctrl+Shift+R", GTK prints "Shift+Ctrl+R") and
// arrow keys are arrows ("Ctrl+→", GTK prints "Ctrl+Right").
TEST(ShortcutLabels, EveryAcceleratorOfTheTableIsNamedAsGtkNamesItsKeys) {
    std::vector<std::string> accelerators;
    for (const auto& entry : commandTable())
        for (const auto accelerator : entry.accelerators) accelerators.emplace_back(accelerator);
    for (std::size_t position = 0; position <= 9; ++position) accelerators.push_back(*profileAccelerator(position));

    int sameAsGtk = 0;
    for (const auto& accelerator : accelerators) {
        SCOPED_TRACE(accelerator);
        guint keyval = 0;
        GdkModifierType modifiers{};
        // GTK must understand every accelerator the application registers.
        ASSERT_TRUE(gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers));
        ASSERT_NE(keyval, 0u);

        std::string expected;
        for (const auto modifier : {GDK_CONTROL_MASK, GDK_SHIFT_MASK, GDK_ALT_MASK, GDK_SUPER_MASK})
            if (modifiers & modifier) expected += gtkLabel(0, modifier) + "+";
        switch (keyval) {
            case GDK_KEY_Left: expected += "←"; break;
            case GDK_KEY_Right: expected += "→"; break;
            case GDK_KEY_Up: expected += "↑"; break;
            case GDK_KEY_Down: expected += "↓"; break;
            default: expected += gtkLabel(keyval, GdkModifierType{}); break;
        }
        EXPECT_EQ(shortcutLabel(accelerator), expected);
        if (shortcutLabel(accelerator) == gtkLabel(keyval, modifiers)) ++sameAsGtk;
    }
    // Most keys read exactly as GTK's menus print them.
    EXPECT_GT(sameAsGtk, static_cast<int>(accelerators.size()) * 2 / 3);
}

TEST(ShortcutLabels, DeparturesFromGtk) {
    EXPECT_EQ(gtkLabel(GDK_KEY_r, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)), "Shift+Ctrl+R");
    EXPECT_EQ(shortcutLabel("<Control><Shift>r"), "Ctrl+Shift+R");
    EXPECT_EQ(shortcutLabel("<Control>Left"), "Ctrl+←");
    EXPECT_EQ(*commandShortcut(CommandID::editLabels), "Ctrl+→");
    EXPECT_EQ(commandShortcut(CommandID::archive), std::nullopt);
}

}  // namespace
}  // namespace nalvo::state
