#include "vlc_source.hpp"

#include <cstring>

bool isVlcSource(obs_source_t* source) {
    const char* type = obs_source_get_unversioned_id(source);
    return type && std::strcmp(type, fixed::vlcSourceType) == 0;
}

QString playbackBehaviorFrom(const char* behavior) {
    const QString text = QString::fromUtf8(behavior);
    return text.isEmpty() ? QString::fromLatin1(fixed::stopRestart) : text;
}
