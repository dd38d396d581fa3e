#pragma once

#include "app/WindowRegistry.h"

namespace nalvo::app {

// The About window: logo, name, the version line and the maker's credit.
WindowRegistry::Made makeAboutWindow();

}  // namespace nalvo::app
