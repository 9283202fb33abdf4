#pragma once
// Form values. Each var_ member is the value of one widget, read when an action runs,
// exactly as it stands (nothing trimmed), as UTF-8 text. A field still showing what the program
// set it to reads as the bytes it was set to, whatever the widget made of them (the loaded-value
// rule: a stored text that is not UTF-8 is saved back unchanged).

#include <QString>

#include <memory>
#include <string>
#include <string_view>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace ims::kit {

// Texts cross between the core (UTF-8 std::string) and the widgets (QString) here.
inline QString to_q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A one-line text field (plain, masked or read-only). A value the program sets shows from its
// start, the cursor before its first character, unless the field keeps its end in view.
class TextVar {
public:
    TextVar() = default;
    explicit TextVar(QLineEdit* field) : field_(field) {}
    void bind(QLineEdit* field) { field_ = field; }
    std::string get() const;
    void set(std::string_view text) const;
    QLineEdit* widget() const { return field_; }

private:
    QLineEdit* field_ = nullptr;
};

// A read-only display whose value grows at its end, one key at a time, to many thousands of
// characters (the calculator's). The value is kept whole here; the field, right-aligned, lays
// out only the value's last kShownTail characters, far more than it can show, so that a key
// costs the same at 100,000 digits as at ten (a field lays out its whole text at every change).
// While the field has the keyboard focus it holds the whole value, for reading and copying;
// assistive technology always reads the whole value.
class DisplayVar {
public:
    static constexpr std::size_t kShownTail = 256;

    DisplayVar() = default;
    void bind(QLineEdit* field);
    const std::string& get() const { return *value_; }
    void set(std::string_view text);
    void append(std::string_view text);
    // A result: shown from its start, so that its size shows, until a key adds to it. Without
    // the focus the field holds its first kShownTail characters.
    void set_result(std::string_view text);
    bool shows_start() const { return *from_start_; }
    QLineEdit* widget() const { return field_; }

private:
    void show_value();
    QLineEdit* field_ = nullptr;
    // Shared with the field's focus watcher, which may outlive the window's members.
    std::shared_ptr<std::string> value_ = std::make_shared<std::string>();
    std::shared_ptr<bool> from_start_ = std::make_shared<bool>(false);
};

// A drop-down list: the user picks one of its choices; the program may set any text, and the
// list shows it, exactly and whole, from its start, even when it is not a choice, until the
// user picks one. Build the combo with make_choice_box().
class ChoiceVar {
public:
    ChoiceVar() = default;
    explicit ChoiceVar(QComboBox* box) : box_(box) {}
    void bind(QComboBox* box) { box_ = box; }
    std::string get() const;
    void set(std::string_view text) const;
    QComboBox* widget() const { return box_; }

private:
    QComboBox* box_ = nullptr;
};

// Turns a combo box into the drop-down kind above (editable with a read-only line edit that
// never matches or completes its text), its text in the box's font: set the font first. Its list
// opens as wide as its longest choice (within the screen), however narrow the box.
void make_choice_box(QComboBox* box);

// A field whose values grow at their end, as a calculator's display as its keys are pressed:
// a value the program sets there shows its end, as typing would.
void keep_end_in_view(QLineEdit* field);

// Drops what a field remembers for undo, keeping its text, cursor, selection and modified flag.
// A field keeps every character typed into it and every one deleted from it until the program
// sets its text; one the cashier types over at every sale would hold a whole day's typing.
void forget_typing(QLineEdit* field);

// The multi-line rule: an area reads as its whole text plus one line break, and is set from a
// value less one final line break. By the loaded-value rule, an area set from a value and not
// changed since reads as that value byte for byte (plus the line break when the value had
// none), whatever characters the text widget would have turned into others.
std::string area_value(const QPlainTextEdit* area);
void set_area_value(QPlainTextEdit* area, std::string_view value);

}  // namespace ims::kit
