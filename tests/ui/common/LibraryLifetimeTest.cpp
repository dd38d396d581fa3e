#include <dlfcn.h>
#include <gmodule.h>
#include <gtest/gtest.h>

namespace {

// LeakSanitizer can only name (and the suppressions only match) what a library that is
// still loaded allocated: a GL driver that GDK probes and drops at start would leave
// frames of no module. The sanitizer build keeps every library loaded until exit.
TEST(LibraryLifetime, ALibraryClosedByAnotherLibraryStaysLoadedUntilExit) {
#ifndef NALVO_KEEPS_LIBRARIES_LOADED
    GTEST_SKIP() << "only the sanitizer build keeps libraries loaded";
#else
    // A library no test program links, opened and closed the way GTK's modules are.
    constexpr const char* library = "libpoppler-glib.so.8";
    ASSERT_EQ(dlopen(library, RTLD_NOW | RTLD_NOLOAD), nullptr) << "already loaded: pick another library";
    GModule* module = g_module_open(library, G_MODULE_BIND_LAZY);
    ASSERT_NE(module, nullptr) << g_module_error();
    ASSERT_TRUE(g_module_close(module));
    void* still = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
#endif
}

}  // namespace
