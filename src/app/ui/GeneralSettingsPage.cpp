#include "GeneralSettingsPage.h"

#include "ActivityLog.h"
#include "GridView.h"
#include "LocalTableModel.h"
#include "Shell.h"
#include "TDataModule2.h"
#include "VersionSettingsBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
QSpinBox *spinBox(QWidget *parent, const QString &name, int step)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setSingleStep(step);
    return spin;
}
} // namespace

GeneralSettingsPage::GeneralSettingsPage(Shell *shell, QWidget *parent)
    : FormPage(shell->settings(), parent)
    , DataSource_AdminDB(new LocalTableModel(shell->dataModule()->ClientDataSet_AdminDB, this))
{
    auto *layout = new QHBoxLayout(this);

    auto *admins = new QGroupBox(QStringLiteral("Проверка коннекта к DB"), this);
    admins->setObjectName(QStringLiteral("cxGroupBox_ConnectDB"));
    auto *adminLayout = new QVBoxLayout(admins);
    DataSource_AdminDB->setObjectName(QStringLiteral("DataSource_AdminDB"));
    DataSource_AdminDB->setHeaderLabels({ QStringLiteral("Номер SMS"), QStringLiteral("Добавить в SMS сообщение"),
                                          QStringLiteral("Описание") });
    cxGrid_AdminDB = grid(admins, QStringLiteral("cxGrid_AdminDB"), DataSource_AdminDB);
    // Administrators are added and corrected here.
    editableList(DataSource_AdminDB, { 0, 1, 2 });
    cxGrid_AdminDB->fitColumns({ numberSample() });
    cxGrid_AdminDB->setTwoLineCaptions(true);
    cxButton_AdminDbNewRow = newRowButton(admins, QStringLiteral("cxButton_AdminDbNewRow"), cxGrid_AdminDB);
    adminLayout->addWidget(cxGrid_AdminDB);
    adminLayout->addWidget(cxButton_AdminDbNewRow, 0, Qt::AlignLeft);
    layout->addWidget(admins, 1);

    auto *right = new QVBoxLayout;
    layout->addLayout(right, 1);

    auto *spam = new QGroupBox(QStringLiteral("Рассылка SMS"), this);
    spam->setObjectName(QStringLiteral("cxGroupBox_SpamSMS"));
    cxCheckBox_SpamSMS_StartAvto = bind(checkBox(spam, QStringLiteral("cxCheckBox_SpamSMS_StartAvto"),
                                                 QStringLiteral("Осуществлять проверку при запуске программы.")),
                                        "spamSmsStartAvto");
    cxCheckBox_SpamSMS_Timer = bind(checkBox(spam, QStringLiteral("cxCheckBox_SpamSMS_Timer"),
                                             QStringLiteral("Осуществлять проверку каждые (мин.)")),
                                    "spamSmsTimer");
    cxSpinEdit_SpamSMS_TimerValue
        = bind(spinBox(spam, QStringLiteral("cxSpinEdit_SpamSMS_TimerValue"), 10), "spamSmsTimerValue");
    cxCheckBox_SpamSMS_Watch = bind(checkBox(spam, QStringLiteral("cxCheckBox_SpamSMS_Watch"),
                                             QStringLiteral("Отправлять файлы сразу при появлении в папке")),
                                    "spamSmsWatch");
    cxTextEdit_PapkaMonitoringa = bind(lineEdit(spam, QStringLiteral("cxTextEdit_PapkaMonitoringa")),
                                       "papkaMonitoringa");
    auto *spamLayout = new QGridLayout(spam);
    spamLayout->addWidget(cxCheckBox_SpamSMS_StartAvto, 0, 0, 1, 2);
    spamLayout->addWidget(cxCheckBox_SpamSMS_Timer, 1, 0);
    spamLayout->addWidget(cxSpinEdit_SpamSMS_TimerValue, 1, 1);
    spamLayout->addWidget(cxCheckBox_SpamSMS_Watch, 2, 0, 1, 2);
    spamLayout->addWidget(label(spam, QStringLiteral("Папка мониторинга:")), 3, 0, 1, 2);
    spamLayout->addWidget(cxTextEdit_PapkaMonitoringa, 4, 0, 1, 2);
    right->addWidget(spam);

    auto *general = new QGroupBox(QStringLiteral("Общие настройки"), this);
    general->setObjectName(QStringLiteral("cxGroupBox_AllSettings"));
    cxSpinEdit_MaxKolSimSMS = bind(spinBox(general, QStringLiteral("cxSpinEdit_MaxKolSimSMS"), 10), "maxKolSimSms");
    cxSpinEdit_MaxKolStrokLog
        = bind(spinBox(general, QStringLiteral("cxSpinEdit_MaxKolStrokLog"), 5000), "maxKolStrokLog");
    Button_KolStrokLog = button(general, QStringLiteral("Button_KolStrokLog"), QStringLiteral("?"));
    Button_KolStrokLog->setFixedWidth(24);
    connect(Button_KolStrokLog, &QPushButton::clicked, this, [shell] {
        if (ActivityLog *log = shell->activityLog())
            log->Button_KolStrokLogClick();
    });
    cxCheckBox_StartUp = bind(checkBox(general, QStringLiteral("cxCheckBox_StartUp"),
                                       QStringLiteral("Автозагрузка (StartUp,  локально).")),
                              "startUp");
    versionSettings = new VersionSettingsBox(settings(), general);
    auto *generalLayout = new QGridLayout(general);
    generalLayout->setVerticalSpacing(2);
    // The long captions break into two lines so that the administrators'
    // list beside them gets the width of its columns.
    const auto wrapped = [](QLabel *l) {
        l->setWordWrap(true);
        return l;
    };
    generalLayout->addWidget(wrapped(label(general, QStringLiteral("Максимальное кол-во символов в SMS сообщениии:"))), 0, 0);
    generalLayout->addWidget(cxSpinEdit_MaxKolSimSMS, 0, 1);
    generalLayout->addWidget(wrapped(label(general, QStringLiteral("Максимальное кол-во строк в лог файле:"))), 1, 0);
    generalLayout->addWidget(cxSpinEdit_MaxKolStrokLog, 1, 1);
    generalLayout->addWidget(Button_KolStrokLog, 1, 2);
    generalLayout->addWidget(cxCheckBox_StartUp, 2, 0, 1, 3);
    generalLayout->addWidget(versionSettings, 3, 0, 1, 3);
    right->addWidget(general);

    cxButton_SaveINI = button(this, QStringLiteral("cxButton_SaveINI"), QStringLiteral("Сохранить ВСЕ настройки"));
    connect(cxButton_SaveINI, &QPushButton::clicked, shell, &Shell::SaveINI);
    right->addWidget(cxButton_SaveINI);
    right->addStretch();
}
