#include "velvane.hpp"
#include "module_text.hpp"
#include "rules/vlc_source.hpp"

#include <QComboBox>
#include <QHash>
#include <QSet>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>

namespace {

// One entry of the selector.
struct SourceEntry {
    QString label; // at first the bare name, then prefixed with the scenes that show it
    QString uuid;
};

// What the walk through one top-level scene carries from item to item.
struct SceneWalk {
    const QString& sceneName;
    QHash<QString, QList<QString>>& scenesBySource;
    QSet<obs_source_t*>& visited;
};

// Attributes every VLC source reachable from source, through nested scenes and groups of any
// depth, to sceneName; once per top-level scene however often it is reached.
void collectSceneSources(obs_source_t* source, const QString& sceneName,
                         QHash<QString, QList<QString>>& scenesBySource,
                         QSet<obs_source_t*>& visited) {
    if (!source || visited.contains(source))
        return;
    visited.insert(source);
    if (isVlcSource(source)) {
        scenesBySource[QString::fromUtf8(obs_source_get_uuid(source))].append(sceneName);
        return;
    }
    obs_scene_t* scene = obs_scene_from_source(source);
    if (!scene)
        scene = obs_group_from_source(source);
    if (scene) {
        SceneWalk walk{sceneName, scenesBySource, visited};
        obs_scene_enum_items(
            scene,
            [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
                auto* walk = static_cast<SceneWalk*>(param);
                collectSceneSources(obs_sceneitem_get_source(item), walk->sceneName,
                                    walk->scenesBySource, walk->visited);
                return true;
            },
            &walk);
    }
}

QList<SourceEntry> listedVlcSources() {
    QList<SourceEntry> entries;
    obs_enum_sources(
        [](void* param, obs_source_t* source) {
            if (!obs_source_removed(source) && isVlcSource(source)) {
                static_cast<QList<SourceEntry>*>(param)->append(
                    {QString::fromUtf8(obs_source_get_name(source)),
                     QString::fromUtf8(obs_source_get_uuid(source))});
            }
            return true;
        },
        &entries);
    std::sort(entries.begin(), entries.end(), [](const SourceEntry& a, const SourceEntry& b) {
        return QString::localeAwareCompare(a.label, b.label) < 0;
    });
    return entries;
}

// Prefixes each entry's name with the scenes that show it.
void labelWithScenes(QList<SourceEntry>& entries) {
    QHash<QString, QList<QString>> scenesBySource;
    obs_enum_scenes(
        [](void* param, obs_source_t* scene) {
            QSet<obs_source_t*> visited;
            collectSceneSources(scene, QString::fromUtf8(obs_source_get_name(scene)),
                                *static_cast<QHash<QString, QList<QString>>*>(param), visited);
            return true;
        },
        &scenesBySource);
    for (SourceEntry& entry : entries) {
        QStringList scenes = scenesBySource.value(entry.uuid);
        if (scenes.isEmpty())
            continue;
        scenes.sort(Qt::CaseInsensitive);
        entry.label = scenes.join(QStringLiteral(" / ")) + QStringLiteral(" \u00B7 ") + entry.label;
    }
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

    QList<SourceEntry> entries = listedVlcSources();
    if (!entries.isEmpty())
        labelWithScenes(entries);

    // Rebuilt only when what it shows differs, so an open popup and the user's view survive.
    if (!selectorShows(sourceSelector, entries)) {
        const QSignalBlocker blocker(sourceSelector);
        sourceSelector->clear();
        sourceSelector->addItem(ui("SelectSource"), QString());
        QSet<QString> listed;
        for (const SourceEntry& entry : std::as_const(entries)) {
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
    loadQueue(source, Reconcile::No);
    clearError();
}
