#pragma once

#include "base/ZoomLevels.h"

namespace nalvo::app {

using nalvo::isZoomLevel;
using nalvo::steppedZoom;
using nalvo::zoomLevels;

}  // namespace nalvo::app
