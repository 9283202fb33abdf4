#include "shell/display.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "data/terminal_text.h"

namespace ims {

namespace {

// The toolkit's options that take the next argument (or NAME=VALUE), and those that take none:
// those of QGuiApplication, QApplication, QCoreApplication and the X11 platform plugin. A name
// here that Qt does not take leaves the argument to the program's own check once QApplication
// is made, so the list may hold more than one platform takes.
const char* const kWithValue[] = {"platform",
                                  "platformpluginpath",
                                  "platformtheme",
                                  "plugin",
                                  "qwindowgeometry",
                                  "qwindowicon",
                                  "qwindowtitle",
                                  "geometry",
                                  "icon",
                                  "title",
                                  "session",
                                  "style",
                                  "stylesheet",
                                  "display",
                                  "name",
                                  "visual",
                                  "qmljsdebugger"};
const char* const kFlags[] = {"reverse", "testability", "widgetcount", "dograb", "nograb"};

// The option's name as Qt reads it ("-platform" and "--platform" alike), or empty for an
// argument that is no single-word option.
QString toolkit_name(const QString& arg) {
    if (!arg.startsWith(QLatin1Char('-')) || arg == QStringLiteral("-") ||
        arg == QStringLiteral("--"))
        return {};
    return arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
}

bool one_of(const QString& name, const auto& names) {
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

// The value Qt takes for the toolkit option `wanted` (the last one given), if any.
std::optional<QString> toolkit_value(const QStringList& args, const char* wanted) {
    std::optional<QString> value;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString name = toolkit_name(args[i]);
        if (name == QLatin1String(wanted) && i + 1 < args.size()) value = args[++i];
    }
    return value;
}

QString environment(const char* name) {
    return qEnvironmentVariable(name);
}

// NAME=VALUE for a variable, -NAME VALUE for an option.
std::string shown(const char* name, const QString& value) {
    return std::string(name) + (name[0] == '-' ? " " : "=") + terminal_text(value.toStdString());
}

// What was asked for, for the line that says it could not be opened.
std::string display_asked(const QStringList& args) {
    std::string asked;
    const auto add = [&asked](const std::string& part) {
        asked += (asked.empty() ? "" : ", ") + part;
    };
    if (const std::optional<QString> platform = toolkit_value(args, "platform"))
        add(shown("-platform", *platform));
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!environment(name).isEmpty()) add(shown(name, environment(name)));
    if (const std::optional<QString> display = toolkit_value(args, "display"))
        add(shown("-display", *display));
    return asked;
}

constexpr const char* kNoDisplay =
    "ims: no display to open the windows on (set DISPLAY, or run it under xvfb-run)\n";

// The handler held while QApplication is made, and what it keeps.
struct Held {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};
std::mutex held_lock;
std::vector<Held>* held = nullptr;
QtMessageHandler previous = nullptr;
std::string cannot_open;  // the line the program ends with

void tell(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (previous)
        previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

void tell_held() {
    for (const Held& m : *held)
        tell(m.type,
             QMessageLogContext(m.file.constData(), m.line, m.function.constData(),
                                m.category.constData()),
             m.text);
    held->clear();
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard lock(held_lock);
    if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) {
        // Qt aborts once this returns; its messages before (the plugin's own) say nothing the
        // line does not.
        std::fputs(cannot_open.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (type == QtFatalMsg) {  // another end: told as Qt tells it, with what came before
        tell_held();
        tell(type, context, text);
        return;
    }
    held->push_back({type, QByteArray(context.file), QByteArray(context.function),
                     QByteArray(context.category), context.line, text});
}

}  // namespace

QStringList without_toolkit_options(const QStringList& args) {
    QStringList own;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString name = i == 0 ? QString() : toolkit_name(args[i]);
        if (args[i] == QStringLiteral("--")) {
            own += args.mid(i);
            break;
        }
        if (one_of(name, kWithValue)) {
            ++i;  // Qt takes the next argument whatever it is
        } else if (one_of(name, kFlags) ||
                   one_of(name.section(QLatin1Char('='), 0, 0), kWithValue)) {
            // -reverse, or -style=NAME
        } else {
            own += args[i];
        }
    }
    return own;
}

std::optional<std::string> no_display(const QStringList& args) {
    if (toolkit_value(args, "platform") || !environment("QT_QPA_PLATFORM").isEmpty() ||
        !environment("DISPLAY").isEmpty() || !environment("WAYLAND_DISPLAY").isEmpty() ||
        toolkit_value(args, "display"))
        return std::nullopt;
    // A Wayland compositor answers on its default socket even without WAYLAND_DISPLAY.
    const QString runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() &&
        QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("wayland-0"))))
        return std::nullopt;
    return std::string(kNoDisplay);
}

DisplayOpening::DisplayOpening(const QStringList& args) {
    const std::string asked = display_asked(args);
    cannot_open = asked.empty()
                      ? std::string(kNoDisplay)
                      : "ims: no display to open the windows on: cannot open " + asked + "\n";
    const std::lock_guard lock(held_lock);
    held = new std::vector<Held>;
    previous = qInstallMessageHandler(hold);
}

DisplayOpening::~DisplayOpening() {
    const std::lock_guard lock(held_lock);
    qInstallMessageHandler(previous);
    tell_held();
    delete held;
    held = nullptr;
}

}  // namespace ims
