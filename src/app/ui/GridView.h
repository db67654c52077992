#ifndef PELICAR_GRIDVIEW_H
#define PELICAR_GRIDVIEW_H

#include <QString>
#include <QTableView>

// A table view over a local table's model that shows a text of its own
// while the model has no rows.
class GridView : public QTableView
{
    Q_OBJECT

public:
    explicit GridView(QWidget *parent = nullptr);

    QString emptyText() const;
    void setEmptyText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_emptyText;
};

#endif // PELICAR_GRIDVIEW_H
