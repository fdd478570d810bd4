// The module in programs that cannot hold its widgets: a program with no application object of
// this toolkit (as a Qt 5 program looks to it), one whose application has no widgets, and one
// that loads modules away from its application's thread. The first widget would abort such a
// program: the module has to say no with one line before it makes any.
//
// Each case makes the program's application object itself, so the suite starts with none.
#include <host_session.hpp>

#include <QtTest>
#include <QApplication>
#include <QGuiApplication>

#include <dlfcn.h>

#include <memory>
#include <thread>

namespace {

// The application object a program of this kind has; null for none.
std::unique_ptr<QCoreApplication> makeApplication(const QByteArray& className) {
    static int argc = 1;
    static char name[] = "test_no_widgets";
    static char* argv[] = {name, nullptr};
    if (className == "QCoreApplication")
        return std::make_unique<QCoreApplication>(argc, argv);
    if (className == "QGuiApplication")
        return std::make_unique<QGuiApplication>(argc, argv);
    if (className == "QApplication")
        return std::make_unique<QApplication>(argc, argv);
    return nullptr;
}

// Qt 5's QtCore as the module can see it in a Qt 5 program, loaded for the process while it lives.
class OtherToolkit {
public:
    OtherToolkit()
        : library(dlopen(VELVANE_QT5_CORE_STAND_IN, RTLD_NOW | RTLD_GLOBAL)) {}
    ~OtherToolkit() {
        if (library)
            dlclose(library);
    }
    OtherToolkit(const OtherToolkit&) = delete;
    OtherToolkit& operator=(const OtherToolkit&) = delete;

    bool loaded() const { return library; }

private:
    void* library;
};

} // namespace

class TestNoWidgets : public QObject {
    Q_OBJECT

private slots:
    void refusedBeforeAnyWidget_data();
    void refusedBeforeAnyWidget();
};

void TestNoWidgets::refusedBeforeAnyWidget_data() {
    QTest::addColumn<QByteArray>("application");
    QTest::addColumn<bool>("qt5Loaded");
    QTest::addColumn<bool>("otherThread");
    QTest::addColumn<QByteArray>("toolkit");
    QTest::addColumn<QString>("refusal");

    const QByteArray toolkit = VELVANE_TARGET_QT_VERSION;
    const auto found = [](const char* what) {
        return QStringLiteral("error: [OBS-Velvane] This build requires a QApplication of "
                              "Qt " VELVANE_TARGET_QT_VERSION "; found %1.")
            .arg(QLatin1String(what));
    };

    QTest::newRow("no application object")
        << QByteArray() << false << false << toolkit << found("no application object");
    QTest::newRow("Qt 5 program") << QByteArray() << true << false << toolkit << found("Qt 5.15.8");
    // The toolkit that does not match is the first thing to name.
    QTest::newRow("Qt 5 program, toolkit other version")
        << QByteArray() << true << false << QByteArray("6.7.0")
        << QStringLiteral("error: [OBS-Velvane] This build requires Qt " VELVANE_TARGET_QT_VERSION
                          "; runtime is 6.7.0.");
    QTest::newRow("QCoreApplication") << QByteArray("QCoreApplication") << false << false << toolkit
                                      << found("a QCoreApplication");
    QTest::newRow("QGuiApplication")
        << QByteArray("QGuiApplication") << false << false << toolkit << found("a QGuiApplication");
    QTest::newRow("QApplication, loaded on another thread")
        << QByteArray("QApplication") << false << true << toolkit
        << found("a QApplication on another thread");
    // The same load on the application's thread: what the refusals above refuse is the program.
    QTest::newRow("QApplication") << QByteArray("QApplication") << false << false << toolkit
                                  << QString();
}

void TestNoWidgets::refusedBeforeAnyWidget() {
    QFETCH(QByteArray, application);
    QFETCH(bool, qt5Loaded);
    QFETCH(bool, otherThread);
    QFETCH(QByteArray, toolkit);
    QFETCH(QString, refusal);

    const std::unique_ptr<QCoreApplication> program = makeApplication(application);
    std::unique_ptr<OtherToolkit> qt5;
    if (qt5Loaded) {
        qt5 = std::make_unique<OtherToolkit>();
        QVERIFY2(qt5->loaded(), dlerror());
    }
    QTemporaryDir config;
    host::Options options;
    options.configDir = config.path();
    options.toolkitVersion = toolkit;
    support::HostSession session(options);
    QVERIFY(session.started());
    host::clearLog();

    bool loaded = false;
    if (otherThread)
        std::thread([&] { loaded = session.loadVelvane(); }).join();
    else
        loaded = session.loadVelvane();

    const QStringList moduleLog = host::log().filter(QStringLiteral("[OBS-Velvane]"));
    if (refusal.isEmpty()) {
        QVERIFY(loaded);
        QVERIFY(session.dock());
        return;
    }
    QVERIFY(!loaded);
    QVERIFY(!session.dock());
    QCOMPARE(moduleLog, QStringList{refusal});
}

QTEST_APPLESS_MAIN(TestNoWidgets)
#include "test_no_widgets.moc"
