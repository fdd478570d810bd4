// The host's settings objects at queue size: the dock writes its whole queue record on every
// change and the host serialises it with the collection. Each size is run beside a baseline in
// the same run, the same entries built and serialised with Qt's own JSON classes, and the
// complexity fit shows whether anything grows faster than the entries.
#include <benchmark/benchmark.h>
#include <obsapi/obsapi.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace {

constexpr char trackPath[] = "/media/music/album/track.mp4";

// The shape of a queue record: an array of small objects, written out and read back.
void settingsRoundTrip(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        OBSDataAutoRelease record = obs_data_create();
        OBSDataArrayAutoRelease tracks = obs_data_array_create();
        for (int i = 0; i < count; ++i) {
            OBSDataAutoRelease track = obs_data_create();
            obs_data_set_string(track, "value", trackPath);
            obs_data_set_int(track, "id", i);
            obs_data_array_push_back(tracks, track);
        }
        obs_data_set_array(record, "tracks", tracks);
        OBSDataAutoRelease back = obs_data_create_from_json(obs_data_get_json(record));
        OBSDataArrayAutoRelease readBack = obs_data_get_array(back, "tracks");
        for (int i = 0; i < count; ++i) {
            OBSDataAutoRelease track = obs_data_array_item(readBack, size_t(i));
            benchmark::DoNotOptimize(obs_data_get_int(track, "id"));
        }
    }
    state.SetComplexityN(count);
}

void qtJsonRoundTrip(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        QJsonArray tracks;
        for (int i = 0; i < count; ++i)
            tracks.append(QJsonObject{{"value", trackPath}, {"id", i}});
        const QByteArray json = QJsonDocument(QJsonObject{{"tracks", tracks}}).toJson();
        const QJsonArray readBack =
            QJsonDocument::fromJson(json).object().value("tracks").toArray();
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(readBack.at(i).toObject().value("id").toInt());
    }
    state.SetComplexityN(count);
}

// Lookups in one object with many keys, which a linear scan would make quadratic.
void settingsWideObject(benchmark::State& state) {
    const int count = int(state.range(0));
    QList<QByteArray> names;
    for (int i = 0; i < count; ++i)
        names << QByteArray::number(i);
    for (auto _ : state) {
        OBSDataAutoRelease wide = obs_data_create();
        for (int i = 0; i < count; ++i)
            obs_data_set_int(wide, names[i].constData(), i);
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(obs_data_get_int(wide, names[i].constData()));
    }
    state.SetComplexityN(count);
}

void qtJsonWideObject(benchmark::State& state) {
    const int count = int(state.range(0));
    QList<QString> names;
    for (int i = 0; i < count; ++i)
        names << QString::number(i);
    for (auto _ : state) {
        QJsonObject wide;
        for (int i = 0; i < count; ++i)
            wide.insert(names[i], i);
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(wide.value(names[i]).toInt());
    }
    state.SetComplexityN(count);
}

void queueSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
    benchmark->Complexity();
}

} // namespace

BENCHMARK(settingsRoundTrip)->Apply(queueSizes);
BENCHMARK(qtJsonRoundTrip)->Apply(queueSizes);
BENCHMARK(settingsWideObject)->Apply(queueSizes);
BENCHMARK(qtJsonWideObject)->Apply(queueSizes);

BENCHMARK_MAIN();
