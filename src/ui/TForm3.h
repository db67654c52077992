#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

// The new-version notice: the downloaded version text and links to the
// product page and the current archive, opened in the desktop's browser.
// Created hidden at start-up and shown non-modally by the version check; it
// has no logic of its own.
class TForm3 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm3(QWidget *parent = nullptr);

    // Puts the downloaded text into the memo and shows the window (again).
    void showNotice(const QString &text);

    QPlainTextEdit *Memo1 = nullptr;

private:
    QLabel *m_site = nullptr;
    QLabel *m_archive = nullptr;
};
