#pragma once

#include "FormPage.h"

class GridView;
class LocalTableModel;
class QAction;
class QMenu;
class Shell;

// "Общий лог": the grid of log.xml with its pop-up menu "Очистить", which
// archives the table.
class LogPage : public FormPage
{
    Q_OBJECT

public:
    LogPage(Shell *shell, QWidget *parent = nullptr);

    LocalTableModel *DataSource_Log;
    GridView *cxGrid_Log;
    QMenu *PopupMenu_Log;
    QAction *MenuItem_ClearLog;
};
