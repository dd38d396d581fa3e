/*
 * Starts the program, or hands a profile choice to an instance that is already running. The
 * profile switch is parsed out first and the remaining arguments go to the application's run().
 * Exit code 2 means a malformed command line and 1 an unknown profile.
 */
#include "app/DesktopClock.h"
#include "app/NalvoApp.h"
#include "viewrules/app/ProfileSwitch.h"
#include "base/HeapSettings.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    nalvo::keepHeapThresholdsFixed();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    nalvo::app::ProfileSwitch profileSwitch;
    try {
        profileSwitch = nalvo::app::parseProfileSwitch(arguments);
    } catch (const nalvo::app::CommandLineError& error) {
        std::cerr << error.what() << '\n';
        return 2;
    }

    // Every time shown, in rows, headers, menus and snoozes, on the desktop's clock.
    nalvo::app::followDesktopClockFormat();
    auto application = nalvo::app::NalvoApp::create();
    if (profileSwitch.profileName) {
        // Reaches the running instance when there is one; else this one chooses the
        // profile before its window opens.
        application->register_application();
        // is_remote() has an answer only after registration, which is why register_application()
        // comes first.
        const auto& name = *profileSwitch.profileName;
        if (application->is_remote()) {
            // The running instance lists its profiles; an unknown name is said here,
            // where it was typed.
            if (GVariant* state = g_action_group_get_action_state(
                    G_ACTION_GROUP(application->gobj()), std::string(nalvo::app::kProfileNamesActionName).c_str())) {
                std::vector<std::string> names;
                if (g_variant_is_of_type(state, G_VARIANT_TYPE_STRING_ARRAY)) {
                    gsize count = 0;
                    const gchar** strings = g_variant_get_strv(state, &count);
                    // The strings belong to the variant, so they are copied before it is released;
                    // g_free() frees just the array that held the pointers.
                    names.assign(strings, strings + count);
                    g_free(strings);
                }
                g_variant_unref(state);
                if (!nalvo::app::isKnownProfileChoice(name, names)) {
                    std::cerr << "nalvo: " << nalvo::app::unknownProfileText(name, names) << '\n';
                    return 1;
                }
            }
        }
        // In a remote instance this forwards the action to the primary one; otherwise it runs in
        // this process, so the result can be checked right below.
        application->activate_action(std::string(nalvo::app::kSetProfileActionName),
                                     Glib::Variant<Glib::ustring>::create(name));
        if (!application->is_remote() && application->wasUnknownProfileChosen()) {
            std::cerr << "nalvo: " << nalvo::app::unknownProfileText(name, application->profileNames()) << '\n';
            return 1;
        }
        // With further arguments left, run() still has to pass them on.
        if (application->is_remote() && profileSwitch.otherArguments.empty()) return 0;
    }

    // The pointers lead into profileSwitch.otherArguments, which must stay unchanged until run()
    // returns. The program name goes back in front because parsing started after it.
    std::vector<char*> rest{argv[0]};
    for (auto& argument : profileSwitch.otherArguments) rest.push_back(argument.data());
    return application->run(static_cast<int>(rest.size()), rest.data());
}
