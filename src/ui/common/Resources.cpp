#include "ui/common/Resources.h"

extern "C" void nalvo_register_resource(void);

namespace nalvo::ui {

void registerResources() {
    // Registering twice would stack a second copy of the bundle over the first.
    static const bool registered = [] {
        nalvo_register_resource();
        return true;
    }();
    (void)registered;
}

}  // namespace nalvo::ui
