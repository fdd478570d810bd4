// The host's hotkey settings in small: every hotkey that modules registered, by its description,
// with one key to bind to it and a button that presses it as the host's hotkey thread would.
#pragma once

#include <obsapi/obsapi.h>

#include <QKeyCombination>
#include <QWidget>

#include <vector>

class QKeySequenceEdit;
class QLabel;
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
    void bind(obs_hotkey_id id, QKeySequenceEdit* edit);

    QVBoxLayout* column;
    QWidget* rows = nullptr; // made anew whenever the host's hotkeys change
    QLabel* message;
    std::vector<Row> shown;
};

} // namespace app
