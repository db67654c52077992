#include "FormPage.h"

#include "GridView.h"
#include "LocalTable.h"
#include "LocalTableModel.h"
#include "TextSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

FormPage::FormPage(Settings *settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
}

QCheckBox *FormPage::bind(QCheckBox *box, Settings::FlagKey key)
{
    Settings *s = m_settings;
    box->setChecked(s->flag(key));
    connect(box, &QCheckBox::toggled, s, [s, key](bool on) { s->setFlag(key, on); });
    s->onChange(key, box, [s, key, box] { box->setChecked(s->flag(key)); });
    return box;
}

QLineEdit *FormPage::bind(QLineEdit *edit, Settings::TextKey key)
{
    Settings *s = m_settings;
    if (Settings::row(key).secret())
        edit->setEchoMode(QLineEdit::Password);
    edit->setText(s->text(key));
    connect(edit, &QLineEdit::textChanged, s, [s, key](const QString &text) { s->setText(key, text); });
    s->onChange(key, edit, [s, key, edit] {
        const QString text = s->text(key);
        if (edit->text() != text)
            edit->setText(text);
    });
    return edit;
}

QSpinBox *FormPage::bind(QSpinBox *spin, Settings::NumberKey key)
{
    Settings *s = m_settings;
    const Settings::Row &row = Settings::row(key);
    spin->setRange(row.minimum, row.maximum);
    if (row.kind == Settings::Kind::Number) {
        spin->setValue(s->number(key));
        connect(spin, &QSpinBox::valueChanged, s, [s, key](int value) { s->setNumber(key, value); });
        s->onChange(key, spin, [s, key, spin] { spin->setValue(s->number(key)); });
        return spin;
    }
    // The editor shows the stored text as it is; its number follows the text
    // (an empty or unreadable text stands for the lower bound), so whatever
    // the editor shows when it tidies its text is the value the text reads as.
    auto *line = spin->findChild<QLineEdit *>();
    const auto show = [spin, line](const QString &text) {
        // An empty text stays empty when the editor is shown.
        if (auto *textSpin = qobject_cast<TextSpinBox *>(spin)) {
            textSpin->showText(text);
            return;
        }
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        const QSignalBlocker blocker(spin);
        spin->setValue(ok ? value : spin->minimum());
        line->setText(text);
    };
    const int r = key.row;
    show(s->value(r).toString());
    connect(spin, &QSpinBox::textChanged, s, [s, r](const QString &text) { s->setValue(r, text); });
    s->onChange(key, spin, [s, r, spin, show] {
        const QString text = s->value(r).toString();
        if (spin->text() != text)
            show(text);
    });
    return spin;
}

QComboBox *FormPage::bind(QComboBox *combo, Settings::TextKey key)
{
    Settings *s = m_settings;
    combo->setEditable(true);
    combo->setEditText(s->text(key));
    connect(combo, &QComboBox::editTextChanged, s, [s, key](const QString &text) { s->setText(key, text); });
    s->onChange(key, combo, [s, key, combo] {
        const QString text = s->text(key);
        if (combo->currentText() != text)
            combo->setEditText(text);
    });
    return combo;
}

QComboBox *FormPage::bindIndex(QComboBox *combo, Settings::NumberKey key)
{
    Settings *s = m_settings;
    combo->setCurrentIndex(s->number(key));
    connect(combo, &QComboBox::currentIndexChanged, s, [s, key](int index) { s->setNumber(key, index); });
    s->onChange(key, combo, [s, key, combo] { combo->setCurrentIndex(s->number(key)); });
    return combo;
}

QCheckBox *FormPage::checkBox(QWidget *parent, const QString &name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QLineEdit *FormPage::lineEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QSpinBox *FormPage::spinBox(QWidget *parent, const QString &name, int step)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setSingleStep(step);
    return box;
}

QLabel *FormPage::label(QWidget *parent, const QString &text, const QString &name)
{
    auto *l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QGridLayout *FormPage::twoColumnForm(QWidget *parent, const QList<std::pair<QString, QWidget *>> &fields)
{
    auto *form = new QGridLayout;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const int row = int(i / 2);
        const int column = int(i % 2) * 2;
        form->addWidget(label(parent, fields.at(i).first), row, column);
        form->addWidget(fields.at(i).second, row, column + 1);
    }
    return form;
}

QPushButton *FormPage::button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

GridView *FormPage::grid(QWidget *parent, const QString &name, LocalTableModel *model)
{
    auto *grid = new GridView(parent);
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setEmptyText(QStringLiteral("нет данных для отображения"));
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    connect(model, &LocalTableModel::currentRowChanged, grid, [grid, model](int row) {
        if (row >= 0)
            grid->scrollTo(model->index(row, 0));
    });
    return grid;
}

void FormPage::editableList(LocalTableModel *model, const QList<int> &columns)
{
    model->setEditableColumns(columns);
    // Not inside the table's own signal: the change may still be in progress.
    const auto save = [model] {
        QTimer::singleShot(0, model, [model] {
            LocalTable *table = model->table();
            if (table && table->isOpen() && table->state() == LocalTable::Browse && table->isModified())
                table->flush();
        });
    };
    connect(model, &QAbstractItemModel::dataChanged, model, save);
    connect(model, &QAbstractItemModel::rowsInserted, model, save);
    connect(model, &QAbstractItemModel::rowsRemoved, model, save);
}

QString FormPage::timeSample()
{
    // "hh:mm:ss dd:mm:yyyy" with the widest digits.
    return QStringLiteral("00:00:00 00:00:0000");
}

QString FormPage::numberSample()
{
    // +7 and ten digits.
    return QStringLiteral("+70000000000");
}

QPushButton *FormPage::newRowButton(QWidget *parent, const QString &name, GridView *grid)
{
    QPushButton *add = button(parent, name, QStringLiteral("добавить новую строку"));
    connect(add, &QPushButton::clicked, grid, [grid] {
        QAbstractItemModel *model = grid->model();
        const int row = model->rowCount();
        if (!model->insertRows(row, 1))
            return;
        const QModelIndex first = model->index(row, 0);
        grid->setCurrentIndex(first);
        grid->scrollTo(first);
        grid->edit(first);
    });
    return add;
}
