#include "SpamSmsPage.h"

#include "DbWatch.h"
#include "GridView.h"
#include "LocalTableModel.h"
#include "OutboxMonitor.h"
#include "SmsGateway.h"
#include "TDataModule2.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

SpamSmsPage::SpamSmsPage(Settings *settings, TDataModule2 *data, QWidget *parent)
    : FormPage(settings, parent)
    , cxLabel10_LastCheckConnectDB(label(this, QStringLiteral("---"), QStringLiteral("cxLabel10_LastCheckConnectDB")))
    , cxButton2(button(this, QStringLiteral("cxButton2"), QStringLiteral("Выполнить проверку")))
    , cxLabel10_LastCheckPapkaSMS(label(this, QStringLiteral("---"), QStringLiteral("cxLabel10_LastCheckPapkaSMS")))
    , cxButton_SpamSMS(button(this, QStringLiteral("cxButton_SpamSMS"), QStringLiteral("Выполнить проверку")))
    , cxSpinEdit_KolSendSMS(new QSpinBox(this))
    , DataSource_UnsentSms(new LocalTableModel(data->ClientDataSet_UnsentSms, this))
{
    setObjectName(QStringLiteral("cxTabSheet_SpamSMS"));
    cxButton2->setToolTip(QStringLiteral("Проверка коннекта DB:\nсоединиться с каждой базой данных со страницы "
                                         "«Коннект DB»\n(без SMS администраторам)"));
    cxButton_SpamSMS->setToolTip(QStringLiteral("Проверка папки сообщений:\nотправить файлы *.sms из папки "
                                                "мониторинга\nи повторить неотправленные SMS"));
    auto *layout = new QVBoxLayout(this);
    auto *checks = new QGridLayout;
    checks->addWidget(label(this, QStringLiteral("Последняя проверка коннекта DB:")), 0, 0);
    checks->addWidget(cxLabel10_LastCheckConnectDB, 0, 1);
    checks->addWidget(cxButton2, 0, 2);
    checks->addWidget(label(this, QStringLiteral("Последняя проверка папки сообщений:")), 1, 0);
    checks->addWidget(cxLabel10_LastCheckPapkaSMS, 1, 1);
    checks->addWidget(cxButton_SpamSMS, 1, 2);
    checks->addWidget(label(this, QStringLiteral("Контроль кол-ва отправленных SMS сообщений:")), 2, 0);
    cxSpinEdit_KolSendSMS->setObjectName(QStringLiteral("cxSpinEdit_KolSendSMS"));
    cxSpinEdit_KolSendSMS->setReadOnly(true);
    cxSpinEdit_KolSendSMS->setEnabled(false);
    cxSpinEdit_KolSendSMS->setButtonSymbols(QAbstractSpinBox::NoButtons);
    checks->addWidget(cxSpinEdit_KolSendSMS, 2, 1);
    checks->setColumnStretch(1, 1);
    layout->addLayout(checks);

    layout->addWidget(label(this, QStringLiteral("Неотправленные SMS сообщения:")));
    DataSource_UnsentSms->setObjectName(QStringLiteral("DataSource_UnsentSms"));
    DataSource_UnsentSms->setHeaderLabels({ QStringLiteral("Дата"), QStringLiteral("Номер"),
                                            QStringLiteral("Текст SMS"), QStringLiteral("Описание") });
    cxGrid_UnsentSms = grid(this, QStringLiteral("cxGrid_UnsentSms"), DataSource_UnsentSms);
    cxGrid_UnsentSms->fitColumns({ timeSample(), numberSample(), QString(), QStringLiteral("0000000000.sms") }, 2);
    // "Дата" and "Описание" (the file name) are the queue's own.
    DataSource_UnsentSms->setEditableColumns({ 1, 2 });
    layout->addWidget(cxGrid_UnsentSms, 1);

    cxNavigator_UnsentSms = new QWidget(this);
    cxNavigator_UnsentSms->setObjectName(QStringLiteral("cxNavigator_UnsentSms"));
    auto *navigator = new QHBoxLayout(cxNavigator_UnsentSms);
    navigator->setContentsMargins(0, 0, 0, 0);
    navigator->setSpacing(1);
    const auto navButton = [this, navigator](const QString &name, const QString &text, const QString &tip) {
        auto *b = new QToolButton(cxNavigator_UnsentSms);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        navigator->addWidget(b);
        return b;
    };
    NavFirst = navButton(QStringLiteral("NavFirst"), QStringLiteral("|◀"), QStringLiteral("Первая запись"));
    NavPrior = navButton(QStringLiteral("NavPrior"), QStringLiteral("◀"), QStringLiteral("Предыдущая запись"));
    NavNext = navButton(QStringLiteral("NavNext"), QStringLiteral("▶"), QStringLiteral("Следующая запись"));
    NavLast = navButton(QStringLiteral("NavLast"), QStringLiteral("▶|"), QStringLiteral("Последняя запись"));
    NavDelete = navButton(QStringLiteral("NavDelete"), QStringLiteral("−"), QStringLiteral("Удалить запись"));
    NavRefresh = navButton(QStringLiteral("NavRefresh"), QStringLiteral("⟳"), QStringLiteral("Обновить"));
    navigator->addStretch();
    layout->addWidget(cxNavigator_UnsentSms);

    const auto current = [this] { return cxGrid_UnsentSms->currentIndex().row(); };
    connect(NavFirst, &QToolButton::clicked, this, [this] { moveTo(0); });
    connect(NavPrior, &QToolButton::clicked, this, [this, current] { moveTo(qMax(current() - 1, 0)); });
    connect(NavNext, &QToolButton::clicked, this, [this, current] { moveTo(current() + 1); });
    connect(NavLast, &QToolButton::clicked, this, [this] { moveTo(DataSource_UnsentSms->rowCount() - 1); });
    connect(NavDelete, &QToolButton::clicked, this, [this, current] {
        const int row = current();
        if (row < 0)
            return;
        DataSource_UnsentSms->removeRows(row, 1);
        moveTo(qMin(row, DataSource_UnsentSms->rowCount() - 1));
    });
    connect(NavRefresh, &QToolButton::clicked, this, [this, current] {
        const int row = current();
        DataSource_UnsentSms->reload();
        moveTo(qMin(qMax(row, 0), DataSource_UnsentSms->rowCount() - 1));
    });
}

void SpamSmsPage::moveTo(int row)
{
    if (row < 0 || row >= DataSource_UnsentSms->rowCount())
        return;
    const int column = qMax(cxGrid_UnsentSms->currentIndex().column(), 0);
    cxGrid_UnsentSms->setCurrentIndex(DataSource_UnsentSms->index(row, column));
}

void SpamSmsPage::bindGateway(SmsGateway *gateway)
{
    OutboxMonitor *monitor = gateway->monitor();
    connect(cxButton_SpamSMS, &QPushButton::clicked, monitor, &OutboxMonitor::cxButton_SpamSMSClick);
    if (!monitor->lastCheck().isEmpty())
        cxLabel10_LastCheckPapkaSMS->setText(monitor->lastCheck());
    connect(monitor, &OutboxMonitor::lastCheckChanged, cxLabel10_LastCheckPapkaSMS, &QLabel::setText);

    DbWatch *watch = gateway->dbWatch();
    connect(cxButton2, &QPushButton::clicked, watch, &DbWatch::cxButton1Click);
    if (!watch->lastCheck().isEmpty())
        cxLabel10_LastCheckConnectDB->setText(watch->lastCheck());
    connect(watch, &DbWatch::lastCheckChanged, cxLabel10_LastCheckConnectDB, &QLabel::setText);
}
