#include "app/NalvoApp.h"

int main(int argc, char* argv[]) {
    auto application = nalvo::app::NalvoApp::create();
    return application->run(argc, argv);
}
