// The host's hotkey settings in small: every hotkey that modules registered, by its description,
// with one key to bind to it and a button that presses it as a key on the keyboard would. Keys
// typed in are applied on OK, as the real host's settings apply them, and Cancel drops them.
#pragma once

#include <obsapi/obsapi.h>

#include <QKeyCombination>
#include <QWidget>

#include <map>
#include <vector>

class QKeySequenceEdit;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

// The host's form of a key and its modifiers; an empty combination for a key the host has no
// code for.
obs_key_combination_t hostCombination(QKeyCombination combination);
// The toolkit's form of the host's; Qt::Key_unknown for a key the toolkit has no code for.
QKeyCombination toolkitCombination(obs_key_combination_t combination);

class HotkeysPage : public QWidget {
    Q_OBJECT

public:
    explicit HotkeysPage(QWidget* parent = nullptr);
    ~HotkeysPage() override;

private:
    struct Row {
        obs_hotkey_id id;
        QString name;
        QString description;
        QKeyCombination binding; // the first; Qt::Key_unknown for none
        bool operator==(const Row& other) const;
    };
    static std::vector<Row> hostRows();
    void refresh();
    void dropRows();
    void stage(obs_hotkey_id id, QKeySequenceEdit* edit);
    void apply();
    void discard();
    void showHostBindings();

    QVBoxLayout* column;
    QWidget* rows = nullptr; // made anew whenever the host's hotkeys change
    QLabel* message;
    QPushButton* okButton;
    QPushButton* cancelButton;
    std::vector<Row> shown;
    // Keys typed in and not yet applied, by hotkey: the first key, Qt::Key_unknown for none.
    std::map<obs_hotkey_id, QKeyCombination> staged;
};

} // namespace app
