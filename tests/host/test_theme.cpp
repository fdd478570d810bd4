/*
 * Checks the icons and list spacing that a generated style sheet gives to real Qt widgets. The
 * sheet is written into a temporary folder and installed on the whole application before the first
 * test, so later widgets pick it up when they are polished. Icon tests render a button's icon to
 * an image and compare pixels, while the list test compares text rectangles computed by the style.
 * The tests share the folder and the images gathered from earlier data rows.
 */
#include <theme.hpp>

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QListWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The three channels differ, so swapping red and blue, for instance, would fail the pixel
// comparison.
const QColor glyphColour(0x20, 0x60, 0xa0);

QImage iconImage(const QWidget& button) {
    return static_cast<const QToolButton&>(button).icon().pixmap(QSize(16, 16)).toImage();
}

// True only if at least one pixel is fully opaque and all such pixels match the colour; a blank
// image gives false.
bool drawnInColour(const QImage& image) {
    bool drawn = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Partly transparent pixels, such as smoothed edges with alpha 128, may carry rounded
            // colour values, so they are not compared.
            if (pixel.alpha() != 255)
                continue;
            if (pixel.rgb() != glyphColour.rgb())
                return false;
            drawn = true;
        }
    }
    return drawn;
}

// Rows as the list's delegate sees them.
class List : public QListWidget {
public:
    // The row must exist, because its item is dereferenced. The base call is protected, hence the
    // subclass, and it fills in only view-wide settings; rectangle, text and features are added
    // per row.
    QStyleOptionViewItem rowOption(int row) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualItemRect(item(row));
        option.features = QStyleOptionViewItem::HasDisplay;
        option.text = item(row)->text();
        return option;
    }
};

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(folder.isValid());
        QString error;
        const QString sheet = app::writeTheme(folder.path(), glyphColour, &error);
        QVERIFY2(!sheet.isEmpty(), qPrintable(error));
        qApp->setStyleSheet(sheet);
    }

    void everyClassHasItsOwnIcon_data() {
        QTest::addColumn<QString>("themeClass");
        for (const char* themeClass :
             {"icon-plus", "icon-refresh", "icon-media-prev", "icon-media-play", "icon-media-pause",
              "icon-media-stop", "icon-media-next"})
            QTest::newRow(themeClass) << QString::fromLatin1(themeClass);
    }

    void everyClassHasItsOwnIcon() {
        QFETCH(QString, themeClass);
        const std::unique_ptr<QToolButton> button = makeButton(themeClass);
        const QIcon icon = button->icon();
        QVERIFY(!icon.isNull());
        // Both densities, so that icons stay sharp on screens with twice the pixels.
        QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        const QImage image = iconImage(*button);
        QVERIFY(drawnInColour(image));
        // QtTest runs the function once per data row on the same object, so each image is compared
        // with those of the rows that passed before it.
        for (const QImage& other : std::as_const(seen))
            QVERIFY2(image != other, "two classes share one icon");
        seen.append(image);
    }

    // The dock switches play and pause by changing the class and polishing the button again.
    void changedClassTakesEffectOnPolish() {
        const std::unique_ptr<QToolButton> pause = makeButton(QStringLiteral("icon-media-pause"));
        const std::unique_ptr<QToolButton> button = makeButton(QStringLiteral("icon-media-play"));
        const QImage play = iconImage(*button);

        // Setting the property does not restyle the button by itself; the selectors are matched
        // again on polish.
        button->setProperty("class", QStringLiteral("icon-media-pause"));
        button->style()->unpolish(button.get());
        button->style()->polish(button.get());
        QCOMPARE(iconImage(*button), iconImage(*pause));

        button->setProperty("class", QStringLiteral("icon-media-play"));
        button->style()->unpolish(button.get());
        button->style()->polish(button.get());
        QCOMPARE(iconImage(*button), play);
    }

    // The dock's track delegate lays out its columns inside the item's text rectangle.
    void playlistRowsAreInsetFromTheFrame() {
        const auto textRect = [](const QString& name) {
            List list;
            list.setObjectName(name);
            list.addItem(QStringLiteral("track"));
            list.resize(300, 100);
            // Showing the list polishes it, so the object name must already be set for name
            // selectors to match.
            list.show();
            const QStyleOptionViewItem option = list.rowOption(0);
            return list.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &list);
        };
        const QRect plain = textRect(QStringLiteral("other"));
        const QRect padded = textRect(QStringLiteral("playlist"));
        // If the plain text spans 3 to 290, the padded text must span 7 to 286.
        QCOMPARE(padded.left(), plain.left() + 4);
        QCOMPARE(padded.right(), plain.right() - 4);
    }

    void unwritableFolderIsReported() {
        QString error;
        // Nothing here creates the parent directory "missing"; filePath only joins the names.
        QVERIFY(
            app::writeTheme(folder.filePath(QStringLiteral("missing/theme")), glyphColour, &error)
                .isEmpty());
        QVERIFY(error.contains(QStringLiteral("missing")));
    }

private:
    std::unique_ptr<QToolButton> makeButton(const QString& themeClass) {
        auto button = std::make_unique<QToolButton>();
        button->setProperty("class", themeClass);
        // Applies the style sheet without showing the button, so its icon can be read at once.
        button->ensurePolished();
        return button;
    }

    QTemporaryDir folder;
    QList<QImage> seen;
};

int main(int argc, char** argv) {
    // Twice the density, where the sharper icons come into play.
    qputenv("QT_SCALE_FACTOR", "2");
    // Qt reads the scale factor while the application object is built, so the variable has to be
    // set earlier.
    QApplication application(argc, argv);
    ThemeTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_theme.moc"
