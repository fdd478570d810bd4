// The host application's own look. Docks name their icons by a "class" property on the button
// and leave the drawing to the host's theme, so the host draws a small icon set and a style
// sheet that maps each class to its icon.
#pragma once

#include <QString>

class QColor;

namespace app {

// Draws the icons into folder, in colour, and returns the application style sheet that shows
// them. Empty, with *error set, when an icon cannot be written. The sheet names the files by
// path: folder must outlive every widget that the sheet styles.
QString writeTheme(const QString& folder, const QColor& colour, QString* error);

} // namespace app
