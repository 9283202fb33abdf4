// Start-up: the login window is the main window; closing it ends the program.
//
//   ims                  works in the working directory
//   ims --shop DIR       works in DIR; a DIR without a shop gets the no-shop window
//   ims --shop           the same in the default shop folder, $XDG_DATA_HOME/ims/shop
//   ims --help, --version
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "data/backup.h"
#include "data/passwords.h"
#include "data/shop.h"
#include "data/terminal_text.h"
#include "kit/output.h"
#include "shell/display.h"
#include "shell/login.h"
#include "shell/no_shop.h"

namespace {

QString default_shop() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("ims/shop"));
}

const QCommandLineOption& shop_option() {
    static const QCommandLineOption option(
        QStringLiteral("shop"),
        QStringLiteral("Work in the shop folder DIR instead of the working directory; without "
                       "DIR, in the default shop folder (%1). A folder that holds no shop "
                       "offers to make one there.")
            .arg(default_shop()),
        QStringLiteral("DIR"));
    return option;
}

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("A till and back office for a small shop. Without options it works in "
                       "the working directory: ims.db, bill/, images/ and ims.ini."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(shop_option());
}

constexpr const char* kUsage =
    "usage: ims [--shop [DIR]]\n"
    "       ims --help | --version\n";

// A wrong command line: one line saying what is wrong, then the usage; status 2.
int refuse(const QString& what) {
    std::fprintf(stderr, "ims: %s\n%s", ims::terminal_text(what.toStdString()).c_str(), kUsage);
    return 2;
}

// The program takes options only.
int refuse_arguments(const QCommandLineParser& parser) {
    if (parser.positionalArguments().isEmpty()) return 0;
    return refuse(QStringLiteral("takes no arguments besides its options: ") +
                  parser.positionalArguments().join(QLatin1Char(' ')));
}

QStringList arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args += QString::fromLocal8Bit(argv[i]);
    return args;
}

// "--shop" with no folder after it (the desktop entry's form) names the default shop folder.
QStringList with_default_shop(QStringList args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--")) break;
        if (args[i] != QStringLiteral("--shop")) continue;
        if (i + 1 == args.size() || args[i + 1].startsWith(QLatin1Char('-')))
            args.insert(i + 1, default_shop());
        ++i;
    }
    return args;
}

void work_in(const QString& folder) {
    if (!QDir::setCurrent(folder))
        throw std::runtime_error("cannot work in " +
                                 QDir::toNativeSeparators(folder).toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    ims::kit::ignore_closed_output();
    QCoreApplication::setApplicationName(QStringLiteral("ims"));
    QCoreApplication::setApplicationVersion(QStringLiteral(IMS_VERSION));
    // The command line is checked, and --help and --version answered, before anything needs a
    // display: Qt's own options are taken out as QApplication will take them.
    const QStringList given = arguments(argc, argv);
    {
        const QStringList own = with_default_shop(ims::without_toolkit_options(given));
        QCommandLineParser parser;
        describe(parser);
        if (!parser.parse(own)) return refuse(parser.errorText());
        if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
            parser.isSet(QStringLiteral("version"))) {
            QCoreApplication app(argc, argv);
            parser.process(own);  // prints the help or the version and ends the program
            return 0;
        }
        if (const int refused = refuse_arguments(parser)) return refused;
    }
    if (const std::optional<std::string> line = ims::no_display(given)) {
        std::fputs(line->c_str(), stderr);
        return 1;
    }

    // The shop every window works in, made once the program works in its folder; it outlives
    // the application object and so every window.
    std::optional<ims::Shop> the_shop;
    std::optional<ims::ShopInUse> in_use;
    const auto open_shop = [&the_shop, &in_use] {
        // A restore that stopped half-way is finished before anything reads the shop, unless
        // another till is at work in it; then the shop is held so that no restore starts.
        ims::finish_restore(".");
        in_use.emplace(".");
        the_shop.emplace();  // the working directory, ims.ini as it is now
        start_login_window(*the_shop);
    };

    std::optional<ims::DisplayOpening> opening(std::in_place, given);
    QApplication app(argc, argv);
    opening.reset();
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brelvane.ims"));
    QString shop;  // empty: the working directory, as without options
    if (app.arguments().size() > 1) {
        // What QApplication left, read once more: Qt's options are gone as Qt itself took them.
        QCommandLineParser parser;
        describe(parser);
        if (!parser.parse(with_default_shop(app.arguments()))) return refuse(parser.errorText());
        if (const int refused = refuse_arguments(parser)) return refused;
        if (parser.isSet(shop_option())) shop = QDir(parser.value(shop_option())).absolutePath();
    }
    try {
        ims::init_crypto();
        if (shop.isEmpty()) {
            open_shop();
        } else if (holds_shop(shop)) {
            work_in(shop);
            open_shop();
        } else {
            start_no_shop_window(shop, QCoreApplication::applicationDirPath(), [shop, &open_shop] {
                try {
                    work_in(shop);
                    open_shop();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "ims: start-up: %s\n", e.what());
                    // The no-shop window closes next; that must not end the program with 0.
                    QGuiApplication::setQuitOnLastWindowClosed(false);
                    QCoreApplication::exit(1);
                }
            });
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ims: start-up: %s\n", e.what());
        return 1;
    }
    return app.exec();
}
