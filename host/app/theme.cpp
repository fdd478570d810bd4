#include "theme.hpp"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <array>

namespace {

// Glyphs are drawn on a 16 x 16 grid; whole-number edges stay sharp at 16 and 32 pixels.
constexpr qreal grid = 16;

void drawPlus(QPainter& p) {
    p.drawRect(QRectF(7, 3, 2, 10));
    p.drawRect(QRectF(3, 7, 10, 2));
}

void drawRefresh(QPainter& p) {
    // An almost closed circle turning clockwise, the arrow head at its end in the upper right.
    const QRectF circle(3, 3, 10, 10);
    const qreal endAngle = 60; // degrees, counter-clockwise from three o'clock
    const qreal span = 290;
    QPainterPath arc;
    arc.arcMoveTo(circle, endAngle + span);
    arc.arcTo(circle, endAngle + span, -span);
    p.strokePath(arc, QPen(p.brush(), 1.75, Qt::SolidLine, Qt::FlatCap));

    const qreal radians = qDegreesToRadians(endAngle);
    const QPointF end = arc.currentPosition();
    // Clockwise on screen, where y grows downwards.
    const QPointF along(std::sin(radians), std::cos(radians));
    const QPointF across(along.y(), -along.x());
    const std::array<QPointF, 3> head{end + along * 3.0, end + across * 3.0 - along * 0.5,
                                      end - across * 3.0 - along * 0.5};
    p.drawPolygon(head.data(), int(head.size()));
}

void drawPlay(QPainter& p) {
    const std::array<QPointF, 3> triangle{QPointF(5, 3), QPointF(13, 8), QPointF(5, 13)};
    p.drawPolygon(triangle.data(), int(triangle.size()));
}

void drawPause(QPainter& p) {
    p.drawRect(QRectF(4, 3, 3, 10));
    p.drawRect(QRectF(9, 3, 3, 10));
}

void drawStop(QPainter& p) {
    p.drawRect(QRectF(4, 4, 8, 8));
}

// A bar and a triangle pointing away from the middle; next is previous mirrored.
void drawPrevious(QPainter& p) {
    p.drawRect(QRectF(3, 4, 2, 8));
    const std::array<QPointF, 3> triangle{QPointF(13, 4), QPointF(13, 12), QPointF(5.5, 8)};
    p.drawPolygon(triangle.data(), int(triangle.size()));
}

void drawNext(QPainter& p) {
    p.translate(grid, 0);
    p.scale(-1, 1);
    drawPrevious(p);
}

struct Icon {
    const char* themeClass;
    const char* file;
    void (*draw)(QPainter&);
};

const std::array<Icon, 7> icons{{
    {"icon-plus", "plus", drawPlus},
    {"icon-refresh", "refresh", drawRefresh},
    {"icon-media-prev", "media-prev", drawPrevious},
    {"icon-media-play", "media-play", drawPlay},
    {"icon-media-pause", "media-pause", drawPause},
    {"icon-media-stop", "media-stop", drawStop},
    {"icon-media-next", "media-next", drawNext},
}};

QImage render(const Icon& icon, int side, const QColor& colour) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.scale(side / grid, side / grid);
    icon.draw(painter);
    return image;
}

// A CSS string: the folder may hold spaces, quotes or backslashes.
QString cssString(QString text) {
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Rows keep clear of the list's frame; the track delegate lays its columns out inside the
// padded text rectangle.
const char* const listRules = "QListWidget#playlist::item { padding: 0 4px; }\n";

} // namespace

namespace app {

QString writeTheme(const QString& folder, const QColor& colour, QString* error) {
    const QDir dir(folder);
    QString sheet = QString::fromLatin1(listRules);
    for (const Icon& icon : icons) {
        // QIcon picks up the "@2x" file beside the named one for screens with twice the density.
        const QString path = dir.filePath(QString::fromLatin1(icon.file) + QStringLiteral(".png"));
        const QString sharpPath =
            dir.filePath(QString::fromLatin1(icon.file) + QStringLiteral("@2x.png"));
        if (!render(icon, int(grid), colour).save(path, "PNG") ||
            !render(icon, int(grid) * 2, colour).save(sharpPath, "PNG")) {
            *error = QStringLiteral("cannot write the icon %1").arg(QDir::toNativeSeparators(path));
            return {};
        }
        sheet += QStringLiteral("QToolButton[class=\"%1\"] { qproperty-icon: url(%2); }\n")
                     .arg(QString::fromLatin1(icon.themeClass), cssString(path));
    }
    return sheet;
}

} // namespace app
