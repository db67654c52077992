#ifndef PELICAR_GRIDVIEW_H
#define PELICAR_GRIDVIEW_H

#include <QString>
#include <QStringList>
#include <QTableView>

// A table view over a local table's model that shows a text of its own
// while the model has no rows, sizes its columns for their captions and
// usual content, and shows the whole text of a cell as its tooltip.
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
    // Captions on up to two lines, for a grid that shares its page: each
    // column then needs only its caption's wider half.
    void setTwoLineCaptions(bool on);

    // The cell's text as the grid shows it (through the column's delegate,
    // so a masked password stays masked); its tooltip.
    QString cellText(const QModelIndex &index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void applyFit();

    QString m_emptyText;
    QStringList m_samples;
    int m_stretch = -1;
    bool m_fitting = false;
    bool m_twoLines = false;
};

#endif // PELICAR_GRIDVIEW_H
