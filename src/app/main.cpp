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

    auto application = nalvo::app::NalvoApp::create();
    if (profileSwitch.profileName) {
        // Reaches the running instance when there is one; else this one chooses the
        // profile before its window opens.
        application->register_application();
        application->activate_action(std::string(nalvo::app::kSetProfileActionName),
                                     Glib::Variant<Glib::ustring>::create(*profileSwitch.profileName));
        if (application->is_remote() && profileSwitch.otherArguments.empty()) return 0;
    }

    std::vector<char*> rest{argv[0]};
    for (auto& argument : profileSwitch.otherArguments) rest.push_back(argument.data());
    return application->run(static_cast<int>(rest.size()), rest.data());
}
