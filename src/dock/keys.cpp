#include "velvane.hpp"
#include "list_view.hpp"
#include "track_delegate.hpp"
#include "rules/display_text.hpp"

#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

namespace {

// Room the tooltip keeps from the screen's edges.
constexpr int tooltipMargin = 48;

// Stops at the first host hotkey bound to Escape alone: the user gave Escape to the host.
bool findPlainEscape(void* found, size_t, obs_hotkey_binding_t* binding) {
    const obs_key_combination_t combination = obs_hotkey_binding_get_key_combination(binding);
    if (combination.modifiers == 0 && combination.key == OBS_KEY_ESCAPE)
        *static_cast<bool*>(found) = true;
    return !*static_cast<bool*>(found);
}

bool hostHasEscapeHotkey() {
    bool found = false;
    obs_enum_hotkey_bindings(findPlainEscape, &found);
    return found;
}

bool isDragEvent(QEvent::Type type) {
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

bool refuse(QEvent* event) {
    event->ignore();
    return true;
}

} // namespace

bool Velvane::eventFilter(QObject* watched, QEvent* event) {
    QWidget* viewport = playlist->viewport();
    const QEvent::Type type = event->type();
    if (watched == viewport && type == QEvent::ToolTip)
        return showFolderTooltip(static_cast<QHelpEvent*>(event));
    if ((watched == search || watched == playlist || watched == viewport) &&
        type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            !hostHasEscapeHotkey()) {
            search->clear();
            playlist->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    if (watched == playbackTime && type == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press on the clock that ends outside it is no click.
        if (mouse->button() == Qt::LeftButton &&
            playbackTime->rect().contains(mouse->position().toPoint())) {
            toggleTimeDisplay();
            return true;
        }
    }
    if (watched == viewport && isDragEvent(type))
        return filesDragged(static_cast<QDropEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool Velvane::showFolderTooltip(QHelpEvent* event) {
    const QPoint pos = event->pos();
    const QListWidgetItem* item = playlist->itemAt(pos);
    QRect hit;
    if (item) {
        QStyleOptionViewItem option;
        option.initFrom(playlist);
        option.widget = playlist;
        option.font = playlist->font();
        option.rect = playlist->visualItemRect(item);
        // As the list lays its rows out: without it, the style narrows the text area to the
        // label and the size column lands on the name.
        option.showDecorationSelected = playlist->style()->styleHint(
            QStyle::SH_ItemView_ShowDecorationSelected, nullptr, playlist);
        const QModelIndex index = playlist->model()->index(playlist->row(item), 0);
        hit = static_cast<const TrackDelegate*>(playlist->itemDelegate())
                  ->sizeColumn(option, index)
                  .intersected(option.rect);
    }
    // Over anything but a size the list shows no tooltip at all, not even one of its own.
    if (!hit.contains(pos)) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }

    const QScreen* screen = QGuiApplication::screenAt(event->globalPos());
    if (!screen)
        screen = playlist->screen();
    const int width = screen ? screen->availableGeometry().width() : playlist->width();
    // One line, shortened in the middle, where both the drive and the folder's own name show.
    const QString folder = QFontMetrics(QToolTip::font())
                               .elidedText(folderText(trackOf(item).path), Qt::ElideMiddle,
                                           qMax(width, tooltipMargin) - tooltipMargin);
    QToolTip::showText(
        event->globalPos(),
        QStringLiteral("<p style='white-space:pre'>%1</p>").arg(folder.toHtmlEscaped()),
        playlist->viewport(), hit);
    return true;
}

bool Velvane::filesDragged(QDropEvent* event) {
    // Rows dragged within the list are the list's own reordering.
    const QObject* from = event->source();
    if (from == playlist || from == playlist->viewport() || !event->mimeData()->hasUrls())
        return false;
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool anyLocal =
        std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
    if (!anyLocal || !(event->possibleActions() & Qt::CopyAction) || !canEdit())
        return refuse(event);

    if (event->type() == QEvent::Drop) {
        // Folders and files that are gone are left out; what stays keeps the drop's order.
        QList<QString> files;
        for (const QUrl& url : urls) {
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                files.append(url.toLocalFile());
        }
        if (files.isEmpty())
            return refuse(event);
        appendFiles(files);
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}
