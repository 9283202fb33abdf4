#pragma once
// The list box: one column of texts in its bordered panel, with a vertical scroll bar along
// the panel's right side. One entry at a time can be selected. The entries live in one model
// (no widget per entry), so a list of 100,000 names fills at once.
//
// Entry click: every release of the left mouse button over the entries runs the handler,
// which reads the entry the press selected with selected(); with none selected nothing happens.

#include <QListView>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ims::kit {

class NameModel;
class EntryDelegate;

class ListBox : public QListView {
    Q_OBJECT
public:
    using ClickHandler = std::function<void()>;

    // Builds the list filling `panel` (inside its border).
    ListBox(QWidget* panel, const QFont& f, ClickHandler on_click);

    // Empties the list, then adds the entries in the order given.
    void refill(std::vector<std::string> entries);
    const std::vector<std::string>& entries() const;
    // The selected entry's text, if one is selected.
    std::optional<std::string> selected() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    NameModel* model_;
    EntryDelegate* delegate_;
    ClickHandler on_click_;
};

}  // namespace ims::kit
