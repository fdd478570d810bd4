#include "media_files.hpp"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <flacfile.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <tag.h>

#include <array>
#include <cstdint>

namespace {

QByteArray mp3Frames() {
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, mono: 417 bytes a frame. Empty side information
    // makes a frame of silence. TagLib takes a header for a frame only when another follows it.
    constexpr int frameLength = 144 * 128000 / 44100;
    QByteArray frame(frameLength, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC4);
    return frame.repeated(8);
}

template <typename Integer>
QByteArray bigEndian(Integer value) {
    QByteArray bytes(sizeof value, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

template <typename Integer>
QByteArray littleEndian(Integer value) {
    QByteArray bytes(sizeof value, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray flacStream() {
    // The one metadata block a FLAC stream must have, marked as the last one: 4096 samples a
    // block, 44.1 kHz, two channels of 16 bits, length and checksum unknown.
    QByteArray streamInfo = bigEndian(quint16(4096)) + bigEndian(quint16(4096));
    streamInfo += QByteArray(6, '\0'); // the smallest and largest frame sizes, unknown
    streamInfo += bigEndian(quint64(44100) << 44 | quint64(2 - 1) << 41 | quint64(16 - 1) << 36);
    streamInfo += QByteArray(16, '\0');
    return "fLaC" + bigEndian(quint32(0x80000000 | streamInfo.size())) + streamInfo;
}

// The checksum of an Ogg page: CRC-32 with the polynomial 0x04C11DB7, unreflected, starting from
// zero.
quint32 oggChecksum(const QByteArray& page) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 value = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                value = value & 0x80000000 ? value << 1 ^ 0x04C11DB7 : value << 1;
            entries[i] = value;
        }
        return entries;
    }();
    quint32 checksum = 0;
    for (const char byte : page)
        checksum = checksum << 8 ^ table[(checksum >> 24 ^ uchar(byte)) & 0xFF];
    return checksum;
}

enum PageFlag : quint8 { Continued = 1, First = 2, Last = 4 };

// An Ogg page that holds packet, shorter than 255 bytes, whole.
QByteArray oggPage(const QByteArray& packet, quint8 flags, quint64 granule, quint32 sequence) {
    QByteArray page = "OggS" + QByteArray(1, '\0') + QByteArray(1, char(flags));
    page += littleEndian(granule) + littleEndian(quint32(0x56454C56)) + littleEndian(sequence);
    const qsizetype checksumAt = page.size();
    page += QByteArray(4, '\0') + QByteArray(1, char(1)) + QByteArray(1, char(packet.size()));
    page += packet;
    qToLittleEndian(oggChecksum(page), page.data() + checksumAt);
    return page;
}

QByteArray oggOpusStream() {
    // Version 1, one channel, 312 samples of pre-skip, 48 kHz, no gain, the plain channel map.
    const QByteArray head = "OpusHead" + QByteArray(1, char(1)) + QByteArray(1, char(1)) +
                            littleEndian(quint16(312)) + littleEndian(quint32(48000)) +
                            littleEndian(qint16(0)) + QByteArray(1, '\0');
    const QByteArray vendor = "velvane";
    const QByteArray comments =
        "OpusTags" + littleEndian(quint32(vendor.size())) + vendor + littleEndian(quint32(0));
    // One 20 ms frame that carries nothing, which a decoder fills with silence.
    const QByteArray audio(1, char(0xF8));
    return oggPage(head, First, 0, 0) + oggPage(comments, 0, 0, 1) +
           oggPage(audio, Last, 312 + 960, 2);
}

QByteArray mediaBytes(MediaFormat format) {
    switch (format) {
    case MediaFormat::Mp3Id3v24:
    case MediaFormat::Mp3Id3v23:
        return mp3Frames();
    case MediaFormat::Flac:
        return flacStream();
    case MediaFormat::OggOpus:
        return oggOpusStream();
    }
    return {};
}

TagLib::String tagText(const QString& text) {
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

void setTags(TagLib::Tag* tag, const TrackTags& tags) {
    tag->setArtist(tagText(tags.artist));
    tag->setTitle(tagText(tags.title));
    tag->setAlbum(tagText(tags.album));
}

} // namespace

bool writeMediaFile(const QString& path, MediaFormat format) {
    QFile file(path);
    const QByteArray bytes = mediaBytes(format);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeTags(const QString& path, MediaFormat format, const TrackTags& tags) {
    const QByteArray name = QFile::encodeName(path);
    switch (format) {
    case MediaFormat::Mp3Id3v24:
    case MediaFormat::Mp3Id3v23: {
        TagLib::MPEG::File file(name.constData(), false);
        setTags(file.ID3v2Tag(true), tags);
        // The ID3v2 tag alone: an ID3v1 tag holds Latin-1 only, and would be read in its place
        // where the other says nothing.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                         format == MediaFormat::Mp3Id3v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    }
    case MediaFormat::Flac: {
        TagLib::FLAC::File file(name.constData(), false);
        setTags(file.xiphComment(true), tags);
        return file.save();
    }
    case MediaFormat::OggOpus: {
        TagLib::Ogg::Opus::File file(name.constData(), false);
        setTags(file.tag(), tags);
        return file.save();
    }
    }
    return false;
}

bool writeTaggedFile(const QString& path, MediaFormat format, const TrackTags& tags) {
    return writeMediaFile(path, format) && writeTags(path, format, tags);
}
