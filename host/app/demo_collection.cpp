/*
 * Builds a demo folder: short synthesised WAV tones, video clips rendered by ffmpeg, and a scene
 * collection in JSON whose sources play them by absolute path. The tables of tones and clips drive
 * the work, and what already stands complete in the folder is kept, so a second run is cheap.
 * ensureDemoCollection must run before ensureDemoClips for the same folder, because it alone
 * creates the clips' folder that ffmpeg writes into. Both write their error text through the
 * pointer without testing it, so it must not be null.
 */
#include "demo_collection.hpp"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>
#include <QtEndian>

#include <QDeadlineTimer>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace app {
namespace {

constexpr int sampleRate = 8000;
constexpr int bytesPerSample = 2; // 16-bit mono
// Equals the bytes wavFile appends before the first sample; a field added to the header there must
// be counted here too, or every file would look incomplete and be rewritten on each run.
constexpr int wavHeaderSize = 44;
constexpr double pi = 3.14159265358979323846;

struct Tone {
    const char* file; // relative to the demo folder
    // Whole seconds, which fix the file's size: a changed length makes ensureMedia write the file
    // again.
    int seconds;
    // In Hz. It leaves the file's size as it is, so a file already on disk keeps its old pitch
    // until it is deleted.
    double frequency;
};

// Different lengths so that the dock's clock and end-of-track handling can be watched by ear
// and eye; the second three make up the folder entry.
constexpr Tone tones[] = {
    {"media/Opening.wav", 4, 440.0},         {"media/Interlude.wav", 7, 523.25},
    {"media/Finale.wav", 2, 659.25},         {"media/folder/Loop One.wav", 3, 329.63},
    {"media/folder/Loop Two.wav", 5, 392.0}, {"media/folder/Loop Three.wav", 9, 493.88},
};

struct Clip {
    const char* file; // relative to the demo folder
    int seconds;
    const char* picture; // an ffmpeg test source
    int frequency;
    const char* title; // its tag, beside the demo's artist, for what the now-playing text shows
};

// The collection names this folder, not the clips one by one, so each clip's path must lie in it
// to be played.
const char* const clipFolder = "media/clips";
constexpr Clip clips[] = {
    {"media/clips/Bars.mp4", 8, "smptebars", 440, "Colour Bars"},
    {"media/clips/Pattern.mp4", 12, "testsrc2", 554, "Test Pattern"},
    {"media/clips/Colours.mp4", 10, "rgbtestsrc", 659, "Red, Green, Blue"},
};
const char* const clipArtist = "Velvane Demo";
// All clips together: a fast encoder takes a second or two on these small pictures.
constexpr int clipTimeoutMs = 30000;

// The output's name ends in ".part", which tells ffmpeg nothing about the container, hence the
// explicit "-f mp4" before it. "-y" lets a leftover partial file be overwritten and "-nostdin"
// keeps ffmpeg off the caller's terminal input. For the first clip the picture input becomes
// "smptebars=size=640x360:rate=25:duration=8", which is 200 frames.
QStringList ffmpegArguments(const Clip& clip, const QString& output) {
    const QString seconds = QString::number(clip.seconds);
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("%1=size=640x360:rate=25:duration=%2")
                .arg(QString::fromUtf8(clip.picture), seconds),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2")
                .arg(clip.frequency)
                .arg(seconds),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-af"),
            QStringLiteral("volume=0.2"),
            QStringLiteral("-shortest"),
            QStringLiteral("-metadata"),
            QStringLiteral("artist=%1").arg(QString::fromUtf8(clipArtist)),
            QStringLiteral("-metadata"),
            QStringLiteral("title=%1").arg(QString::fromUtf8(clip.title)),
            QStringLiteral("-f"),
            QStringLiteral("mp4"),
            output};
}

// Must agree with what wavFile produces, since ensureMedia judges a file by this size alone. Four
// seconds give 44 + 4 * 8000 * 2 = 64044 bytes.
qint64 wavFileSize(const Tone& tone) {
    return wavHeaderSize + qint64(tone.seconds) * sampleRate * bytesPerSample;
}

// The width written is that of T, so callers name it: a plain literal 1 would be deduced as int
// and take four bytes where the header has two.
template <class T>
void appendLittleEndian(QByteArray& bytes, T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    bytes.append(raw, sizeof(T));
}

QByteArray wavFile(const Tone& tone) {
    const quint32 sampleCount = quint32(tone.seconds) * sampleRate;
    const quint32 dataSize = sampleCount * bytesPerSample;
    QByteArray bytes;
    bytes.reserve(int(wavFileSize(tone)));
    bytes.append("RIFF");
    // The RIFF size leaves out its own eight bytes, the tag and this field: 44 - 8 = 36 header
    // bytes plus the samples, 64036 for a four-second tone.
    appendLittleEndian<quint32>(bytes, 36 + dataSize);
    bytes.append("WAVEfmt ");
    appendLittleEndian<quint32>(bytes, 16); // fmt chunk size
    appendLittleEndian<quint16>(bytes, 1);  // PCM
    appendLittleEndian<quint16>(bytes, 1);  // mono
    appendLittleEndian<quint32>(bytes, sampleRate);
    appendLittleEndian<quint32>(bytes, sampleRate * bytesPerSample); // byte rate
    appendLittleEndian<quint16>(bytes, bytesPerSample);              // block align
    appendLittleEndian<quint16>(bytes, 16);                          // bits per sample
    bytes.append("data");
    appendLittleEndian<quint32>(bytes, dataSize);

    // A quiet tone with a short fade at both ends, so that switching tracks does not click.
    constexpr double amplitude = 0.1 * 32767;
    // 160 samples, or 20 ms.
    constexpr quint32 fadeSamples = sampleRate / 50;
    const double step = 2 * pi * tone.frequency / sampleRate;
    for (quint32 i = 0; i < sampleCount; ++i) {
        // Distance to the nearer end of the tone, so one ramp serves both: samples 0 and
        // sampleCount - 1 are silent, sample 80 has half the volume, and from sample 160 on the
        // tone is at full volume until the mirrored ramp begins.
        const quint32 edge = std::min(i, sampleCount - 1 - i);
        const double fade = edge < fadeSamples ? double(edge) / fadeSamples : 1.0;
        appendLittleEndian<qint16>(bytes,
                                   qint16(std::lround(amplitude * fade * std::sin(step * i))));
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& contents, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit. When an earlier
    // step fails, the chain stops before that and whatever stood at the path stays untouched.
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

// A file cut short by an interrupted run is written again; a complete one is kept.
bool ensureMedia(const QDir& folder, QString* error) {
    for (const Tone& tone : tones) {
        const QString path = folder.filePath(QString::fromUtf8(tone.file));
        // A missing file has size 0 here and no tone is that small, so it needs no test of its
        // own.
        if (QFileInfo(path).size() != wavFileSize(tone) && !writeFile(path, wavFile(tone), error))
            return false;
    }
    return true;
}

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The UUID is made with the object. Scene items refer to a source by it, so a source's entry and
// the items that show it must come from the same object.
struct Source {
    QString name;
    QString uuid = newUuid();
};

// The two ids differ where a source kind has versions, as with "color_source" and
// "color_source_v3"; the other kinds pass the same text twice.
QJsonObject sourceEntry(const Source& source, const QString& id, const QString& versionedId,
                        const QJsonObject& settings) {
    return QJsonObject{{"id", id},
                       {"versioned_id", versionedId},
                       {"name", source.name},
                       {"uuid", source.uuid},
                       {"settings", settings},
                       {"private_settings", QJsonObject()}};
}

// Scenes and groups share one item format; item ids count from 1 within each.
QJsonObject sceneEntry(const Source& scene, const QString& id,
                       std::initializer_list<const Source*> items) {
    QJsonArray itemArray;
    int itemId = 0;
    for (const Source* item : items) {
        itemArray.append(QJsonObject{{"name", item->name},
                                     {"source_uuid", item->uuid},
                                     {"visible", true},
                                     {"id", ++itemId}});
    }
    // The counter is the last id given out: four items get the ids 1 to 4 and leave it at 4.
    return sourceEntry(scene, id, id, QJsonObject{{"items", itemArray}, {"id_counter", itemId}});
}

QJsonObject vlcSettings(const QStringList& playlist, bool loop, const char* behavior) {
    QJsonArray entries;
    for (const QString& entry : playlist)
        entries.append(QJsonObject{{"value", entry}, {"hidden", false}, {"selected", false}});
    return QJsonObject{{"playlist", entries},
                       {"loop", loop},
                       {"shuffle", false},
                       {"playback_behavior", QString::fromUtf8(behavior)}};
}

QByteArray collectionJson(const QDir& folder) {
    // Indexes into the tones table: 0 to 2 are the single files of the music playlist, so
    // reordering the table changes what it plays.
    const auto media = [&](int index) {
        return folder.filePath(QString::fromUtf8(tones[index].file));
    };

    const Source music{demoSourceName}, folderLoop{"Folder Loop"}, stream{"Stream"},
        backdrop{"Backdrop"};
    const Source clipSource{"Clips"}, nowPlaying{"Now Playing"};
    const Source main{"Main"}, intermission{"Intermission"}, nested{"Nested"};
    const Source overlay{"Overlay Group"};

    const QJsonArray sources{
        sourceEntry(music, "vlc_source", "vlc_source",
                    vlcSettings({media(0), media(1), media(2)}, true, "stop_restart")),
        sourceEntry(folderLoop, "vlc_source", "vlc_source",
                    vlcSettings({folder.filePath("media/folder")}, true, "pause_unpause")),
        sourceEntry(stream, "vlc_source", "vlc_source",
                    vlcSettings({"https://example.invalid/live.m3u8"}, false, "always_play")),
        sourceEntry(clipSource, "vlc_source", "vlc_source",
                    vlcSettings({folder.filePath(clipFolder)}, true, "stop_restart")),
        sourceEntry(backdrop, "color_source", "color_source_v3",
                    QJsonObject{{"color", qint64(0xff3a2a1e)}, {"width", 1920}, {"height", 1080}}),
        // Empty until a module writes what plays into it.
        sourceEntry(nowPlaying, "text_ft2_source", "text_ft2_source_v2", QJsonObject{{"text", ""}}),
        // The last item is drawn on top: the text over the pictures.
        sceneEntry(main, "scene", {&clipSource, &overlay, &stream, &nowPlaying}),
        sceneEntry(intermission, "scene", {&backdrop, &nested}),
        sceneEntry(nested, "scene", {&folderLoop}),
    };
    // The group's own entry goes in this array, apart from the sources, though the main scene
    // lists it as an item like any other.
    const QJsonArray groups{sceneEntry(overlay, "group", {&music})};

    const QJsonObject collection{
        {"name", "Velvane Demo"},
        {"current_scene", main.name},
        {"current_program_scene", main.name},
        {"scene_order",
         QJsonArray{QJsonObject{{"name", main.name}}, QJsonObject{{"name", intermission.name}},
                    QJsonObject{{"name", nested.name}}}},
        {"sources", sources},
        {"groups", groups},
    };
    return QJsonDocument(collection).toJson();
}

} // namespace

const char* const demoSourceName = "Music";

// Returns the collection's path, or an empty string on failure.
QString ensureDemoCollection(const QString& folder, QString* error) {
    const QDir demo(QDir(folder).absolutePath());
    // The clips' folder stands in the collection even while ffmpeg has rendered nothing into it.
    if (!ensureMedia(demo, error) || !demo.mkpath(QString::fromUtf8(clipFolder)))
        return {};
    const QString collection = demo.filePath(QStringLiteral("collection.json"));
    // An existing collection is kept as it is, edits included. It therefore also keeps its
    // absolute paths if the folder is moved, and changes to collectionJson show only once the file
    // is deleted.
    if (!QFileInfo::exists(collection) && !writeFile(collection, collectionJson(demo), error))
        return {};
    return collection;
}

// Starts one ffmpeg for each missing clip, all side by side, then blocks until they are done or
// out of time. With every clip in place it returns true without needing ffmpeg.
bool ensureDemoClips(const QString& folder, QString* error) {
    const QDir demo(QDir(folder).absolutePath());
    // Rendered under another name and renamed once complete: an interrupted run leaves no clip
    // that looks whole.
    struct Rendering {
        QString path;
        QString partial;
        // Held by pointer because a QProcess can be neither copied nor moved, while the vector
        // moves its elements as it grows.
        std::unique_ptr<QProcess> ffmpeg = std::make_unique<QProcess>();
    };
    std::vector<Rendering> renderings;
    for (const Clip& clip : clips) {
        const QString path = demo.filePath(QString::fromUtf8(clip.file));
        if (QFileInfo::exists(path))
            continue;
        Rendering rendering{path, path + QStringLiteral(".part")};
        rendering.ffmpeg->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        rendering.ffmpeg->start(QStringLiteral("ffmpeg"), ffmpegArguments(clip, rendering.partial));
        renderings.push_back(std::move(rendering));
    }
    // Shared by the waits for the processes to finish: if the first takes 12 s, the second has 18
    // s left.
    const QDeadlineTimer deadline(clipTimeoutMs);
    bool rendered = true;
    for (Rendering& rendering : renderings) {
        QProcess& ffmpeg = *rendering.ffmpeg;
        // False both when ffmpeg never started and when time ran out; the error text below tells
        // the two apart.
        const bool finished =
            ffmpeg.waitForStarted() && ffmpeg.waitForFinished(int(deadline.remainingTime()));
        if (!finished) {
            ffmpeg.kill();
            // The process must be gone before its partial file is removed and its QProcess
            // destroyed.
            ffmpeg.waitForFinished();
        }
        // The rename comes last, so only output from a clean exit gets the final name, the one the
        // next run takes as done.
        const bool made = finished && ffmpeg.exitStatus() == QProcess::NormalExit &&
                          ffmpeg.exitCode() == 0 &&
                          QFile::rename(rendering.partial, rendering.path);
        if (!made) {
            QFile::remove(rendering.partial);
            // Only the first failure is reported, but the loop goes on so that the other processes
            // are still waited for and their clips renamed or cleaned up.
            if (rendered)
                *error =
                    ffmpeg.error() == QProcess::FailedToStart
                        ? QStringLiteral("ffmpeg is not installed")
                    : finished
                        ? QStringLiteral("ffmpeg could not render %1").arg(rendering.path)
                        : QStringLiteral("ffmpeg took longer than %1 s").arg(clipTimeoutMs / 1000);
            rendered = false;
        }
    }
    return rendered;
}

} // namespace app
