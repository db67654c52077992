#pragma once

#include "Settings.h"

#include <QList>
#include <QWidget>

#include <utility>

class GridView;
class LocalTableModel;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// A page of the main window: it builds its own widgets as typed members and
// binds them to the settings. bind() ties a widget to a setting both ways
// (the widget shows the value and follows its changes; a change in the
// widget sets the value) and returns it; the setting is named as in the
// settings table, checked when the program is compiled. A line edit bound
// to a secret is masked.
class FormPage : public QWidget
{
    Q_OBJECT

public:
    explicit FormPage(Settings *settings, QWidget *parent = nullptr);

    Settings *settings() const { return m_settings; }

protected:
    QCheckBox *bind(QCheckBox *box, Settings::FlagKey key);
    QLineEdit *bind(QLineEdit *edit, Settings::TextKey key);
    // The editor's range from the row; a NumberText editor shows the stored
    // text as it is (also empty) and stores what it shows.
    QSpinBox *bind(QSpinBox *spin, Settings::NumberKey key);
    // An editable combo box: its text.
    QComboBox *bind(QComboBox *combo, Settings::TextKey key);
    // A list: the selected position.
    QComboBox *bindIndex(QComboBox *combo, Settings::NumberKey key);

    // Widgets as the window makes them: a check box, a label, a button and a
    // grid over a local table, each under the name the program knows it by.
    static QCheckBox *checkBox(QWidget *parent, const QString &name, const QString &caption);
    static QLineEdit *lineEdit(QWidget *parent, const QString &name);
    static QSpinBox *spinBox(QWidget *parent, const QString &name, int step = 1);
    static QLabel *label(QWidget *parent, const QString &text, const QString &name = QString());
    // Captioned fields two to a line, in the order given.
    static QGridLayout *twoColumnForm(QWidget *parent, const QList<std::pair<QString, QWidget *>> &fields);
    static QPushButton *button(QWidget *parent, const QString &name, const QString &caption);
    static GridView *grid(QWidget *parent, const QString &name, LocalTableModel *model);
    // Samples of the usual widest values, for GridView::fitColumns.
    static QString timeSample();
    static QString numberSample();
    // A list the user keeps in the window: these columns are editable, and
    // each change (an edit, a new or a deleted row) is written to the
    // table's file once it is complete.
    static void editableList(LocalTableModel *model, const QList<int> &columns);
    // The grid's new-item row: a button that appends an empty row and
    // opens its first cell for editing.
    static QPushButton *newRowButton(QWidget *parent, const QString &name, GridView *grid);

private:
    Settings *m_settings;
};
