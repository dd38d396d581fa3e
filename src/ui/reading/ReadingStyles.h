#pragma once

namespace nalvo::ui {

// The conversation pane's own style rules (capsules, badges, the stepper), added to the
// default display once.
void installReadingStyles();

}  // namespace nalvo::ui
