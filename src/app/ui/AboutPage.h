#ifndef PELICAR_ABOUTPAGE_H
#define PELICAR_ABOUTPAGE_H

#include <QWidget>

class QTextBrowser;

// "О программе": the terms of use.
class AboutPage : public QWidget
{
    Q_OBJECT

public:
    explicit AboutPage(QWidget *parent = nullptr);

    QTextBrowser *Memo_About;
};

#endif // PELICAR_ABOUTPAGE_H
