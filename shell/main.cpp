// Start-up: the login window is the main window; closing it ends the program.
#include <QApplication>

#include <cstdio>
#include <exception>

#include "data/db.h"
#include "data/passwords.h"
#include "kit/settings.h"
#include "shell/login.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        ims::init_crypto();
        // A shop with several tills names its database server in ims.ini; every action
        // connects there instead of to ims.db.
        const QString server = ims::kit::settings().database_server;
        if (!server.isEmpty()) ims::use_database(ims::database_server(server.toStdString()));
        start_login_window();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ims: start-up: %s\n", e.what());
        return 1;
    }
    return app.exec();
}
