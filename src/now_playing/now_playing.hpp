// Now playing: what the dock plays, put on stream as a line of text, in a text source of the
// host's and in a text file, both of the user's choosing. It lives beside the dock: the dock tells
// it what plays, and its choices are made in a dialog of its own from the host's Tools menu.
#pragma once

#include "now_playing/tag_reader.hpp"
#include "rules/now_playing_settings.hpp"
#include "rules/now_playing_text.hpp"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QAction;
class QMessageBox;
class NowPlayingDialog;

class NowPlaying : public QObject {
    Q_OBJECT

public:
    // The choices are kept in the file at settingsPath; with an empty path, for this run only.
    explicit NowPlaying(const QString& settingsPath, QObject* parent = nullptr);
    ~NowPlaying() override;

    // The entry in the host's Tools menu that opens the dialog. Taken out again only while the
    // host goes on running: an exiting host takes its menus down itself.
    void addToolsEntry();
    void removeToolsEntry();

    // What the dock plays: this track, at position (from 1) in a queue of count; or nothing.
    void showTrack(const QString& path, int position, int count);
    void showIdle();

    // The tags of the track at path once they have been read; nothing while they are read.
    std::optional<TrackTags> tags(const QString& path) { return tagReader.tags(path); }

private:
    void openDialog();
    void dialogAccepted();
    void tagsRead(const QString& path);
    std::optional<QString> currentText();
    void publish();
    void writeTextSource(const QString& text);
    void writeTextFile(const QString& text);
    void showProblem(const QString& text);

    QString settingsPath;
    NowPlayingSettings settings; // in force
    // What the settings file holds, as far as this knows: none after a failed write or a file
    // that could not be used, so that the next choice confirmed writes it, changed or not.
    std::optional<NowPlayingSettings> savedSettings;
    TagReader tagReader;
    std::optional<NowPlayingTrack> playing; // its tags are looked up when its text is made
    struct WrittenFile {
        QString path;
        QString text;
    };
    std::optional<WrittenFile> writtenFile; // what the text file was last replaced with
    bool fileProblemShown = false;          // until the text file is written again
    QSet<QString> missingSourcesLogged;     // names of text sources not found, logged once
    QPointer<QAction> toolsEntry;
    QPointer<NowPlayingDialog> dialog;
    QPointer<QMessageBox> problemBox;
};
