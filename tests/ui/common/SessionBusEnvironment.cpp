#include "support/ui/UiTest.h"

namespace {

// The stand-in settings portal owns the portal's name: on a bus of this program's own,
// so the programs beside it keep seeing no portal.
[[maybe_unused]] const auto* const sessionBusEnvironment =
    ::testing::AddGlobalTestEnvironment(new nalvo::test::ui::SessionBusEnvironment);

}  // namespace
