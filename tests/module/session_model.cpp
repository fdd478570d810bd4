/*
 * Plays out host and user actions on an in-memory dock and its sources. Most actions change the
 * queue in `state`, then rebuild the rows and copy the queue into the bound source's record.
 * Starting a track takes two steps: playTrack() records the intent and leaves `pending` set, and
 * hostAnswersStops() later changes the source's playlist. In between, `state.observed` already
 * holds the playlist to come, and tick() reloads the queue only when the source's playlist differs
 * from it with no start pending. Binding goes through bindSource(), which saves the old view and
 * cancels a pending start before it clears the queue.
 */
#include "session_model.hpp"

#include <QUuid>

#include <algorithm>
#include <utility>

namespace session {

namespace {

// Brings a stored mode into 0 to 2, so 7 becomes 2 and -1 becomes 0.
int clampEndMode(int mode) {
    return std::clamp(mode, 0, 2);
}

bool isUrl(const QString& entry) {
    return entry.contains(QLatin1String("://"));
}

// Gives the position of the first track with this id, or -1 when there is none.
int indexOf(const QList<Track>& tracks, const QString& id) {
    const auto found = std::find_if(tracks.cbegin(), tracks.cend(),
                                    [&id](const Track& track) { return track.id == id; });
    return found == tracks.cend() ? -1 : int(found - tracks.cbegin());
}

int indexOf(const QList<Row>& rows, const QString& id) {
    const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                    [&id](const Row& row) { return row.track.id == id; });
    return found == rows.cend() ? -1 : int(found - rows.cbegin());
}

// Accepts only the canonical spelling: 36 characters that survive a round trip through QUuid.
// Braces fail on the length, upper-case digits fail because toString() writes lower case, and text
// that does not parse turns into the null UUID and no longer matches.
bool isFreshUuid(const QString& id) {
    return id.size() == 36 && QUuid::fromString(id).toString(QUuid::WithoutBraces) == id;
}

void renameTracks(QList<Track>& tracks, const QHash<QString, QString>& ids) {
    for (Track& track : tracks)
        track.id = ids.value(track.id, track.id);
}

// An id without an entry in the map stays as it is.
void renameId(QString& id, const QHash<QString, QString>& ids) {
    id = ids.value(id, id);
}

} // namespace

Model::Model(QList<Collection> collections, QHash<QString, QStringList> folders,
             QSet<QString> missing)
    : collections(std::move(collections))
    , folders(std::move(folders))
    , missing(std::move(missing)) {}

// ---- the host

void Model::startHost() {
    loadModule();
}

void Model::exitHost() {
    saveCollection();
    // EXIT shuts the dock down; the clean-up that follows suspends it once more.
    suspend();
    // The first suspension had to come before this flag: cancelling a pending start writes the
    // queue back, and storeQueue() does nothing once the dock is shut down.
    state.shutDown = true;
    suspend();
    pending.reset();
    state.loaded = false;
}

// Suspends before setting shutDown, so that a cancelled start still reaches the source's record.
void Model::unloadModule() {
    suspend();
    state.shutDown = true;
    state.loaded = false;
}

// Starts from a fresh dock: search text, views and undo list are gone. What carries over is the
// chosen source in settingsUuid and the records kept in the sources, from which resume() binds and
// loads again.
void Model::loadModule() {
    state = Dock{};
    state.loaded = true;
    state.selectedUuid = settingsUuid;
    resume();
}

void Model::switchCollection() {
    // The source must be let go while `open` still names its collection, since live() looks only
    // in the open one.
    suspend(); // changing
    saveCollection();
    suspend(); // clean-up
    pending.reset();
    // Flips between index 0 and 1, so the model needs exactly two collections to switch between.
    open = 1 - open;
    resume(); // changed
}

void Model::saveCollection() {
    // What the file keeps is what the host holds, but for the sources it has removed.
    QList<Source>& sources = collections[open].sources;
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [](const Source& source) { return source.removed; }),
                  sources.end());
}

// Leaves the record and `state.observed` alone. That difference is how the next tick() notices the
// edit to a bound source.
void Model::editPlaylist(const QString& uuid, const QStringList& playlist, bool loop) {
    if (Source* edited = live(uuid)) {
        edited->playlist = playlist;
        edited->options.loop = loop;
    }
}

// Only flags the source. live() stops finding it at once, the next refreshSources() unbinds it,
// and saveCollection() finally erases it.
void Model::removeSource(const QString& uuid) {
    if (Source* doomed = live(uuid))
        doomed->removed = true;
}

// Second half of playTrack(). The playlist set here equals the one-entry `observed` stored there,
// so the next tick() sees no foreign edit. If the source has been removed meanwhile, the start is
// dropped and no scene switch is counted.
void Model::hostAnswersStops() {
    if (!pending)
        return;
    // The dock hands the source a one-entry playlist that it plays alone, from its start.
    if (Source* started = live(pending->uuid)) {
        started->playlist = {pending->path};
        started->options = Options{false, false, QStringLiteral("always_play")};
        if (pending->sceneSwitch)
            ++sceneSwitchCount;
    }
    pending.reset();
}

void Model::tick() {
    refreshSources();
    // While a start is pending, `observed` is ahead of the source's real playlist; comparing them
    // now would throw the queue away as if someone had edited it.
    if (state.suspended || state.shutDown || pending)
        return;
    Source* source = live(state.boundUuid);
    if (source && source->playlist != state.observed) {
        // Passing true forces a rebuild from the playlist, even if the record happens to match it.
        loadQueue(*source, true);
        state.message.clear();
    }
}

// Mode 1 goes on to the next track, mode 2 repeats the current one, and anything else stops. In
// mode 1 the last track fails the first test and falls through to the stop. If the next file is
// missing, playTrack() only reports it and the current track stays.
void Model::trackEnded() {
    const int current = currentIndex();
    if (current < 0 || !state.managed)
        return;
    if (state.endMode == 1 && current + 1 < state.tracks.size())
        playTrack(state.tracks.at(current + 1).id, false);
    else if (state.endMode == 2)
        playTrack(state.currentId, false);
    else
        stopPlayback();
}

// ---- the user

void Model::choose(const QString& uuid) {
    state.selectedUuid = uuid;
    state.shownUuid = uuid;
    // Kept outside `state`, so the choice outlives the reset in loadModule().
    settingsUuid = uuid;
    bindSource(uuid);
}

void Model::refreshClicked() {
    refreshSources();
    if (Source* source = live(state.boundUuid)) {
        // Unlike tick(), this keeps the recorded queue and its ids if the record still matches the
        // playlist.
        loadQueue(*source, false);
        state.message.clear();
    }
}

void Model::setSearch(const QString& text) {
    // The field tells of a change only.
    if (text == state.searchText)
        return;
    state.searchText = text;
    filterList();
}

void Model::clickRow(const QString& id) {
    selectOnly(id);
}

void Model::toggleRow(const QString& id) {
    // The row becomes current even when the click takes it out of the selection.
    state.currentRowId = id;
    if (!state.selectedIds.remove(id))
        state.selectedIds.insert(id);
}

void Model::doubleClick(const QString& id) {
    clickRow(id);
    playTrack(id, true);
}

void Model::playSelected() {
    const QString id = visibleCurrentId();
    if (!id.isEmpty())
        playTrack(id, true);
}

void Model::playRelative(int delta) {
    const int count = int(state.tracks.size());
    if (count == 0)
        return;
    const int current = currentIndex();
    // Wraps at both ends; adding count keeps the sum from going negative for a step of -1. With 3
    // tracks, -1 from index 0 gives (3 - 1 + 0) % 3 = 2, and +1 from index 2 gives 6 % 3 = 0. With
    // no current track, a forward step starts at the first and a backward one at the last.
    const int target =
        current >= 0 ? (count + delta + current) % count : (delta > 0 ? 0 : count - 1);
    playTrack(state.tracks.at(target).id, false);
}

// A visible current row other than the current track wins, whatever the media state. Otherwise the
// current track is started again only if the source is neither playing nor paused.
void Model::togglePlay(bool playing, bool paused) {
    if (!bound())
        return;
    const QString selected = visibleCurrentId();
    if (!selected.isEmpty() && selected != state.currentId) {
        playTrack(selected, false);
        return;
    }
    // Pausing and resuming leave everything the model holds as it was.
    if (!playing && !paused && !state.currentId.isEmpty())
        playTrack(state.currentId, false);
}

void Model::stop() {
    stopPlayback();
}

void Model::chooseEndMode(int mode) {
    if (mode == state.endMode)
        return;
    state.endMode = mode;
    storeQueue();
}

void Model::drop(const QStringList& paths) {
    if (paths.isEmpty() || !active())
        return;
    for (const QString& path : paths)
        state.tracks.append(Track{newId(), path});
    // Cleared before the rebuild, because a filter would move the selection off the last dropped
    // track.
    state.searchText.clear();
    rebuildList(state.tracks.constLast().id);
    storeQueue();
    state.message.clear();
}

void Model::removeSelected() {
    if (!active())
        return;
    // Only visible rows count: a selected track that the search hides is not removed.
    const QStringList doomedList = visibleSelectedIds();
    const QSet<QString> doomed(doomedList.cbegin(), doomedList.cend());
    if (doomed.isEmpty())
        return;
    state.removed.clear();
    QList<Track> kept;
    for (int i = 0; i < state.tracks.size(); ++i) {
        if (doomed.contains(state.tracks.at(i).id))
            state.removed.append(RemovedTrack{state.tracks.at(i), i});
        else
            kept.append(state.tracks.at(i));
    }
    if (state.removed.isEmpty())
        return;
    // Must be in place before stopPlayback(), which stores the queue.
    state.tracks = kept;
    const bool stops = doomed.contains(state.currentId) || state.tracks.isEmpty();
    if (stops) {
        // stopPlayback() empties the source's playlist only for a managed queue, and a removal
        // that stops playback has to empty it even if the source was playing its own playlist.
        state.managed = true;
        state.currentId.clear();
        stopPlayback();
    }
    // Selects the track that moved into the first gap, or the new last one. Removing indexes 1 and
    // 3 of five selects new index 1, formerly 2; removing index 4 of five gives min(4, 3) = 3. An
    // emptied list gives -1 and no selection.
    const int next = std::min(state.removed.constFirst().index, int(state.tracks.size()) - 1);
    rebuildList(next >= 0 ? state.tracks.at(next).id : QString());
    // In the other case stopPlayback() has already stored the queue.
    if (!stops)
        storeQueue();
    state.message.clear();
}

void Model::undoRemove() {
    if (state.removed.isEmpty() || !active())
        return;
    QList<Track> merged;
    int remaining = 0;
    // The entries are in ascending order and hold positions from before the removal, so filling up
    // to each index and then inserting restores them. With A C E left and B at 1, D at 3 removed:
    // A, B, C, D, and then the rest, E.
    for (const RemovedTrack& entry : std::as_const(state.removed)) {
        while (merged.size() < entry.index && remaining < state.tracks.size())
            merged.append(state.tracks.at(remaining++));
        merged.append(entry.track);
    }
    merged.append(state.tracks.mid(remaining));
    const QString first = state.removed.constFirst().track.id;
    state.removed.clear();
    state.tracks = merged;
    rebuildList(first);
    storeQueue();
    state.message.clear();
}

// Needs exactly one selected row and no search, since hidden rows would make a step of one look
// wrong. The rows are moved first; orderChanged() then derives the tracks from them.
void Model::move(int delta) {
    const int row = currentRow();
    const int target = row + delta;
    if (state.selectedIds.size() != 1 || !state.searchText.trimmed().isEmpty() || row < 0 ||
        target < 0 || target >= state.rows.size())
        return;
    state.rows.move(row, target);
    selectOnly(state.rows.at(target).track.id);
    orderChanged();
}

// Dragging row 0 in front of row 3 ends at index 2, because taking it out shifts the later rows up
// by one. Both arguments must be valid positions, as nothing here checks them.
void Model::dragRow(int from, int to) {
    // As the list's model moves a row: to is the row it goes in front of, counted before the move.
    state.rows.move(from, to > from ? to - 1 : to);
    orderChanged();
}

void Model::restorePlaylist() {
    // A start left pending would later overwrite the restored playlist with its single path.
    cancelSwitch();
    Source* source = live(state.boundUuid);
    if (!source)
        return;
    QStringList paths;
    // One entry per track, so a folder that was expanded on loading comes back as its separate
    // files.
    for (const Track& track : std::as_const(state.tracks))
        paths << track.path;
    state.managed = false;
    state.currentId.clear();
    // Matches the playlist set below, so that tick() does not reload the queue and hand out new
    // ids.
    state.observed = paths;
    storeQueue();
    source->playlist = paths;
    source->options = state.original;
    rebuildList(visibleCurrentId());
    state.message.clear();
}

// ---- ids

bool Model::rename(const QHash<QString, QString>& ids) {
    // All new ids are checked before anything is renamed. Adding each one to seenIds right away
    // also catches the same id given to two tracks; after a failure, those already checked stay
    // noted as seen.
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        if (!isFreshUuid(it.value()) || seenIds.contains(it.value()))
            return false;
        seenIds.insert(it.value());
    }
    renameTracks(state.tracks, ids);
    for (RemovedTrack& entry : state.removed)
        renameId(entry.track.id, ids);
    // Rows hold their own copies of the tracks, so they are renamed separately.
    for (Row& row : state.rows)
        renameId(row.track.id, ids);
    renameId(state.currentId, ids);
    renameId(state.currentRowId, ids);
    QSet<QString> selected;
    for (const QString& id : std::as_const(state.selectedIds))
        selected.insert(ids.value(id, id));
    state.selectedIds = selected;
    for (ViewState& view : state.views)
        renameId(view.selectedId, ids);
    // Records in the collection that is not open can hold the model's names too, and would come
    // back with them after a switch.
    for (Collection& collection : collections) {
        for (Source& source : collection.sources) {
            if (source.record) {
                renameTracks(source.record->tracks, ids);
                renameId(source.record->current, ids);
            }
        }
    }
    return true;
}

void Model::noteIds(const QStringList& ids) {
    seenIds.unite(QSet<QString>(ids.cbegin(), ids.cend()));
}

// The counter is not reset when the module is loaded again, so names are not reused within one
// model.
QString Model::newId() {
    return QStringLiteral("new:%1").arg(++lastNewId);
}

// ---- what shows

const Source* Model::source(const QString& uuid) const {
    for (const Source& candidate : collections[open].sources) {
        if (candidate.uuid == uuid)
            return &candidate;
    }
    return nullptr;
}

Source* Model::live(const QString& uuid) {
    // The cast is sound because the source belongs to this model, which is not const here.
    return const_cast<Source*>(std::as_const(*this).live(uuid));
}

// An empty uuid and a source flagged as removed both count as none, though source() still finds
// the latter.
const Source* Model::live(const QString& uuid) const {
    const Source* found = uuid.isEmpty() ? nullptr : source(uuid);
    return found && !found->removed ? found : nullptr;
}

QStringList Model::visibleIds() const {
    QStringList ids;
    for (const Row& row : state.rows) {
        if (!row.hidden)
            ids << row.track.id;
    }
    return ids;
}

QStringList Model::visibleSelectedIds() const {
    QStringList ids;
    for (const Row& row : state.rows) {
        if (!row.hidden && state.selectedIds.contains(row.track.id))
            ids << row.track.id;
    }
    return ids;
}

int Model::currentRow() const {
    return state.currentRowId.isEmpty() ? -1 : indexOf(state.rows, state.currentRowId);
}

bool Model::canMoveUp() const {
    return active() && visibleSelectedIds().size() == 1 && dragEnabled() && currentRow() > 0;
}

bool Model::canMoveDown() const {
    return active() && visibleSelectedIds().size() == 1 && dragEnabled() &&
           currentRow() + 1 < state.rows.size();
}

QString Model::visibleCurrentId() const {
    const int row = currentRow();
    return row >= 0 && !state.rows.at(row).hidden ? state.currentRowId : QString();
}

int Model::currentIndex() const {
    return state.currentId.isEmpty() ? -1 : indexOf(state.tracks, state.currentId);
}

// ---- the dock's own steps

void Model::suspend() {
    // Set first, so that refreshSources() does nothing until resume().
    state.suspended = true;
    // Letting go of the source is what binding none does; the selector keeps its placeholder.
    bindSource(QString());
    state.listedUuids.clear();
    state.shownUuid.clear();
}

void Model::resume() {
    if (state.shutDown)
        return;
    state.suspended = false;
    refreshSources();
}

void Model::refreshSources() {
    if (state.suspended || state.shutDown)
        return;
    QList<const Source*> listed;
    for (const Source& candidate : collections[open].sources) {
        if (!candidate.removed)
            listed << &candidate;
    }
    std::sort(listed.begin(), listed.end(), [](const Source* a, const Source* b) {
        return QString::localeAwareCompare(a->name, b->name) < 0;
    });
    QStringList uuids;
    for (const Source* entry : std::as_const(listed))
        uuids << entry->uuid;

    // The selector is rebuilt, and the views of sources gone are forgotten, only on a change.
    if (uuids != state.listedUuids) {
        state.listedUuids = uuids;
        for (auto it = state.views.begin(); it != state.views.end();) {
            if (uuids.contains(it.key()))
                ++it;
            else
                it = state.views.erase(it);
        }
        // A chosen source that is not listed leaves the placeholder, but selectedUuid is kept, so
        // the source is shown again once it returns to the list.
        state.shownUuid = uuids.contains(state.selectedUuid) ? state.selectedUuid : QString();
    }
    // A bound source that is gone is let go, whatever its queue holds.
    const bool gone = !state.boundUuid.isEmpty() && !bound();
    const QString boundUuid = bound() ? state.boundUuid : QString();
    // When the bound source has been removed, both ids are empty and compare equal; `gone` is what
    // still triggers the unbinding then.
    if (boundUuid != state.shownUuid ||
        (state.shownUuid.isEmpty() && (!state.tracks.isEmpty() || gone)))
        bindSource(state.shownUuid);
}

// Saving the view and cancelling the start both need the old boundUuid, so they come before the
// clearing. The rows still belong to the old source until loadQueue() or rebuildList() replaces
// them.
void Model::bindSource(const QString& uuid) {
    rememberView();
    cancelSwitch();
    state.message.clear();
    state.boundUuid.clear();
    state.tracks.clear();
    state.removed.clear();
    state.observed.clear();
    state.currentId.clear();
    state.managed = false;
    if (Source* source = live(uuid)) {
        state.boundUuid = uuid;
        loadQueue(*source, false);
        restoreView(uuid);
    } else {
        rebuildList(QString());
    }
}

// Undoes the promise made by playTrack(). If the source plays {a} and a start of b was pending,
// `observed` goes back from {b} to {a} and the current track is cleared; if the playlist already
// equals the awaited one, the current track stays.
void Model::cancelSwitch() {
    const bool wasPending = pending.has_value();
    pending.reset();
    if (!wasPending)
        return;
    Source* source = live(state.boundUuid);
    if (!source)
        return;
    // The start never reached the source: what it still plays is no track of the dock's.
    if (source->playlist != state.observed)
        state.currentId.clear();
    state.observed = source->playlist;
    storeQueue();
}

// Takes the queue from the record when that was stored for this very playlist, otherwise builds it
// anew with new ids. The end mode comes from the record either way.
void Model::loadQueue(Source& source, bool reconcile) {
    // Must precede the copies below, since cancelling may rewrite the source's record.
    cancelSwitch();
    const QString keep = visibleCurrentId();
    const QStringList playlist = source.playlist;
    const std::optional<Record> record = source.record;
    state.endMode = record ? clampEndMode(record->endMode) : 0;
    state.removed.clear();
    if (record && !reconcile && record->observed == playlist) {
        state.tracks = record->tracks;
        state.managed = record->managed;
        state.original = record->original;
        state.currentId = record->current;
    } else {
        state.tracks.clear();
        for (const QString& entry : playlist) {
            // A known folder becomes one track per file, and none if its list is empty.
            const QStringList expanded = !isUrl(entry) && folders.contains(entry)
                                             ? folders.value(entry)
                                             : QStringList{entry};
            for (const QString& path : expanded)
                state.tracks.append(Track{newId(), path});
        }
        state.managed = false;
        state.original = source.options;
        state.currentId.clear();
    }
    if (state.original.behavior.isEmpty())
        state.original.behavior = QStringLiteral("stop_restart");
    // Holds the entries before folder expansion, the form in which tick() compares them.
    state.observed = playlist;
    // A recorded current id that names no track in the queue is dropped.
    if (currentIndex() < 0)
        state.currentId.clear();
    rebuildList(keep);
    storeQueue();
}

void Model::storeQueue() {
    if (state.shutDown)
        return;
    if (Source* source = live(state.boundUuid))
        source->record = Record{state.tracks,  state.observed, state.currentId,
                                state.managed, state.original, state.endMode};
}

void Model::rebuildList(const QString& selectId) {
    state.rows.clear();
    for (const Track& track : std::as_const(state.tracks))
        state.rows.append(Row{track, false});
    if (!selectId.isEmpty() && indexOf(state.tracks, selectId) >= 0) {
        selectOnly(selectId);
    } else {
        state.currentRowId.clear();
        state.selectedIds.clear();
    }
    // Runs last and may override the selection: with a filter set, the first visible row takes it.
    filterList();
}

void Model::filterList() {
    const QString filter = state.searchText.trimmed();
    int onlyRow = -1;
    const bool numbered = filter.startsWith(QLatin1Char('#'));
    if (numbered) {
        bool ok = false;
        const int n = filter.mid(1).toInt(&ok, 10);
        // Counts from 1, so "#3" shows only index 2. "#0", "#x" or a number past the end leaves
        // onlyRow at -1 and hides all rows.
        if (ok && n >= 1 && n <= state.rows.size())
            onlyRow = n - 1;
    }
    QString first;
    for (int row = 0; row < state.rows.size(); ++row) {
        Row& shown = state.rows[row];
        // An empty filter is contained in any path, so all rows show.
        shown.hidden =
            numbered ? row != onlyRow : !shown.track.path.contains(filter, Qt::CaseInsensitive);
        if (!shown.hidden && first.isEmpty())
            first = shown.track.id;
    }
    // Without a filter an existing current row is kept, so clearing the search does not move the
    // selection.
    if (!filter.isEmpty() || state.currentRowId.isEmpty()) {
        if (first.isEmpty()) {
            state.currentRowId.clear();
            state.selectedIds.clear();
        } else {
            selectOnly(first);
        }
    }
}

void Model::rememberView() {
    if (bound())
        state.views.insert(state.boundUuid,
                           ViewState{visibleCurrentId(), state.searchText.trimmed()});
}

// Applies only under the filter the view was saved with. A view saved with no visible current row
// clears the selection; one whose track is gone or hidden leaves the selection filterList() made.
void Model::restoreView(const QString& uuid) {
    const auto view = state.views.constFind(uuid);
    if (view == state.views.cend() || state.searchText.trimmed() != view->filter)
        return;
    if (view->selectedId.isEmpty()) {
        state.currentRowId.clear();
        state.selectedIds.clear();
        return;
    }
    const int row = indexOf(state.rows, view->selectedId);
    if (row >= 0 && !state.rows.at(row).hidden)
        selectOnly(view->selectedId);
}

void Model::playTrack(const QString& id, bool sceneSwitch) {
    if (!bound())
        return;
    const int index = indexOf(state.tracks, id);
    if (index < 0)
        return;
    const QString path = state.tracks.at(index).path;
    // A missing file changes nothing but the message: the current track and any pending start
    // stay.
    if (missing.contains(path)) {
        state.message = path;
        return;
    }
    state.currentId = id;
    state.managed = true;
    // Set ahead of the source's playlist, which changes only in hostAnswersStops(). A second start
    // before that replaces the pending one.
    state.observed = {path};
    storeQueue();
    pending = PendingStart{state.boundUuid, path, sceneSwitch};
    selectOnly(id);
    state.message.clear();
}

void Model::stopPlayback() {
    cancelSwitch();
    if (Source* source = live(state.boundUuid)) {
        // An unmanaged source keeps its own playlist. For a managed one, `observed` and the
        // playlist are emptied together so that tick() sees no edit; currentId is left, which lets
        // togglePlay() start the track again.
        if (state.managed) {
            state.observed.clear();
            storeQueue();
            source->playlist.clear();
        }
    }
    state.message.clear();
}

// Here the rows lead and the tracks follow, the reverse of rebuildList().
void Model::orderChanged() {
    state.tracks.clear();
    for (const Row& row : std::as_const(state.rows))
        state.tracks.append(row.track);
    storeQueue();
    state.message.clear();
}

void Model::selectOnly(const QString& id) {
    state.currentRowId = id;
    state.selectedIds = {id};
}

} // namespace session
