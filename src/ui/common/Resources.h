#pragma once

namespace nalvo::ui {

// Makes our resource bundle (stylesheets, icons, sounds, layouts) readable under
// /com/orvendalim/Nalvo. Once per process; any later call does nothing.
void registerResources();

}  // namespace nalvo::ui
