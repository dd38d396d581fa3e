/*
 * Hands GoogleTest the shared display environment, which it then owns.
 */
#include "support/ui/UiTest.h"

namespace {

[[maybe_unused]] const auto* const displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new nalvo::test::ui::DisplayEnvironment);

}  // namespace
