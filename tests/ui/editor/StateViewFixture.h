#pragma once

#include "editor/InlineImageStore.h"
#include "state/AppStateFixture.h"
#include "ui/common/CommonWidgetsFixture.h"

#include <gtkmm/window.h>

#include <chrono>
#include <memory>

namespace nalvo::ui::testing {

// Views over a fresh state object: GTK in the light style, inline images in the test's
// folder, and the test's window closed before the state object goes.
class StateViewFixture : public state::testing::AppStateFixture {
protected:
    void SetUp() override {
        startGtk();
        setDark(false);
        editor::InlineImageStore::useFolder(dir.path() / "NalvoInlineImages");
        make();
    }
    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
        AppStateFixture::TearDown();
    }

    std::unique_ptr<Gtk::Window> window;
};

}  // namespace nalvo::ui::testing
