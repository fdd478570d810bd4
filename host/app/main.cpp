// velvane-host: the stand-in host as an application. It loads the module from the build, opens a
// scene collection (the demo collection by default) and plays media in real time.
#include "demo_collection.hpp"
#include "main_window.hpp"
#include "theme.hpp"
#include "video_preview.hpp"

#include <host/host.hpp>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

// Exit statuses: what the user gave (an option, a file) is unusable; or the host itself failed.
constexpr int badInput = 2;
constexpr int failure = 1;

// How long the host runs before a screenshot: the dock loads its queue once the collection has
// finished loading and then refreshes on its own timers.
constexpr int screenshotDelayMs = 1500;
// When --play double-clicks its row: the dock has its queue by then, and the track has played a
// while when the screenshot is taken.
constexpr int playDelayMs = 300;
// With libVLC, how much longer a screenshot waits for the preview to show a decoded picture.
constexpr int frameWaitMs = 5000;
constexpr int framePollMs = 100;

// Where the Velvane module registers its dock.
const QString velvaneDockId = QStringLiteral("OBS-Velvane");
// Larger docks are a typing error, and their screenshot would need gigabytes.
constexpr int maxDockSide = 8192;

void printError(const QString& text) {
    std::fprintf(stderr, "velvane-host: %s\n", qUtf8Printable(text));
}

struct Arguments {
    QString collection; // empty: the demo collection
    QString configDir;
    QString screenshot; // empty: run until the window is closed
    QSize dockSize;     // invalid: the Velvane dock stays in the window
    int playRow = 0;    // from 1; 0: nothing is played
    QString search;     // typed into the dock's search field once started
    int menuRow = 0;    // from 1; 0: no context menu is opened
    bool libVlc = false;
};

// "WxH" in pixels, such as 920x200; an invalid size when the text is not one.
QSize parseSize(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    const auto inRange = [](int side) { return side >= 1 && side <= maxDockSide; };
    return inRange(width) && inRange(height) ? QSize(width, height) : QSize();
}

// Parses the command line; on a usage error prints it and returns false with *status set.
bool parseArguments(const QStringList& arguments, Arguments* parsed, int* status) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The stand-in host: loads the Velvane dock from the build, opens a scene collection and "
        "plays media in real time."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption collection(
        QStringLiteral("collection"),
        QStringLiteral("Open the scene collection FILE instead of the demo collection."),
        QStringLiteral("FILE"));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Keep module configuration under DIR instead of the user's config folder."),
        QStringLiteral("DIR"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Write a PNG of the main window (of the dock alone with --dock-size) after "
                       "start-up to FILE, then exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption dockSize(
        QStringLiteral("dock-size"),
        QStringLiteral("Float the Velvane dock apart from the window, its content WxH pixels "
                       "(such as 920x200)."),
        QStringLiteral("WxH"));
    const QCommandLineOption play(
        QStringLiteral("play"),
        QStringLiteral("Once started, double-click row ROW (from 1) of the Velvane dock's track "
                       "list, as a user would."),
        QStringLiteral("ROW"));
    const QCommandLineOption search(
        QStringLiteral("search"),
        QStringLiteral("Once started, type TEXT into the Velvane dock's search field."),
        QStringLiteral("TEXT"));
    const QCommandLineOption menu(
        QStringLiteral("menu"),
        QStringLiteral("Once started, right-click row ROW (from 1) of the Velvane dock's track "
                       "list; a screenshot shows the menu."),
        QStringLiteral("ROW"));
    const QCommandLineOption vlc(
        QStringLiteral("vlc"),
        QStringLiteral("Decode the VLC sources' media with libVLC: sound to the sound device "
                       "(discarded when there is none) and the program scene's picture in the "
                       "window. Without it a simulated clock plays them, silently."));
    parser.addOptions({collection, config, screenshot, dockSize, play, search, menu, vlc});

    *status = badInput;
    if (!parser.parse(arguments)) {
        printError(parser.errorText() + QStringLiteral(" (see --help)"));
        return false;
    }
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        *status = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("unexpected argument '%1' (see --help)")
                       .arg(parser.positionalArguments().first()));
        return false;
    }
    for (const QCommandLineOption* option : {&collection, &config, &screenshot}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            printError(QStringLiteral("--%1 needs a non-empty value").arg(option->names().first()));
            return false;
        }
    }
    parsed->collection = parser.value(collection);
    parsed->configDir = parser.value(config);
    parsed->screenshot = parser.value(screenshot);
    parsed->libVlc = parser.isSet(vlc);
    if (parser.isSet(dockSize)) {
        parsed->dockSize = parseSize(parser.value(dockSize));
        if (!parsed->dockSize.isValid()) {
            printError(QStringLiteral("--dock-size needs WIDTHxHEIGHT in pixels, each from 1 to "
                                      "%1, such as 920x200; got '%2'")
                           .arg(maxDockSide)
                           .arg(parser.value(dockSize)));
            return false;
        }
    }
    for (const auto& [option, row] :
         {std::pair(&play, &parsed->playRow), {&menu, &parsed->menuRow}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *row = parser.value(*option).toInt(&ok);
        if (!ok || *row < 1) {
            printError(QStringLiteral("--%1 needs a row number from 1; got '%2'")
                           .arg(option->names().first(), parser.value(*option)));
            return false;
        }
    }
    parsed->search = parser.value(search);
    return true;
}

// Ctrl+C or a polite kill ends the host through its exit sequence, so that the collection is
// saved as on closing the window. The handler only wakes the event loop.
int signalPipe[2] = {-1, -1};

void forwardSignal(int) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &wake, 1);
}

void quitOnTerminationSignals(QObject* context) {
    if (::pipe(signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char wake;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &wake, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The module is optional: without a built module the host still runs, just without the dock.
bool loadVelvane(int* status) {
    const QString module =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VELVANE_MODULE_FILE));
    if (!QFileInfo::exists(module)) {
        printError(QStringLiteral("warning: %1 not found; running without the Velvane dock")
                       .arg(QDir::toNativeSeparators(module)));
        return true;
    }
    if (host::loadModule(module, QStringLiteral(VELVANE_SOURCE_DATA_DIR)))
        return true;
    printError(QStringLiteral("cannot load the module %1 (see the log above)")
                   .arg(QDir::toNativeSeparators(module)));
    *status = badInput;
    return false;
}

bool openCollection(const QString& requested, int* status) {
    QString path = requested;
    if (path.isEmpty()) {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/demo";
        QString error;
        path = app::ensureDemoCollection(folder, &error);
        if (path.isEmpty()) {
            printError(QStringLiteral("cannot build the demo collection: %1").arg(error));
            *status = failure;
            return false;
        }
        if (!app::ensureDemoClips(folder, &error))
            printError(QStringLiteral("warning: the demo has no video clips (%1); it plays its "
                                      "WAV files")
                           .arg(error));
    }
    // The host saves the collection back to this path on exit: it must not depend on the
    // working folder.
    const QFileInfo file(path);
    if (host::openCollection(file.absoluteFilePath()))
        return true;
    printError(QStringLiteral("cannot open the scene collection %1: %2")
                   .arg(QDir::toNativeSeparators(file.absoluteFilePath()),
                        file.exists() ? QStringLiteral("it cannot be read or is not a scene "
                                                       "collection (a JSON object)")
                                      : QStringLiteral("no such file")));
    *status = badInput;
    return false;
}

// Without its theme the host still runs, only with blank icon buttons. The sheet names the
// icons by path, so folder must live as long as the application's widgets.
void applyTheme(const QTemporaryDir& folder) {
    QString error = QStringLiteral("cannot create a folder for its icons");
    const QString sheet =
        folder.isValid()
            ? app::writeTheme(folder.path(), QApplication::palette().color(QPalette::ButtonText),
                              &error)
            : QString();
    if (sheet.isEmpty()) {
        printError(QStringLiteral("warning: running without the theme: %1").arg(error));
        return;
    }
    qApp->setStyleSheet(sheet);
}

// What the user sees of widget: the widget, and an open menu over it, on a canvas that holds
// both.
QPixmap grabWithPopup(QWidget* widget) {
    const QPixmap shown = widget->grab();
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup)
        return shown;
    const QRect widgetArea(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QRect popupArea(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    const QRect canvasArea = widgetArea.united(popupArea);
    QPixmap canvas(canvasArea.size() * shown.devicePixelRatio());
    canvas.setDevicePixelRatio(shown.devicePixelRatio());
    canvas.fill(widget->palette().color(QPalette::Window));
    QPainter painter(&canvas);
    painter.drawPixmap(widgetArea.topLeft() - canvasArea.topLeft(), shown);
    painter.drawPixmap(popupArea.topLeft() - canvasArea.topLeft(), popup->grab());
    return canvas;
}

// Shows the window, the Velvane dock floating beside it when a size is asked for, and runs
// until the window is closed, or until the screenshot of the window or the dock is written.
int runWindow(QMainWindow* window, const Arguments& arguments) {
    app::placeDocks(window);
    window->show();
    QWidget* shown = window;
    if (arguments.dockSize.isValid()) {
        shown = host::dockContent(velvaneDockId);
        if (!app::floatDock(shown, arguments.dockSize)) {
            printError(QStringLiteral("--dock-size: the Velvane dock is not there (see above)"));
            return failure;
        }
    }
    // Ahead of the screenshot, so that it shows the search, the track playing and the menu.
    QTimer::singleShot(playDelayMs, window, [&arguments] {
        QWidget* dock = host::dockContent(velvaneDockId);
        if (!arguments.search.isEmpty() && !app::typeSearch(dock, arguments.search))
            printError(QStringLiteral("warning: --search: the Velvane dock is not there"));
        const auto noRow = [](const char* option, int row) {
            printError(QStringLiteral("warning: --%1: the dock's track list has no row %2")
                           .arg(QLatin1String(option))
                           .arg(row));
        };
        if (arguments.playRow > 0 && !app::doubleClickRow(dock, arguments.playRow - 1))
            noRow("play", arguments.playRow);
        if (arguments.menuRow > 0 && !app::openContextMenu(dock, arguments.menuRow - 1))
            noRow("menu", arguments.menuRow);
    });
    if (arguments.screenshot.isEmpty())
        return QApplication::exec();

    int status = 0;
    const auto capture = [&] {
        if (arguments.dockSize.isValid() && shown->size() != arguments.dockSize)
            printError(QStringLiteral("warning: the dock cannot be %1x%2; shown at %3x%4")
                           .arg(arguments.dockSize.width())
                           .arg(arguments.dockSize.height())
                           .arg(shown->width())
                           .arg(shown->height()));
        // A focus frame, such as the search field's, would draw the eye in the picture.
        if (QWidget* focused = shown->window()->focusWidget())
            focused->clearFocus();
        const QString path = QFileInfo(arguments.screenshot).absoluteFilePath();
        if (grabWithPopup(shown).save(path, "PNG")) {
            std::printf("%s\n", qUtf8Printable(QDir::toNativeSeparators(path)));
        } else {
            printError(QStringLiteral("cannot write the screenshot %1")
                           .arg(QDir::toNativeSeparators(path)));
            status = failure;
        }
        QCoreApplication::quit();
    };
    // Decoding starts with the collection; the picture is taken once the preview shows a frame.
    const auto* preview = window->findChild<app::VideoPreview*>();
    QElapsedTimer waited;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [&] {
        const bool ready = !arguments.libVlc || (preview && !preview->frame().isNull());
        if (!ready && waited.elapsed() < frameWaitMs)
            return;
        poll.stop();
        if (!ready)
            printError(QStringLiteral("warning: no video frame came within %1 s; the preview is "
                                      "empty in the screenshot")
                           .arg(frameWaitMs / 1000));
        capture();
    });
    QTimer::singleShot(screenshotDelayMs, window, [&] {
        waited.start();
        poll.start(framePollMs);
    });
    QApplication::exec();
    return status;
}

int runHost(const Arguments& arguments) {
    const QTemporaryDir themeFolder;
    applyTheme(themeFolder);

    host::Options options;
    options.configDir =
        arguments.configDir.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/plugin_config"
            : QFileInfo(arguments.configDir).absoluteFilePath();
    options.realTimeMedia = true;
    options.libVlc = arguments.libVlc;
    if (!QDir().mkpath(options.configDir)) {
        printError(QStringLiteral("cannot create the config folder %1")
                       .arg(QDir::toNativeSeparators(options.configDir)));
        return failure;
    }
    if (!host::start(options)) {
        printError(QStringLiteral("the host did not start"));
        return failure;
    }

    QMainWindow* window = host::mainWindow();
    const QPointer<app::ControlPanel> panel = app::setUpMainWindow(window);
    quitOnTerminationSignals(window);

    int status = 0;
    if (loadVelvane(&status) && openCollection(arguments.collection, &status))
        status = runWindow(window, arguments);

    // The panel listens to the front end and its editors hold sources: both go before the
    // host's exit sequence.
    delete panel;
    host::stop();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("velvane-host"));
    Arguments arguments;
    {
        // Parsed before the window system is reached: --help and usage errors need no display.
        const QCoreApplication parsing(argc, argv);
        int status = 0;
        if (!parseArguments(QCoreApplication::arguments(), &arguments, &status))
            return status;
    }

    QApplication application(argc, argv);
    return runHost(arguments);
}
