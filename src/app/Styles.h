#pragma once

namespace nalvo::app {

// Registers the resource bundle (stylesheets, icons) and loads the stylesheet,
// with the dark one on top while the desktop asks for dark. Once per process,
// after libadwaita is initialised and a display is open.
void installStyles();

}  // namespace nalvo::app
