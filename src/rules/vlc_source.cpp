/*
 * Tells the host's VLC sources from others, turns weak references into owned ones and decodes the
 * host's setting strings.
 */
#include "vlc_source.hpp"

#include <QByteArrayView>
#include <QStringDecoder>

#include <cstring>

bool isVlcSource(obs_source_t* source) {
    const char* type = obs_source_get_unversioned_id(source);
    return type && std::strcmp(type, fixed::vlcSourceType) == 0;
}

obs_source_t* liveSource(obs_weak_source_t* weak) {
    if (!weak)
        return nullptr;
    obs_source_t* source = obs_weak_source_get_source(weak);
    if (source && obs_source_removed(source)) {
        // The lookup above took a reference of its own. A caller who gets null has nothing to
        // release, so it is given back here.
        obs_source_release(source);
        return nullptr;
    }
    return source;
}

QString settingsText(const char* text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    return decoder.decode(QByteArrayView(text));
}

QString playbackBehaviorFrom(const char* behavior) {
    const QString text = settingsText(behavior);
    return text.isEmpty() ? QString::fromLatin1(fixed::stopRestart) : text;
}
