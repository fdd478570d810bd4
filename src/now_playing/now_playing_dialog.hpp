// The now-playing choices, as the user makes them: the text source, the text file, the format and
// the text while nothing plays.
#pragma once

#include "rules/now_playing_settings.hpp"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;

class NowPlayingDialog : public QDialog {
    Q_OBJECT

public:
    explicit NowPlayingDialog(QWidget* parent = nullptr);

    // Shows these choices, offering the text sources by their names; the one chosen so far stays
    // among them when the host has none of that name now.
    void load(const NowPlayingSettings& current, const QStringList& textSources);
    NowPlayingSettings chosen() const;

    // Closes only on a text file that can be written to: none, or a full path to no folder.
    void accept() override;

private:
    QString chosenFile() const;
    void browse();

    QComboBox* textSource = nullptr;
    QLineEdit* textFile = nullptr;
    QLineEdit* textTemplate = nullptr;
    QLineEdit* idleText = nullptr;
    QLabel* problem = nullptr;
};
