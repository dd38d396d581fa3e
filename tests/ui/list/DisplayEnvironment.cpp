#include "support/ui/UiTest.h"

namespace {

// The stand-in settings portal owns the portal's name, and the swipes are real pointer
// events: a session bus and an X server of this program's own, so neither reaches
// nor is covered by the programs running beside it. The bus comes first: starting GTK
// registers an application on it.
[[maybe_unused]] const auto* const sessionBusEnvironment =
    ::testing::AddGlobalTestEnvironment(new nalvo::test::ui::SessionBusEnvironment);
[[maybe_unused]] const auto* const displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new nalvo::test::ui::DisplayEnvironment);

}  // namespace
