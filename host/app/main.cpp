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
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Exit statuses: what the user gave (an option, a file) is unusable; or the host itself failed.
constexpr int badInput = 2;
constexpr int failure = 1;

// The least time the host runs before a screenshot: the dock measures its files and refreshes on
// its own timers.
constexpr int screenshotDelayMs = 1500;
// How long each start-up step waits for what it needs: the dock's selector to offer a source,
// its list to show a row, libVLC to decode a picture, the dock to show a track playing.
constexpr int stepWaitMs = 5000;
constexpr int stepPollMs = 100;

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
    QString source;     // chosen in the dock's selector once started; empty: none asked for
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
    const QCommandLineOption source(
        QStringLiteral("source"),
        QStringLiteral("Once started, choose the VLC source NAME in the Velvane dock's selector, "
                       "as a user would; the dock remembers it. Without it, the demo collection's "
                       "\"%1\" is chosen when the config folder holds no choice of the dock's.")
            .arg(QString::fromUtf8(app::demoSourceName)),
        QStringLiteral("NAME"));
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
    parser.addOptions({collection, config, screenshot, dockSize, source, play, search, menu, vlc});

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
    for (const QCommandLineOption* option : {&collection, &config, &screenshot, &source}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            printError(QStringLiteral("--%1 needs a non-empty value").arg(option->names().first()));
            return false;
        }
    }
    parsed->collection = parser.value(collection);
    parsed->configDir = parser.value(config);
    parsed->screenshot = parser.value(screenshot);
    parsed->source = parser.value(source);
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

// *pictures: whether the collection may show a picture at all; the demo without its clips does not.
bool openCollection(const QString& requested, bool* pictures, int* status) {
    QString path = requested;
    *pictures = true;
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
        *pictures = app::ensureDemoClips(folder, &error);
        if (!*pictures)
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

// Something the host does once started, when what it needs is there.
struct Step {
    std::function<bool()> attempt; // does it if it can; true once done
    QString unmet;                 // the warning when it could not be done in time
};

// Runs the steps in order from the event loop, each as soon as it can be and the next only after
// it; a step that cannot be done within stepWaitMs is given up with its warning. Then finished.
// Steps not run by the time context goes are dropped with it.
void runSteps(QObject* context, std::vector<Step> steps, std::function<void()> finished) {
    auto* poll = new QTimer(context);
    QElapsedTimer waited; // by the step under way
    waited.start();
    QObject::connect(poll, &QTimer::timeout, context,
                     [poll, steps = std::move(steps), finished = std::move(finished),
                      next = size_t(0), waited]() mutable {
                         for (; next < steps.size(); ++next, waited.start()) {
                             if (steps[next].attempt())
                                 continue;
                             if (waited.elapsed() < stepWaitMs)
                                 return;
                             printError(steps[next].unmet);
                         }
                         poll->stop();
                         poll->deleteLater();
                         if (finished)
                             finished();
                     });
    poll->start(stepPollMs);
}

// What the user sees of shown, written to path; false when it cannot be.
bool writeScreenshot(QWidget* shown, const Arguments& arguments) {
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
    if (!grabWithPopup(shown).save(path, "PNG")) {
        printError(
            QStringLiteral("cannot write the screenshot %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(QDir::toNativeSeparators(path)));
    return true;
}

// Shows the window, the Velvane dock in it or floating beside it when a size is asked for, acts
// on the dock as a user would (choosing sourceName when given) and runs until the window is closed,
// or until the screenshot of the window or the dock is written. pictures: whether a screenshot with
// libVLC waits for a decoded picture.
int runWindow(QMainWindow* window, const Arguments& arguments, const QString& sourceName,
              bool pictures) {
    window->show();
    // The host leaves the dock hidden, as at a first start of the real host: a run that acts on
    // it or pictures it opens it from Docks -> Velvane first, as the user would, and has it in
    // the window unless it floats apart.
    const bool usesDock = !sourceName.isEmpty() || !arguments.search.isEmpty() ||
                          arguments.playRow > 0 || arguments.menuRow > 0 ||
                          arguments.dockSize.isValid() || !arguments.screenshot.isEmpty();
    if (usesDock && app::openFromDocksMenu(window, host::dockContent(velvaneDockId)) &&
        !arguments.dockSize.isValid())
        app::placeDocks(window);
    QWidget* shown = window;
    if (arguments.dockSize.isValid()) {
        shown = host::dockContent(velvaneDockId);
        if (!app::floatDock(shown, arguments.dockSize)) {
            printError(QStringLiteral("--dock-size: the Velvane dock is not there (see above)"));
            return failure;
        }
    }

    // Ahead of the screenshot, so that it shows the source, the search, the track playing and
    // the menu. The steps refer to what lives in this call: they go with it.
    QObject stepsScope;
    const auto dock = [] { return host::dockContent(velvaneDockId); };
    const auto noRow = [](const char* option, int row) {
        return QStringLiteral("warning: --%1: the dock's track list has no row %2")
            .arg(QLatin1String(option))
            .arg(row);
    };
    std::vector<Step> steps;
    if (!sourceName.isEmpty())
        steps.push_back({[=] { return app::chooseSource(dock(), sourceName); },
                         QStringLiteral("warning: the Velvane dock does not offer the source '%1'")
                             .arg(sourceName)});
    if (!arguments.search.isEmpty())
        steps.push_back({[=, text = arguments.search] { return app::typeSearch(dock(), text); },
                         QStringLiteral("warning: --search: the Velvane dock is not there")});
    if (arguments.playRow > 0)
        steps.push_back(
            {[=, row = arguments.playRow - 1] { return app::doubleClickRow(dock(), row); },
             noRow("play", arguments.playRow)});
    if (arguments.menuRow > 0)
        steps.push_back(
            {[=, row = arguments.menuRow - 1] { return app::openContextMenu(dock(), row); },
             noRow("menu", arguments.menuRow)});
    if (arguments.screenshot.isEmpty()) {
        runSteps(&stepsScope, std::move(steps), {});
        return QApplication::exec();
    }

    QElapsedTimer running;
    running.start();
    steps.push_back({[&running] { return running.elapsed() >= screenshotDelayMs; }, {}});
    if (arguments.libVlc && pictures) {
        const QPointer<app::VideoPreview> preview = window->findChild<app::VideoPreview*>();
        steps.push_back({[preview] { return preview && !preview->frame().isNull(); },
                         QStringLiteral("warning: no video frame came within %1 s; the preview "
                                        "is empty in the screenshot")
                             .arg(stepWaitMs / 1000)});
    }
    if (arguments.playRow > 0)
        // Playing, and the clock moved on from where it stood when first seen playing.
        steps.push_back({[=, first = std::optional<QString>()]() mutable {
                             if (!app::showsPlaying(dock()))
                                 return false;
                             const QString reading = app::clockReading(dock());
                             if (!first)
                                 first = reading;
                             return reading != *first;
                         },
                         QStringLiteral("warning: --play: the dock did not show row %1 playing "
                                        "within %2 s")
                             .arg(arguments.playRow)
                             .arg(stepWaitMs / 1000)});
    int status = 0;
    runSteps(&stepsScope, std::move(steps), [&] {
        if (!writeScreenshot(shown, arguments))
            status = failure;
        QCoreApplication::quit();
    });
    QApplication::exec();
    return status;
}

// The module's own file in its config folder that holds the dock's chosen source.
QString dockSettingsPath(const QString& configDir) {
    const QString module = QFileInfo(QStringLiteral(VELVANE_MODULE_FILE)).completeBaseName();
    return QDir(configDir).filePath(module + QStringLiteral("/settings.json"));
}

// The VLC source of the open collection that the dock is to be given once started, into *name:
// the one --source names, or the demo's own for a dock that has never had a choice made; empty:
// the dock keeps what it has. False, with *status set, when --source names none.
bool sourceToChoose(const Arguments& arguments, bool noChoiceYet, QString* name, int* status) {
    const QStringList names = app::vlcSourceNames();
    if (!arguments.source.isEmpty()) {
        *name = arguments.source;
        if (names.contains(*name))
            return true;
        printError(QStringLiteral("--source: the scene collection has no VLC source named '%1' "
                                  "(its VLC sources: %2)")
                       .arg(*name, names.join(QStringLiteral(", "))));
        *status = badInput;
        return false;
    }
    // A new user's first --play then has rows to play; a demo edited since may lack the source.
    const QString demoSource = QString::fromUtf8(app::demoSourceName);
    if (arguments.collection.isEmpty() && noChoiceYet && names.contains(demoSource))
        *name = demoSource;
    return true;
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
    // Looked at before the dock can write it: a folder without it has never had a choice made.
    const bool noChoiceYet = !QFileInfo::exists(dockSettingsPath(options.configDir));
    if (!host::start(options)) {
        printError(QStringLiteral("the host did not start"));
        return failure;
    }

    QMainWindow* window = host::mainWindow();
    const QPointer<app::ControlPanel> panel = app::setUpMainWindow(window);
    quitOnTerminationSignals(window);

    int status = 0;
    bool pictures = true;
    QString sourceName;
    if (loadVelvane(&status) && openCollection(arguments.collection, &pictures, &status) &&
        sourceToChoose(arguments, noChoiceYet, &sourceName, &status))
        status = runWindow(window, arguments, sourceName, pictures);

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
