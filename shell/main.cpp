// Start-up: the login window is the main window; closing it ends the program.
#include <QApplication>

#include <cstdio>
#include <exception>

#include "data/passwords.h"
#include "kit/output.h"
#include "shell/login.h"

int main(int argc, char** argv) {
    ims::kit::ignore_closed_output();
    QApplication app(argc, argv);
    try {
        ims::init_crypto();
        start_login_window();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ims: start-up: %s\n", e.what());
        return 1;
    }
    return app.exec();
}
