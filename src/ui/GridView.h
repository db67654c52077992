#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>

class QAction;
class QMenu;

// A table view over a local table's model that shows a text of its own
// while the model has no rows, sizes its columns for their captions and
// usual content, and shows the whole text of a cell as its tooltip. A list
// the user keeps may let its rows be deleted: the Delete key and the context
// menu's "Удалить строку" ask first.
class GridView : public QTableView
{
    Q_OBJECT

public:
    explicit GridView(QWidget *parent = nullptr);

    QString emptyText() const;
    void setEmptyText(const QString &text);

    // Each column at least as wide as its caption and as samples[column] (a
    // value of the usual width; empty: the caption alone). The column
    // stretch (-1: the last one) takes the width the others leave.
    void fitColumns(const QStringList &samples, int stretch = -1);
    // Columns as wide as their content (what the rows hold now), before the
    // stretch column gets the rest; the stretch column keeps at least its
    // caption's width.
    void setContentColumns(const QList<int> &columns);
    // Captions on up to two lines, for a grid that shares its page: each
    // column then needs only its caption's wider half.
    void setTwoLineCaptions(bool on);

    // The cell's text as the grid shows it (through the column's delegate,
    // so a masked password stays masked); its tooltip.
    QString cellText(const QModelIndex &index) const;

    void setRowsDeletable(bool on);
    bool rowsDeletable() const { return m_deleteAction != nullptr && m_deletable; }
    // The context menu's "Удалить строку" (null until rows are deletable).
    QAction *deleteAction() const { return m_deleteAction; }
    // Asks whether the selected rows (or the current one) go; a question
    // that does not block, named "GridDeleteQuestion". Yes removes them.
    void askDeleteRows();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyFit();
    // The rows to delete: the selected ones, else the current one, highest first.
    QList<int> rowsToDelete() const;

    QString m_emptyText;
    QStringList m_samples;
    int m_stretch = -1;
    bool m_fitting = false;
    bool m_twoLines = false;
    QList<int> m_contentColumns;
    bool m_deletable = false;
    QAction *m_deleteAction = nullptr;
    QMenu *m_menu = nullptr;
};
