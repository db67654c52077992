#pragma once

#include <QWidget>

class QLabel;
class QTextBrowser;

// "О программе": the program's version and the terms of use.
class AboutPage : public QWidget
{
    Q_OBJECT

public:
    explicit AboutPage(QWidget *parent = nullptr);

    // The program file's version, as the title shows it (empty: unknown,
    // the version built is shown).
    void setVersion(const QString &version);

    QLabel *Label_Version;
    QTextBrowser *Memo_About;
};
