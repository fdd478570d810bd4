#include "velvane.hpp"
#include "module_text.hpp"
#include "rules/vlc_source.hpp"

#include <QComboBox>
#include <QHash>
#include <QSet>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One entry of the selector.
struct SourceEntry {
    QString label; // at first the bare name, then prefixed with the scenes that show it
    QString uuid;
};

// The host's sources and scenes as far as the selector's entries are made from them, in the
// host's order and in its own UTF-8: one token per name or UUID, a tag byte, the text and a NUL,
// which no text holds. Two equal listings make the same entries, so the entries are only made
// anew when the listing changes.
namespace token {
constexpr char vlcName = 'N'; // a listed VLC source's name, followed by its UUID
constexpr char vlcUuid = 'U';
constexpr char scene = 'S';     // a top-level scene's name, followed by what it shows
constexpr char shownUuid = 'V'; // a VLC source that the scene before shows

void append(std::string& listing, char tag, const char* text) {
    listing += tag;
    // With its NUL.
    listing.append(text ? text : "", (text ? std::strlen(text) : 0) + 1);
}
} // namespace token

// What the walk through one top-level scene carries from item to item.
struct SceneWalk {
    std::string& listing;
    QSet<obs_source_t*>& visited;
};

// Lists every VLC source reachable from source, through nested scenes and groups of any depth,
// once per top-level scene however often it is reached.
void listSceneSources(obs_source_t* source, std::string& listing, QSet<obs_source_t*>& visited) {
    if (!source || visited.contains(source))
        return;
    visited.insert(source);
    if (isVlcSource(source)) {
        token::append(listing, token::shownUuid, obs_source_get_uuid(source));
        return;
    }
    obs_scene_t* scene = obs_scene_from_source(source);
    if (!scene)
        scene = obs_group_from_source(source);
    if (scene) {
        SceneWalk walk{listing, visited};
        obs_scene_enum_items(
            scene,
            [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
                auto* walk = static_cast<SceneWalk*>(param);
                listSceneSources(obs_sceneitem_get_source(item), walk->listing, walk->visited);
                return true;
            },
            &walk);
    }
}

// sizeHint: the length of the last listing, which the next one mostly repeats.
std::string hostListing(size_t sizeHint) {
    std::string listing;
    listing.reserve(sizeHint);
    obs_enum_sources(
        [](void* param, obs_source_t* source) {
            if (!obs_source_removed(source) && isVlcSource(source)) {
                auto& listing = *static_cast<std::string*>(param);
                token::append(listing, token::vlcName, obs_source_get_name(source));
                token::append(listing, token::vlcUuid, obs_source_get_uuid(source));
            }
            return true;
        },
        &listing);
    // Without a VLC source there is nothing for the scenes to label.
    if (listing.empty())
        return listing;
    obs_enum_scenes(
        [](void* param, obs_source_t* scene) {
            auto& listing = *static_cast<std::string*>(param);
            token::append(listing, token::scene, obs_source_get_name(scene));
            QSet<obs_source_t*> visited;
            listSceneSources(scene, listing, visited);
            return true;
        },
        &listing);
    return listing;
}

// The selector's entries for a listing: each VLC source labelled with the scenes that show it,
// in the order of the bare names.
QList<SourceEntry> entriesFrom(const std::string& listing) {
    QList<SourceEntry> entries;
    QHash<QString, QList<QString>> scenesBySource;
    QString scene;
    for (size_t at = 0; at < listing.size();) {
        const char tag = listing[at];
        const size_t end = listing.find('\0', at);
        const QString text = QString::fromUtf8(listing.data() + at + 1, qsizetype(end - at - 1));
        at = end + 1;
        switch (tag) {
        case token::vlcName:
            entries.append({text, QString()});
            break;
        case token::vlcUuid:
            entries.last().uuid = text;
            break;
        case token::scene:
            scene = text;
            break;
        case token::shownUuid:
            scenesBySource[text].append(scene);
            break;
        }
    }
    std::sort(entries.begin(), entries.end(), [](const SourceEntry& a, const SourceEntry& b) {
        return QString::localeAwareCompare(a.label, b.label) < 0;
    });
    for (SourceEntry& entry : entries) {
        QStringList scenes = scenesBySource.value(entry.uuid);
        if (scenes.isEmpty())
            continue;
        scenes.sort(Qt::CaseInsensitive);
        entry.label = scenes.join(QStringLiteral(" / ")) + QStringLiteral(" \u00B7 ") + entry.label;
    }
    return entries;
}

bool selectorShows(const QComboBox* selector, const QList<SourceEntry>& entries) {
    if (selector->count() != entries.size() + 1)
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int row = int(i) + 1;
        if (selector->itemText(row) != entries[i].label ||
            selector->itemData(row, Qt::UserRole).toString() != entries[i].uuid)
            return false;
    }
    return true;
}

} // namespace

void Velvane::refreshSources() {
    if (suspended || shutDown)
        return;

    std::string listing = hostListing(shownListing.size());
    // Rebuilt only when what it shows differs, so an open popup and the user's view survive.
    const bool listingChanged = listing != shownListing;
    const QList<SourceEntry> entries = listingChanged ? entriesFrom(listing) : QList<SourceEntry>();
    if (listingChanged && !selectorShows(sourceSelector, entries)) {
        const QSignalBlocker blocker(sourceSelector);
        sourceSelector->clear();
        sourceSelector->addItem(ui("SelectSource"), QString());
        QSet<QString> listed;
        for (const SourceEntry& entry : entries) {
            sourceSelector->addItem(entry.label, entry.uuid);
            listed.insert(entry.uuid);
        }
        for (auto it = viewStates.begin(); it != viewStates.end();) {
            if (listed.contains(it.key()))
                ++it;
            else
                it = viewStates.erase(it);
        }
        const int chosen = sourceSelector->findData(selectedUuid, Qt::UserRole,
                                                    Qt::MatchExactly | Qt::MatchCaseSensitive);
        sourceSelector->setCurrentIndex(qMax(chosen, 0));
    }
    shownListing = std::move(listing);

    QString boundUuid;
    {
        OBSSourceAutoRelease bound = lockSource();
        if (bound)
            boundUuid = QString::fromUtf8(obs_source_get_uuid(bound));
    }
    // A source the host has removed keeps its controls, its clock and its undo list in the dock
    // until it is let go, also when its queue is empty.
    const bool boundGone = boundUuid.isEmpty() && boundSource;
    const QString shownUuid = sourceSelector->currentData(Qt::UserRole).toString();
    // Binding the placeholder also clears what is left over from a source that is gone.
    if (boundUuid != shownUuid || (shownUuid.isEmpty() && (!tracks.isEmpty() || boundGone)))
        bindSource(shownUuid);
}

void Velvane::sourceChosen(int index) {
    selectedUuid = sourceSelector->itemData(index, Qt::UserRole).toString();
    bindSource(selectedUuid);
    saveSelection();
}

void Velvane::refreshClicked() {
    refreshSources();
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    loadQueue(source, EditedOutside::No);
    clearError();
}
